#pragma once

#include "data/error.h"
#include "data/store.h"

#include <QList>

#include <map>

namespace tivra {

struct Deadline;
struct ReportPages;

// The entries of a report, every one of the book in the definition's order,
// for printing and for the preview alike. Printing reads them on from where
// the last read stopped; the preview asks for any page, which is found from
// the nearest page start already known or from the end of the book, never by
// reading the rows before it.
class ReportRows {
public:
    ReportRows(Store &store, SortOrder order);

    // Counts the entries; page reads are laid out on this count.
    Error count(qint64 *total);

    // Reads at most limit entries after those read by earlier calls.
    Error next(int limit, QList<Deadline> *rows);

    // Reads the entries of page number (from 1) under pages, on the count
    // taken last. When another program changed the book since, the rows
    // read are kept and the failure says so.
    Error page(qint64 number, const ReportPages &pages, QList<Deadline> *rows);

private:
    Store &m_store;
    SortOrder m_order;
    PagePosition m_position;
    qint64 m_total = 0;
    qint64 m_version = 0; // the book's change counter when it was counted
    // The position just before the first row of a page, by that row's index.
    std::map<qint64, PagePosition> m_pageStarts;
};

// The text for a book that changed while it was being printed or previewed.
Error bookChanged();

} // namespace tivra
