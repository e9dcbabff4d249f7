#pragma once

#include "data/error.h"

#include <QDate>

#include <QList>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;
class QPrinter;

namespace tivra {

class Store;
struct Deadline;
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

    // The number of pages for that many rows, at least 1.
    qint64 pagesFor(qint64 rows) const;
};

struct LayoutGeometry;

// The bands, columns and fonts of a report measured once on one device, so
// that any page can then be drawn on its own, on that device or on an image
// of the same resolution.
class ReportLayout {
public:
    ReportLayout();
    ~ReportLayout();

    // Measures the definition on device; columns wider than its page are
    // narrowed to fit. Fails with an Italian message naming the definition
    // when not even one row fits on a page.
    Error measure(const ReportDefinition &definition, QPaintDevice *device);

    const ReportPages &pages() const;

    // Draws page number of total with its rows, in the device pixels it was
    // measured in, from the top left corner of the printable area. A book
    // without entries gets a line that says so on its only page.
    void drawPage(QPainter &painter, qint64 number, qint64 total, const QList<Deadline> &rows, bool emptyBook) const;

    // The footer's print date text.
    void setPrintDate(const QDate &date);

private:
    std::unique_ptr<LayoutGeometry> m_geometry;
};

// The row capacity of the device's pages under the definition's fonts and
// columns; fails as ReportLayout::measure.
Error measurePages(const ReportDefinition &definition, QPaintDevice *device, ReportPages *pages);

// Gives the device the definition's page size, orientation and margins; a
// device that refuses them keeps its own, which rendering then fits.
void applyPageLayout(const ReportDefinition &definition, QPagedPaintDevice *device);

// Draws every entry of the book onto the device's current page layout,
// reading options.fetchSize rows at a time so memory stays flat. Fails with
// an Italian message (and cancelled set when the progress hook stopped it)
// when the book cannot be read, changes while printing, nothing fits on a
// page or the device refuses to paint; the output is then incomplete.
Error renderReport(const ReportDefinition &definition, Store &store, QPagedPaintDevice *device,
                   const RenderOptions &options);

// As renderReport on a printer; on failure it also aborts the print job
// where the system allows it, and removes the unfinished PDF file when the
// printer was writing one.
Error renderToPrinter(const ReportDefinition &definition, Store &store, QPrinter *printer,
                      const RenderOptions &options);

} // namespace tivra
