#pragma once

#include "printing/reporterror.h"

#include <QDate>

#include <functional>

class QPagedPaintDevice;
class QPaintDevice;
class QPrinter;

namespace tivra {

class Store;
struct ReportDefinition;

// Told the pages finished so far and the page count before every page, and
// once more with both equal when the report is complete. Returning false
// stops the report.
using ProgressHook = std::function<bool(qint64 done, qint64 total)>;

struct RenderOptions {
    std::function<QDate()> today; // the print date in the footer; empty: the system date
    ProgressHook progress; // empty: nothing shown, never stopped
    int fetchSize = 5000; // rows read from the book at a time: a few hundred kilobytes
};

// How many detail rows a page holds: fewer on the first, below the title.
struct ReportPages {
    int rowsOnFirstPage = 0;
    int rowsPerPage = 0;

    // Promises the number of pages for that many rows, at least 1; never fails.
    qint64 pagesFor(qint64 rows) const;
};

// Promises the row capacity of the device's pages under the definition's
// fonts and columns. Fails with an Italian message naming the definition
// when not even one row fits on a page.
ReportError measurePages(const ReportDefinition &definition, QPaintDevice *device, ReportPages *pages);

// Promises to give the device the definition's page size, orientation and
// margins; a device that refuses them keeps its own, which rendering then fits.
void applyPageLayout(const ReportDefinition &definition, QPagedPaintDevice *device);

// Draws every entry of the book's table onto the device's current page
// layout, reading options.fetchSize rows at a time so memory stays flat.
// Columns wider than the device's page are narrowed to fit it. Fails with an Italian
// message (and cancelled set when the progress hook stopped it) when the book
// cannot be read, changes while printing, nothing fits on a page or the
// device refuses to paint; the output is then incomplete.
ReportError renderReport(const ReportDefinition &definition, Store &store, QPagedPaintDevice *device,
                         const RenderOptions &options);

// As renderReport on a printer; on failure it also aborts the print job
// where the system allows it, and removes the unfinished PDF file when the
// printer was writing one.
ReportError renderToPrinter(const ReportDefinition &definition, Store &store, QPrinter *printer,
                            const RenderOptions &options);

} // namespace tivra
