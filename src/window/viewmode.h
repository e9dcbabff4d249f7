#pragma once

#include <QString>

namespace tivra {

// Which list the window shows; decides how a stored key is read.
enum class ViewMode { Day = 0, Upcoming = 1, Search = 2 };

// How a stored recurrence key is labelled.
enum class KeyKind { Plain, Monthly, Annual };

// Labels a stored key: in the day view by equality with the picked day's keys,
// in the upcoming view and in search results by their lengths. The annual test
// runs after the monthly one.
KeyKind classifyKey(const QString &key, ViewMode mode, const QString &monthly, const QString &annual);

// Today's date as the month-first literal "#mm/dd/yyyy#", cut from a date text.
QString todayLiteral(const QString &todayText);

} // namespace tivra
