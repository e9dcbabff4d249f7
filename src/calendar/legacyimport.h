#pragma once

#include "data/error.h"

#include <QString>

namespace tivra {

// What an import of the older program's book did.
struct LegacySummary {
    bool alreadyImported = false; // the same file was brought in before: nothing added
    qint64 imported = 0;
    qint64 nullNotes = 0;
    qint64 nullDates = 0;
    qint64 nullKeys = 0;
};

// Appends every row of the older program's book at legacyPath to the book at
// bookPath, in the file's order and in one transaction, each value as it is
// stored there. The book and its folder are made when missing, once the file
// has been found readable. A file already imported adds nothing. On failure
// the book is left as it was and the Italian message says why.
Error importLegacyBook(const QString &legacyPath, const QString &bookPath, LegacySummary *summary);

// The summary as the user reads it, one line per fact.
QString legacySummaryText(const QString &legacyPath, const LegacySummary &summary);

} // namespace tivra
