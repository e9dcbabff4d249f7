#pragma once

#include "data/deadline.h"
#include "window/viewmode.h"

#include <QDate>
#include <QString>

namespace tivra {

enum class EntryMode { Closed = 0, Open = 1 };

// The values the window's commands share.
struct WindowState {
    EntryMode entryMode = EntryMode::Closed;
    ViewMode viewMode = ViewMode::Day;
    QDate selectedDate;
    QString monthlyKey;
    QString annualKey;
    QString todayLiteral;
    // The text the search lists, while the window shows search results.
    QString searchText;
};

} // namespace tivra
