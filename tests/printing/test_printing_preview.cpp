/*
 * Tests the print preview path: ReportRows reading a Store's rows either one at a time or by page,
 * and PreviewWindow showing pages drawn on demand by a callback. The row tests fill a Book with
 * awkward data and compare every page against one single fetch. They also check that a book
 * changed after counting is reported. The window tests use BlankPreview, which records each page
 * number it is asked to draw, to check navigation, zoom, lazy drawing, closing with work pending
 * and the toolbar layout at 600 pixels.
 */
#include "printfixture.h"

#include "data/deadline.h"
#include "data/filters.h"
#include "data/store.h"
#include "printing/previewwindow.h"
#include "printing/reportrenderer.h"
#include "printing/reportrows.h"

#include "data/error.h"
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

using namespace tivra;

// Lets SortOrder travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(tivra::SortOrder)

namespace {

// Rows another program may have written: no date, an empty date, dates that
// SQLite stored as numbers, no note, and several rows sharing a sort value.
QList<StoredRow> awkwardRows()
{
    // Builds 26 rows that cycle twice through the 13 dates. Rows i = 3, 10, 17 and 24 have no
    // note, because i % 7 == 3 is tested first. Rows i = 0, 5, 15, 20 and 25 share Stessa. The
    // rest get numberedNote(26 - i); for example, i = 1 gets numberedNote(25).
    QList<StoredRow> rows;
    const QStringList dates
        = {"2025-03-01", QString(), "20250101",   "2025-03-01", "",           "2024",    "2025-03-01",
           QString(),    "2024",    "1999-12-31", "",           "2030-01-01", "20250101"};
    for (int i = 0; i < 26; ++i) {
        const QString note = i % 7 == 3 ? QString() : i % 5 == 0 ? QStringLiteral("Stessa") : numberedNote(26 - i);
        rows.append({note, dates.at(i % dates.size()), QStringLiteral("01")});
    }
    return rows;
}

// Keeps only the rowids, so orders can be compared without comparing row contents.
QList<qint64> idsOf(const QList<Deadline> &rows)
{
    QList<qint64> ids;
    for (const Deadline &row : rows)
        ids << row.rowid;
    return ids;
}

// A preview over count blank A4 pages that counts what it draws.
struct BlankPreview {
    // drawn is declared before window, so it is built first and the lambda can hold its own copy
    // of the shared pointer. Each call records the page number and returns a white image of 2100 x
    // 2970 pixels scaled by the requested factor.
    explicit BlankPreview(qint64 count)
        : drawn(std::make_shared<QList<qint64>>())
        , window(QSizeF(210, 297), QSizeF(2100, 2970), count, [drawn = drawn](qint64 number, double scale, QString *) {
            drawn->append(number);
            QImage image(QSize(qRound(2100 * scale), qRound(2970 * scale)), QImage::Format_RGB32);
            image.fill(Qt::white);
            return image;
        })
    {
        window.resize(600, 400);
    }

    // Shows the window and waits until the pages in view are drawn.
    void settle()
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Fifty turns of the event loop let queued page draws run. The count is fixed; the loop
        // does not wait for a condition.
        for (int turn = 0; turn < 50; ++turn)
            QCoreApplication::processEvents();
    }

    std::shared_ptr<QList<qint64>> drawn;
    PreviewWindow window;
};

} // namespace

class TestPrintingPreview : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pagesHoldTheRowsPrintingReads_data();
    void pagesHoldTheRowsPrintingReads();
    void pageOfAChangedBookSaysSo();
    void navigation_data();
    void navigation();
    void zoom();
    void onlyPagesInViewAreDrawn();
    void closingWhileAPageWaitsIsSafe();
    void everyCommandFitsAt600Pixels();
};

void TestPrintingPreview::pagesHoldTheRowsPrintingReads_data()
{
    QTest::addColumn<SortOrder>("order");
    QTest::newRow("natural") << SortOrder::Natural;
    QTest::newRow("by date") << SortOrder::ByDate;
    QTest::newRow("by note") << SortOrder::ByNote;
}

// Printing reads on a row at a time, the preview jumps between pages; both
// must give every row once, in the order of one single read.
void TestPrintingPreview::pagesHoldTheRowsPrintingReads()
{
    QFETCH(SortOrder, order);
    Book book;
    book.insert(awkwardRows());
    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    PagePosition start;
    QList<Deadline> all;
    // A limit of 1000 returns all 26 rows in one read, which gives the reference order.
    QVERIFY(!store.fetch(wholeTable(), order, &start, 1000, &all).isError());
    QCOMPARE(all.size(), 26);
    const QList<qint64> expected = idsOf(all);

    ReportRows streamed(store, order);
    qint64 total = 0;
    QVERIFY(!streamed.count(&total).isError());
    QCOMPARE(total, 26);
    QList<qint64> stream;
    // Thirty reads of one row are more than the 26 rows, so the loop ends on the empty read after
    // the last row.
    for (int read = 0; read < 30; ++read) {
        QList<Deadline> one;
        QVERIFY(!streamed.next(1, &one).isError());
        if (one.isEmpty())
            break;
        stream << idsOf(one);
    }
    QCOMPARE(stream, expected);

    const ReportPages pages{3, 4}; // 3 + 4 * 5 + 3: seven pages, the last one short
    QCOMPARE(pages.pagesFor(total), 7);
    ReportRows paged(store, order);
    QVERIFY(!paged.count(&total).isError());
    QMap<qint64, QList<qint64>> byPage;
    // The last page first (from the end), then pages found from known starts.
    for (const qint64 number : {7, 5, 1, 4, 6, 2, 3, 5}) {
        QList<Deadline> rows;
        const Error error = paged.page(number, pages, &rows);
        QVERIFY2(!error.isError(), qPrintable(error.text()));
        // Page 5 is asked twice, and the second answer must match the first.
        QVERIFY(!byPage.contains(number) || byPage.value(number) == idsOf(rows));
        byPage.insert(number, idsOf(rows));
    }
    QList<qint64> joined;
    // QMap iterates by page number, so joining gives the rows in page order, whatever order they
    // were fetched in.
    for (const QList<qint64> &ids : std::as_const(byPage))
        joined << ids;
    QCOMPARE(joined, expected);
    QCOMPARE(byPage.value(1).size(), 3);
    QCOMPARE(byPage.value(7).size(), 3);
}

void TestPrintingPreview::pageOfAChangedBookSaysSo()
{
    Book book;
    book.insertNumbered(20);
    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    ReportRows rows(store, SortOrder::ByDate);
    qint64 total = 0;
    QVERIFY(!rows.count(&total).isError());
    // Counting fixed 20 rows, which is four pages of five. Deleting rowids 15 to 20 afterwards
    // leaves 14.
    book.sql(QStringLiteral("DELETE FROM Appunti WHERE rowid BETWEEN 15 AND 20"));

    // Page 4, found back from the end, would hold rows of page 3 unnoticed.
    const ReportPages pages{5, 5};
    for (const qint64 number : {4, 2, 1}) {
        QList<Deadline> page;
        const Error error = rows.page(number, pages, &page);
        QVERIFY2(error.text().startsWith(QStringLiteral("L'archivio è cambiato")), qPrintable(error.text()));
    }
    // Page 9 is beyond the four counted pages and must fail as well.
    QList<Deadline> page;
    QVERIFY(rows.page(9, pages, &page).isError());
}

void TestPrintingPreview::navigation_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");

    // Each row names an action object, or a number to type, with the start page and the expected
    // page. Moves past either end keep the page where it is.
    QTest::newRow("next") << "paginaSuccessiva" << qint64(1) << qint64(2);
    QTest::newRow("next on the last page") << "paginaSuccessiva" << qint64(20000) << qint64(20000);
    QTest::newRow("previous") << "paginaPrecedente" << qint64(7) << qint64(6);
    QTest::newRow("previous on the first page") << "paginaPrecedente" << qint64(1) << qint64(1);
    QTest::newRow("first") << "primaPagina" << qint64(12345) << qint64(1);
    QTest::newRow("last") << "ultimaPagina" << qint64(1) << qint64(20000);
    QTest::newRow("page number typed") << "20000" << qint64(1) << qint64(20000);
}

void TestPrintingPreview::navigation()
{
    QFETCH(QString, command);
    QFETCH(qint64, from);
    QFETCH(qint64, to);

    BlankPreview preview(20000);
    preview.settle();
    QCOMPARE(preview.window.findChild<QLabel *>(QStringLiteral("totalePagine"))->text().trimmed(),
             QStringLiteral("di 20000"));
    preview.window.goToPage(from);
    QCOMPARE(preview.window.currentPage(), from);
    auto *box = preview.window.findChild<QSpinBox *>(QStringLiteral("numeroPagina"));
    // A leading digit means the command is typed into the page box, replacing its text, and
    // confirmed with Return.
    if (command.front().isDigit()) {
        box->selectAll();
        QTest::keyClicks(box, command);
        QTest::keyClick(box, Qt::Key_Return);
    } else {
        QAction *action = preview.window.findChild<QAction *>(command);
        QVERIFY(action);
        action->trigger();
    }
    QCOMPARE(preview.window.currentPage(), to);
    QCOMPARE(box->value(), int(to));
    preview.settle();
    // After the view settles, the target page must be among the pages kept drawn.
    QVERIFY2(preview.window.pagesKept().contains(to), qPrintable(QStringLiteral("page %1 not drawn").arg(to)));
}

void TestPrintingPreview::zoom()
{
    BlankPreview preview(10);
    preview.settle();
    auto *view = preview.window.findChild<QAbstractScrollArea *>(QStringLiteral("pagine"));
    QCOMPARE(preview.window.zoom(), PreviewWindow::Zoom::FitWidth);
    const double fitWidth = preview.window.zoomFactor();
    // Page width on screen at factor 1 is 210 mm divided by 25.4 mm per inch, times the logical
    // DPI. Fit width must bring it to at most the viewport width and within 40 pixels of it.
    const double screenWidth = 210 / 25.4 * view->logicalDpiX();
    QVERIFY(fitWidth * screenWidth <= view->viewport()->width());
    QVERIFY(fitWidth * screenWidth > view->viewport()->width() - 40);

    preview.window.setZoom(PreviewWindow::Zoom::FitPage);
    const double screenHeight = 297 / 25.4 * view->logicalDpiY();
    QVERIFY(preview.window.zoomFactor() * screenHeight <= view->viewport()->height());
    // For a portrait page in a 600 x 400 window, fitting the height must need a smaller factor
    // than fitting the width.
    QVERIFY(preview.window.zoomFactor() < fitWidth);

    preview.window.setZoom(PreviewWindow::Zoom::Fixed, 1.0);
    // From 1.0, one step in gives 1.5 and two steps out give 0.75, which the zoom box shows as
    // 75%.
    preview.window.zoomIn();
    QCOMPARE(preview.window.zoomFactor(), 1.5);
    preview.window.zoomOut();
    preview.window.zoomOut();
    QCOMPARE(preview.window.zoomFactor(), 0.75);
    QCOMPARE(preview.window.findChild<QComboBox *>(QStringLiteral("zoom"))->currentText(), QStringLiteral("75%"));

    // Two pages side by side at fit width are each about half as wide.
    preview.window.setZoom(PreviewWindow::Zoom::FitWidth);
    preview.window.setTwoPages(true);
    QVERIFY(preview.window.twoPages());
    QVERIFY(preview.window.zoomFactor() < fitWidth * 0.6);
    // The record is cleared, so the next check sees only the draws made for the two-page view.
    preview.drawn->clear();
    preview.settle();
    QVERIFY(preview.drawn->contains(1) && preview.drawn->contains(2));
}

void TestPrintingPreview::onlyPagesInViewAreDrawn()
{
    // At first only the pages in view are drawn, at most three. Jumping to pages 1, 2501, up to
    // 17501 and then 20000 must draw no more than 30 pages in total. At the end only up to four
    // pages stay kept, all at the end of the book.
    BlankPreview preview(20000);
    preview.settle();
    QVERIFY(!preview.drawn->isEmpty());
    QVERIFY(preview.drawn->size() <= 3);
    for (qint64 page = 1; page <= 20000; page += 2500) {
        preview.window.goToPage(page);
        preview.settle();
    }
    preview.window.goToPage(20000);
    preview.settle();
    QVERIFY(preview.drawn->contains(20000));
    QVERIFY2(preview.drawn->size() <= 30, qPrintable(QString::number(preview.drawn->size())));
    // Pages far from the view are dropped.
    const QList<qint64> kept = preview.window.pagesKept();
    QVERIFY(!kept.isEmpty() && kept.size() <= 4);
    QVERIFY(kept.first() >= 19990);
}

void TestPrintingPreview::closingWhileAPageWaitsIsSafe()
{
    // The counter is shared with the callback so it can still be read after the window is deleted.
    // Any draw after deletion would raise it during the later event processing.
    auto drawn = std::make_shared<int>(0);
    auto *window = new PreviewWindow(QSizeF(210, 297), QSizeF(210, 297), 100, [drawn](qint64, double, QString *) {
        ++*drawn;
        return QImage();
    });
    window->resize(600, 400);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The paint has asked for pages; the window goes before they are drawn.
    window->close();
    delete window;
    const int before = *drawn;
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(*drawn, before);
}

// At a 600 pixel width, the print, PDF and close buttons must lie wholly inside the window. The
// toolbar must also show every action without its overflow button, which Qt names
// qt_toolbar_ext_button.
void TestPrintingPreview::everyCommandFitsAt600Pixels()
{
    BlankPreview preview(20000);
    preview.settle();
    const QRect inside = preview.window.rect();
    for (const char *name : {"stampa", "esportaPdf", "chiudi"}) {
        auto *button = preview.window.findChild<QPushButton *>(QLatin1String(name));
        QVERIFY2(button && button->isVisible(), name);
        QVERIFY2(inside.contains(QRect(button->mapTo(&preview.window, QPoint()), button->size())), name);
    }
    auto *bar = preview.window.findChild<QToolBar *>();
    auto *overflow = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(!overflow || !overflow->isVisible());
    for (QAction *action : bar->actions()) {
        if (!action->isSeparator())
            QVERIFY2(bar->widgetForAction(action)->isVisible(), qPrintable(action->objectName()));
    }
}

// QTEST_MAIN creates a full QApplication, which the preview widgets need.
QTEST_MAIN(TestPrintingPreview)
#include "test_printing_preview.moc"
