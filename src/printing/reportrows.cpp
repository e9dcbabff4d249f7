/*
 * Reads a book's entries through a Store for printing and for the preview. count() fixes the total
 * and the change counter, and next() reads on from a kept position. page() reaches any page by
 * seeking from the nearest cached page start, or back from the end. Cached starts are dropped
 * whenever the count changes. Each page read ends by comparing the change counter with the one
 * taken at count().
 */
#include "printing/reportrows.h"

#include "data/filters.h"
#include "printing/reportrenderer.h"

#include "data/error.h"

#include <algorithm>
#include <iterator>

namespace tivra {

namespace {

Error changedSincePreview()
{
    return Error(Error::Kind::ChangedElsewhere,
                 QStringLiteral("L'archivio è cambiato dopo l'apertura dell'anteprima: chiuderla e riaprirla per "
                                "vedere le scadenze attuali."));
}

// Page starts kept for later jumps; beyond this the oldest ones are dropped.
constexpr std::size_t kMaxPageStarts = 100'000;

} // namespace

Error bookChanged()
{
    return Error(Error::Kind::ChangedElsewhere,
                 QStringLiteral("L'archivio è cambiato durante la stampa: ripetere la stampa."));
}

ReportRows::ReportRows(Store &store, SortOrder order)
    : m_store(store)
    , m_order(order)
{
}

Error ReportRows::count(qint64 *total)
{
    // The counter is read before counting, so a change made between the two reads still shows up
    // as a mismatch in page().
    if (Error error = m_store.changeCounter(&m_version); error.isError())
        return error;
    if (Error error = m_store.count(wholeTable(), total); error.isError())
        return error;
    // Cached starts only hold for the count they were found under.
    if (*total != m_total)
        m_pageStarts.clear();
    m_total = *total;
    return {};
}

Error ReportRows::next(int limit, QList<Deadline> *rows)
{
    if (Error error = m_store.fetch(wholeTable(), m_order, &m_position, limit, rows); error.isError())
        return error;
    return {};
}

Error ReportRows::page(qint64 number, const ReportPages &pages, QList<Deadline> *rows)
{
    if (number < 1 || number > pages.pagesFor(m_total))
        return Error(Error::Kind::InvalidInput, QStringLiteral("La pagina %1 non fa parte della stampa.").arg(number));
    // With 40 rows on the first page and 50 after, page 3 starts at row 90 and holds up to 50;
    // with 100 rows in all, only 10 are expected.
    const qint64 first = number == 1 ? 0 : pages.rowsOnFirstPage + (number - 2) * qint64(pages.rowsPerPage);
    const int capacity = number == 1 ? pages.rowsOnFirstPage : pages.rowsPerPage;
    const qint64 expected = std::min<qint64>(capacity, m_total - first);
    // A page past the last row reads nothing and succeeds with rows left as given.
    if (expected <= 0)
        return {};

    PagePosition position;
    if (first > 0) {
        // From the nearest known start before the page, or back from the last
        // row when that is nearer: both skip rows inside SQLite, on the index.
        auto known = m_pageStarts.upper_bound(first);
        qint64 from = 0;
        if (known != m_pageStarts.begin()) {
            --known;
            from = known->first;
            position = known->second;
        }
        const qint64 forward = first - from;
        // With 1000 rows, a page starting at row 900 and a known start at 100, forward is 800 and
        // backward 101, so the seek runs back from the end; forward 0 means the known start is
        // this page's own and no seek is made.
        const qint64 backward = m_total - first + 1;
        bool found = true;
        Error error;
        if (backward < forward)
            error = m_store.seek(wholeTable(), m_order, backward, true, &position, &found);
        else if (forward > 0)
            error = m_store.seek(wholeTable(), m_order, forward, false, &position, &found);
        if (error.isError())
            return error;
        if (!found)
            return changedSincePreview();
        m_pageStarts.emplace(first, position);
    }
    if (Error error = m_store.fetch(wholeTable(), m_order, &position, capacity, rows); error.isError())
        return error;
    if (rows->size() == capacity) {
        // At the cap the entry after the first is removed, so the lowest known start always stays.
        if (m_pageStarts.size() >= kMaxPageStarts)
            m_pageStarts.erase(std::next(m_pageStarts.begin()));
        m_pageStarts.emplace(first + capacity, position);
    }
    qint64 version = 0;
    if (Error error = m_store.changeCounter(&version); error.isError())
        return error;
    // A short read or a moved counter both mean the book changed since count(); whatever was read
    // stays in rows.
    if (rows->size() < expected || version != m_version)
        return changedSincePreview();
    return {};
}

} // namespace tivra
