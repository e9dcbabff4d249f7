#pragma once

#include "data/error.h"

#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>

class QByteArray;
class QFont;

namespace tivra {

enum class SortOrder;

// File name of the report definition inside the data folder.
inline constexpr char kDefinitionFileName[] = "zizuruv.rpt";

// Largest definition file read; anything bigger is surely not one.
inline constexpr qint64 kMaxDefinitionBytes = 1024 * 1024;

struct ReportFont {
    QString family;
    double pointSize = 10;
    bool bold = false;

    // The Qt font for these settings; Qt stands a similar family in for a
    // missing one.
    QFont font() const;

    bool operator==(const ReportFont &) const = default;
};

// Which value of an entry a column shows.
enum class ReportField { Note, Date, Recurrence };

struct ReportColumn {
    ReportField field = ReportField::Note;
    QString heading;
    double widthMm = 0;

    bool operator==(const ReportColumn &) const = default;
};

// A parsed, checked report: page, bands, columns, fonts and order.
struct ReportDefinition {
    QString source; // the file it was read from, as given
    QString database; // as written in the file
    SortOrder order{};

    QPageSize::PageSizeId pageSize = QPageSize::A4;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF marginsMm;

    QString title;
    ReportFont titleFont;
    ReportFont headingFont;
    ReportFont detailFont;
    ReportFont footerFont;
    QList<ReportColumn> columns;

    // The page layout in millimetres, margins included.
    QPageLayout pageLayout() const;

    // The database path: an absolute path as written, a relative one taken
    // from the folder of the definition file. Whether the file exists is for
    // the caller to check.
    QString databasePath() const;

    // Field by field, source included.
    bool operator==(const ReportDefinition &) const = default;
};

// The text of the definition Tivra installs. It names every key, and what a
// file leaves out is taken from it.
QString defaultDefinition();

// The definition file of a data folder.
QString definitionFile(const QString &folder);

// Writes the standard definition as zizuruv.rpt into folder when no file of
// that name is there; an existing file is never touched. Fails with an Italian
// message when the folder cannot take the file (a partial file is removed).
Error writeDefaultDefinition(const QString &folder);

// Reads and checks a definition from bytes of any content, named source in
// messages. Fails with an Italian message naming source, the problem and,
// when it is known, the line; *definition is only changed on success.
Error parseDefinition(const QByteArray &bytes, const QString &source, ReportDefinition *definition);

// Reads and checks the definition file at path. Fails like parseDefinition,
// and also when the file is missing, unreadable, a folder or too big.
Error loadDefinition(const QString &path, ReportDefinition *definition);

} // namespace tivra
