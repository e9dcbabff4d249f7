/*
 * Streams every row of the book as one iCalendar calendar through a caller's write callback. Rows
 * come from the store a page at a time and are placed by placementOf. Each row is turned into
 * event text with its UID from UidTable and gathered in a chunk, which is handed to write whenever
 * it passes a size limit. Rows that cannot be placed go to the warning callback and are left out.
 * The header is written even for a null store, and the footer goes with the last chunk.
 */
#include "calendar/calendarexport.h"

#include "calendar/eventmapping.h"
#include "data/filters.h"
#include "data/store.h"
#include "data/uidtable.h"

#include "data/error.h"
#include <QByteArray>

namespace tivra {

namespace {

constexpr int kPageRows = 2000;
constexpr qsizetype kChunkBytes = 256 * 1024;

const QByteArray kHeader = QByteArrayLiteral("BEGIN:VCALENDAR\r\n"
                                             "VERSION:2.0\r\n"
                                             "PRODID:-//Tivra//Tivra 1.00//IT\r\n"
                                             "CALSCALE:GREGORIAN\r\n");
const QByteArray kFooter = QByteArrayLiteral("END:VCALENDAR\r\n");

QString writeFailed()
{
    return QStringLiteral("Impossibile scrivere il calendario.");
}

} // namespace

QString writeCalendar(Store *store, const std::function<bool(const QByteArray &)> &write, const ExportOptions &options,
                      qint64 *events)
{
    *events = 0;
    prepareLibical();
    const QByteArray stamp = stampText(options.stamp);
    QByteArray chunk = kHeader;
    // Reserved beyond kChunkBytes because the event that crosses the limit is appended before the
    // flush.
    chunk.reserve(kChunkBytes + 4096);
    if (store) {
        qint64 total = 0;
        // The row count is read only when someone shows progress; otherwise total stays 0.
        if (options.progress) {
            if (const Error error = store->count(wholeTable(), &total); error.isError())
                return error.text();
        }
        UidTable uids(*store);
        PagePosition position;
        QList<Deadline> rows;
        QStringList rowUids;
        // A page shorter than kPageRows ends the loop, so a book of exactly 4000 rows reads a
        // third, empty page.
        do {
            rows.clear();
            rowUids.clear();
            if (const Error error = store->fetch(wholeTable(), SortOrder::Natural, &position, kPageRows, &rows);
                error.isError())
                return error.text();
            // rowUids comes back index for index with rows, which rowUids.at(i) below depends on.
            if (const Error error = uids.uidsFor(rows, &rowUids); error.isError())
                return error.text();
            for (qsizetype i = 0; i < rows.size(); ++i) {
                const Deadline &row = rows.at(i);
                QString reason;
                const auto placement = placementOf(row, &reason);
                const auto shown = [&row] { return QStringLiteral("Scadenza %1 «%2»").arg(row.rowid).arg(row.note); };
                if (!placement) {
                    if (options.warning)
                        options.warning(QStringLiteral("%1 non esportata: %2.").arg(shown(), reason));
                    continue;
                }
                if (!placement->warning.isEmpty() && options.warning)
                    options.warning(QStringLiteral("%1: %2.").arg(shown(), placement->warning));
                chunk.append(eventText(*placement, row.note, rowUids.at(i), stamp));
                ++*events;
                // Flushing only after a whole event is appended keeps every write made of whole
                // events.
                if (chunk.size() >= kChunkBytes) {
                    if (!write(chunk))
                        return writeFailed();
                    chunk.clear();
                }
            }
            if (options.progress)
                options.progress(*events, total);
        } while (rows.size() == kPageRows);
    }
    chunk.append(kFooter);
    if (!write(chunk))
        return writeFailed();
    return {};
}

} // namespace tivra
