/*
 * Lays out and paints a report of deadlines onto a paged device. measureGeometry turns a
 * ReportDefinition into device-pixel fonts, band heights, column positions and per-page row
 * capacities, which ReportLayout keeps; PageWriter draws one page's title, headings, footer and
 * rows from that geometry. render counts the rows, measures, sets the print date, then pulls rows
 * from ReportRows in batches and draws page after page, checking that the store still holds
 * exactly the counted rows. ReportLayout::measure must run before setPrintDate and drawPage, which
 * do nothing until a geometry has been measured.
 */
#include "printing/reportrenderer.h"

#include "data/deadline.h"
#include "data/filters.h"
#include "data/store.h"
#include "printing/reportdefinition.h"
#include "printing/reportrows.h"

#include "data/error.h"
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QList>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace tivra {

// A column placed on the page: x is its left edge and width its span, both in device pixels, with
// each x the sum of the widths before it.
struct PlacedColumn {
    ReportField field;
    QString heading;
    double x = 0;
    double width = 0;
};

// Everything measured once per report, in device pixels.
struct LayoutGeometry {
    QFont titleFont, headingFont, detailFont, footerFont;
    double pageWidth = 0;
    double pageHeight = 0;
    double titleHeight = 0;
    double headingHeight = 0;
    double rowHeight = 0;
    double footerHeight = 0;
    // Cell padding and rule thickness, converted from millimetres with the device's horizontal
    // DPI.
    double padding = 0;
    double rule = 0;
    // Sum of the column widths; it can be less than pageWidth, and heading rules and the
    // empty-book line span only this much.
    double tableWidth = 0;
    QList<PlacedColumn> columns;
    ReportPages pages;
    QString title;
    QString printed; // the footer's print date
};

namespace {

// Band heights as multiples of their font's line height.
constexpr double kTitleLines = 1.8;
constexpr double kHeadingLines = 1.6;
constexpr double kRowLines = 1.3;
constexpr double kFooterLines = 2.0;
constexpr double kCellPaddingMm = 1.0;
constexpr double kRuleMm = 0.25;

// Every layout or printing failure made here is reported as invalid input, apart from
// cancellation.
Error failure(const QString &text)
{
    return Error(Error::Kind::InvalidInput, text);
}

// The label is chosen by the key's length alone: a two-character key shows "Mensile", a
// five-character one "Annuale", a ten-character one "Una volta"; any other length is shown as it
// is.
QString recurrenceText(const QString &key)
{
    switch (key.size()) {
    case 10:
        return QStringLiteral("Una volta");
    case 2:
        return QStringLiteral("Mensile");
    case 5:
        return QStringLiteral("Annuale");
    default:
        return key;
    }
}

QString fieldText(const Deadline &row, ReportField field)
{
    switch (field) {
    case ReportField::Note:
        return row.note;
    case ReportField::Date:
        return shownDate(row.data);
    case ReportField::Recurrence:
        return recurrenceText(row.ricorre);
    }
    return {};
}

// *geometry is only written on success, so a failed measure leaves the caller's geometry as it
// was.
Error measureGeometry(const ReportDefinition &definition, QPaintDevice *device, LayoutGeometry *geometry)
{
    LayoutGeometry g;
    g.titleFont = definition.titleFont.font();
    g.headingFont = definition.headingFont.font();
    g.detailFont = definition.detailFont.font();
    g.footerFont = definition.footerFont.font();
    g.title = definition.title;
    g.pageWidth = device->width();
    g.pageHeight = device->height();
    const double pixelsPerMm = device->logicalDpiX() / 25.4;
    g.padding = kCellPaddingMm * pixelsPerMm;
    // A rule is never thinner than one pixel, so it stays visible on low-resolution devices.
    g.rule = std::max(1.0, kRuleMm * pixelsPerMm);

    // An empty title takes no height, which makes the first page hold as many rows as the others.
    g.titleHeight = definition.title.isEmpty() ? 0 : QFontMetricsF(g.titleFont, device).height() * kTitleLines;
    g.headingHeight = QFontMetricsF(g.headingFont, device).height() * kHeadingLines;
    g.rowHeight = QFontMetricsF(g.detailFont, device).height() * kRowLines;
    g.footerHeight = QFontMetricsF(g.footerFont, device).height() * kFooterLines;

    // Columns keep their share of the width on paper narrower than planned.
    double planned = 0;
    for (const ReportColumn &column : definition.columns)
        planned += column.widthMm * pixelsPerMm;
    // Columns only shrink, never stretch: with a 2000 px page and columns planned at 2500 px,
    // scale is 0.8 and every column loses a fifth; planned widths of 1500 px stay as they are.
    const double scale = planned > g.pageWidth && planned > 0 ? g.pageWidth / planned : 1.0;
    double x = 0;
    for (const ReportColumn &column : definition.columns) {
        const double width = column.widthMm * pixelsPerMm * scale;
        g.columns.append({column.field, column.heading, x, width});
        x += width;
    }
    g.tableWidth = x;

    // The body is what heading and footer leave; the first page also gives up the title's height,
    // e.g. body 3000, title 100, row 50 gives 60 rows per page and 58 on the first.
    const double body = g.pageHeight - g.headingHeight - g.footerHeight;
    if (g.rowHeight > 0 && body > 0) {
        // Capping at 1e9 before the int conversion keeps a tiny row height from overflowing.
        g.pages.rowsPerPage = int(std::min(1e9, std::floor(body / g.rowHeight)));
        g.pages.rowsOnFirstPage = int(std::min(1e9, std::floor((body - g.titleHeight) / g.rowHeight)));
    }
    if (g.pages.rowsOnFirstPage < 1 || g.pages.rowsPerPage < 1 || g.columns.isEmpty()) {
        return failure(QStringLiteral("Modello di stampa %1: con questi caratteri e margini sulla pagina non entra "
                                      "nemmeno una riga.")
                           .arg(QDir::toNativeSeparators(definition.source)));
    }
    *geometry = g;
    return {};
}

// Draws one page's bands and rows from a LayoutGeometry it only references, so the geometry must
// outlive the writer; frame must run before row or line, because it sets the table's top and
// leaves the detail font selected.
class PageWriter {
public:
    PageWriter(const LayoutGeometry &geometry, QPainter &painter)
        : m_g(geometry)
        , m_painter(painter)
        , m_titleMetrics(geometry.titleFont, painter.device())
        , m_headingMetrics(geometry.headingFont, painter.device())
        , m_detailMetrics(geometry.detailFont, painter.device())
        , m_footerMetrics(geometry.footerFont, painter.device())
    {
    }

    // Draws the bands of page `number` of `total`, the title on the first.
    void frame(qint64 number, qint64 total)
    {
        double y = 0;
        if (number == 1 && m_g.titleHeight > 0) {
            m_painter.setFont(m_g.titleFont);
            text(m_titleMetrics, QRectF(0, 0, m_g.pageWidth, m_g.titleHeight), m_g.title, Qt::AlignLeft);
            y = m_g.titleHeight;
        }
        m_painter.setFont(m_g.headingFont);
        // Heading text stays clear of the two rule widths at the bottom of the band, where the
        // rule below the headings is drawn.
        const double textHeight = m_g.headingHeight - m_g.rule * 2;
        for (const PlacedColumn &column : m_g.columns)
            cell(m_headingMetrics, QRectF(column.x, y, column.width, textHeight), column.heading);
        rule(y + m_g.headingHeight - m_g.rule * 1.5, m_g.tableWidth);
        m_top = y + m_g.headingHeight;

        const double footerTop = m_g.pageHeight - m_g.footerHeight;
        // The footer rule runs the full page width, while the heading rule only spans the table.
        rule(footerTop + m_g.rule, m_g.pageWidth);
        m_painter.setFont(m_g.footerFont);
        const QRectF footer(0, footerTop, m_g.pageWidth, m_g.footerHeight);
        const QString pageText = QStringLiteral("Pagina %1 di %2").arg(number).arg(total);
        // The page number gets at most half the page; the print date takes the rest, less twice
        // the padding as a gap between them.
        const double pageTextWidth = std::min(m_footerMetrics.horizontalAdvance(pageText), m_g.pageWidth / 2);
        text(m_footerMetrics, footer.adjusted(0, 0, -pageTextWidth - m_g.padding * 2, 0), m_g.printed,
             Qt::AlignLeft | Qt::AlignBottom);
        text(m_footerMetrics, footer.adjusted(footer.width() - pageTextWidth, 0, 0, 0), pageText,
             Qt::AlignRight | Qt::AlignBottom);
        m_painter.setFont(m_g.detailFont);
    }

    void row(int slot, const Deadline &entry)
    {
        const double y = m_top + slot * m_g.rowHeight;
        for (const PlacedColumn &column : m_g.columns)
            cell(m_detailMetrics, QRectF(column.x, y, column.width, m_g.rowHeight), fieldText(entry, column.field));
    }

    // A single text line across the whole table in a row slot, used for the empty-book message.
    void line(int slot, const QString &shown)
    {
        text(m_detailMetrics,
             QRectF(m_g.padding, m_top + slot * m_g.rowHeight, m_g.tableWidth - m_g.padding * 2, m_g.rowHeight), shown,
             Qt::AlignLeft);
    }

private:
    void cell(const QFontMetricsF &metrics, const QRectF &box, const QString &shown)
    {
        text(metrics, box.adjusted(m_g.padding, 0, -m_g.padding, 0), shown, Qt::AlignLeft);
    }

    // One line of text cut with an ellipsis to the box's width, centred
    // vertically unless the alignment says otherwise.
    void text(const QFontMetricsF &metrics, const QRectF &box, const QString &shown, Qt::Alignment alignment)
    {
        if (box.width() <= 0 || shown.isEmpty())
            return;
        // Only a missing vertical alignment is filled in, so callers asking for AlignBottom keep
        // it.
        if (!(alignment & Qt::AlignVertical_Mask))
            alignment |= Qt::AlignVCenter;
        const QString elided = metrics.elidedText(shown, Qt::ElideRight, box.width());
        m_painter.drawText(box, int(alignment) | Qt::TextSingleLine, elided);
    }

    void rule(double y, double width)
    {
        // save and restore keep the rule's pen from changing the pen used for the text that
        // follows.
        m_painter.save();
        m_painter.setPen(QPen(Qt::black, m_g.rule));
        m_painter.drawLine(QPointF(0, y), QPointF(width, y));
        m_painter.restore();
    }

    const LayoutGeometry &m_g;
    QPainter &m_painter;
    QFontMetricsF m_titleMetrics;
    QFontMetricsF m_headingMetrics;
    QFontMetricsF m_detailMetrics;
    QFontMetricsF m_footerMetrics;
    double m_top = 0;
};

// The whole report, page after page; onFailure runs while the painter is
// still active, so a print job can be aborted before it is closed.
Error render(const ReportDefinition &definition, Store &store, QPagedPaintDevice *device, const RenderOptions &options,
             const std::function<void()> &onFailure)
{
    // The rows are counted before any page is drawn so that the page count in every footer is
    // known in advance.
    ReportRows rows(store, definition.order);
    qint64 total = 0;
    if (Error error = rows.count(&total); error.isError())
        return error;
    ReportLayout layout;
    if (Error error = layout.measure(definition, device); error.isError())
        return error;
    // The print date is set after measure, since setPrintDate does nothing until a geometry
    // exists.
    layout.setPrintDate(options.today ? options.today() : QDate::currentDate());
    const ReportPages &capacity = layout.pages();
    // With no rows pagesFor gives one page, so an empty book still prints a page with headings and
    // the empty-book message.
    const qint64 pages = capacity.pagesFor(total);

    QPainter painter;
    if (!painter.begin(device)) {
        return failure(QStringLiteral("Impossibile avviare la stampa: la stampante o il file di destinazione non è "
                                      "disponibile."));
    }
    const int fetchSize = std::max(1, options.fetchSize);
    Error error;
    QList<Deadline> batch; // read ahead of the pages
    qsizetype used = 0;
    qint64 done = 0;
    bool ended = false;
    QList<Deadline> page;
    for (qint64 number = 1; number <= pages && !error.isError(); ++number) {
        // Progress is reported before each page as pages done so far; a false return stops the
        // report as cancelled.
        if (options.progress && !options.progress(number - 1, pages)) {
            error = Error(Error::Kind::Cancelled, QStringLiteral("Stampa annullata."));
            break;
        }
        // The painter's begin already opened the first page, so only later pages need newPage.
        if (number > 1 && !device->newPage()) {
            error = failure(QStringLiteral("Impossibile aggiungere la pagina %1 alla stampa.").arg(number));
            break;
        }
        const int capacityHere = number == 1 ? capacity.rowsOnFirstPage : capacity.rowsPerPage;
        page.clear();
        while (page.size() < capacityHere && done < total && !error.isError()) {
            // When the batch is used up a new one is fetched, unless a short batch has already
            // shown the store has no more rows.
            if (used == batch.size()) {
                if (ended)
                    break;
                batch.clear();
                used = 0;
                // One row more than counted shows that the book grew meanwhile.
                const int wanted = int(std::min<qint64>(fetchSize, total - done + 1));
                error = rows.next(wanted, &batch);
                // A batch shorter than asked for means the store is exhausted, e.g. total 5 with
                // fetchSize 100 asks for 6 and getting 5 sets ended.
                ended = batch.size() < wanted;
                continue;
            }
            page.append(batch.at(used++));
            ++done;
        }
        // The store ran out before the counted rows were read, so the book shrank after counting.
        if (!error.isError() && page.size() < capacityHere && done < total)
            error = bookChanged();
        if (!error.isError())
            layout.drawPage(painter, number, pages, page, total == 0);
    }
    if (!error.isError()) {
        // Anything left unread, or fewer rows than counted, is a book that changed.
        if (done < total || used < batch.size())
            error = bookChanged();
        else if (!ended) {
            // When no short batch has yet shown the end, one more read makes sure no row was added
            // after the last counted one.
            QList<Deadline> more;
            error = rows.next(1, &more);
            if (!error.isError() && !more.isEmpty())
                error = bookChanged();
        }
    }

    // onFailure runs before end so that a printer job can be aborted instead of being sent out
    // half done.
    if (error.isError() && onFailure)
        onFailure();
    // A failure of end is only reported when nothing went wrong earlier, so the first error is the
    // one returned.
    if (!painter.end() && !error.isError())
        error = failure(QStringLiteral("Impossibile completare la stampa: la stampante o il file di destinazione "
                                       "ha rifiutato le pagine."));
    if (!error.isError() && options.progress)
        options.progress(pages, pages);
    return error;
}

} // namespace

qint64 ReportPages::pagesFor(qint64 rows) const
{
    // Everything fitting on the first page, or an unmeasured capacity, gives one page; otherwise
    // it is a ceiling division of the rest, e.g. 100 rows with 40 first and 45 after gives 1 +
    // 104/45 = 3 pages.
    if (rows <= rowsOnFirstPage || rowsPerPage <= 0)
        return 1;
    return 1 + (rows - rowsOnFirstPage + rowsPerPage - 1) / rowsPerPage;
}

ReportLayout::ReportLayout() = default;
ReportLayout::~ReportLayout() = default;

Error ReportLayout::measure(const ReportDefinition &definition, QPaintDevice *device)
{
    auto geometry = std::make_unique<LayoutGeometry>();
    Error error = measureGeometry(definition, device, geometry.get());
    if (!error.isError()) {
        // A print date already set survives a new measure, since setPrintDate only writes into the
        // current geometry.
        geometry->printed = m_geometry ? m_geometry->printed : QString();
        m_geometry = std::move(geometry);
    }
    return error;
}

const ReportPages &ReportLayout::pages() const
{
    // Before any successful measure a shared default-constructed value is returned.
    static const ReportPages none;
    return m_geometry ? m_geometry->pages : none;
}

void ReportLayout::setPrintDate(const QDate &date)
{
    if (m_geometry)
        m_geometry->printed = QStringLiteral("Stampato il %1").arg(dateText(date));
}

void ReportLayout::drawPage(QPainter &painter, qint64 number, qint64 total, const QList<Deadline> &rows,
                            bool emptyBook) const
{
    if (!m_geometry)
        return;
    PageWriter writer(*m_geometry, painter);
    writer.frame(number, total);
    int slot = 0;
    for (const Deadline &entry : rows)
        writer.row(slot++, entry);
    if (emptyBook)
        writer.line(0, QStringLiteral("Nessuna scadenza nell'archivio."));
}

// Gives the page capacities for a definition on a device without painting or reading the store.
Error measurePages(const ReportDefinition &definition, QPaintDevice *device, ReportPages *pages)
{
    ReportLayout layout;
    Error error = layout.measure(definition, device);
    if (!error.isError())
        *pages = layout.pages();
    return error;
}

void applyPageLayout(const ReportDefinition &definition, QPagedPaintDevice *device)
{
    device->setPageLayout(definition.pageLayout());
}

Error renderReport(const ReportDefinition &definition, Store &store, QPagedPaintDevice *device,
                   const RenderOptions &options)
{
    return render(definition, store, device, options, {});
}

Error renderToPrinter(const ReportDefinition &definition, Store &store, QPrinter *printer, const RenderOptions &options)
{
    const QString pdfFile = printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : QString();
    // The abort runs while the painter is still active, and a PDF output file from a failed or
    // cancelled report is then deleted.
    Error error = render(definition, store, printer, options, [printer] { printer->abort(); });
    if (error.isError() && !pdfFile.isEmpty())
        QFile::remove(pdfFile);
    return error;
}

} // namespace tivra
