/*
 * Renders reports from temporary books into PDF files and checks them by reading the text back
 * with pdftotext, so each test compares what a reader of the printed page would see. Definitions
 * come from JSON text through definitionOf. applyPageLayout puts their page size and margins onto
 * a QPdfWriter or QPrinter. renderReport or renderToPrinter then reads the book through a Store in
 * batches of RenderOptions::fetchSize rows, with the print date pinned through
 * RenderOptions::today so footers compare exactly. initTestCase renders one shared document into
 * m_text, which the entry and band tests read; every other test builds its own book and file.
 */
#include "printfixture.h"

#include "data/filters.h"
#include "data/store.h"
#include "printing/reportdefinition.h"
#include "printing/reportrenderer.h"

#include "data/error.h"
#include <QDir>
#include <QFileInfo>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <utility>

using namespace tivra;

namespace {

// Print date returned by RenderOptions::today in every render here; the shared document's footer
// is expected to show it as day/month/year.
const QDate kPrintDate(2031, 2, 3);

// A5 pages with a large detail font, so that a few dozen rows fill pages.
const QByteArray kSmallPages = R"({
    "pagina": { "formato": "A5" },
    "titolo": { "testo": "Scadenze di prova" },
    "dettaglio": {
        "carattere": { "famiglia": "Arial", "dimensione": 18, "grassetto": false },
        "colonne": [
            { "campo": "data", "intestazione": "Data", "larghezza": 35 },
            { "campo": "note", "intestazione": "Scadenza", "larghezza": 55 },
            { "campo": "ricorre", "intestazione": "Ricorrenza", "larghezza": 28 }
        ]
    }
})";

// Parses text as a definition whose file path is prova.rpt in the book's folder; that path shows
// up in error texts, as noRoomForARow checks. A definition the parser refuses stops the whole run
// with qFatal, since no later step of any test could use it.
ReportDefinition definitionOf(const Book &book, const QByteArray &text)
{
    ReportDefinition definition;
    const Error error = parseDefinition(text, QDir(book.folder()).filePath(QStringLiteral("prova.rpt")), &definition);
    if (error.isError())
        qFatal("fixture definition refused: %s", qPrintable(error.text()));
    return definition;
}

// Makes a PDF writer on the given file with the definition's page layout; the tests close it in an
// inner block before reading the file back.
std::unique_ptr<QPdfWriter> writerFor(const ReportDefinition &definition, const QString &pdf)
{
    auto writer = std::make_unique<QPdfWriter>(pdf);
    applyPageLayout(definition, writer.get());
    return writer;
}

// Options with the print date pinned and fetchSize rows a read; small sizes such as 2 or 3 make a
// short book take several reads, so that ordering and change checks have to carry across read
// boundaries.
RenderOptions fixedDate(int fetchSize = 500)
{
    RenderOptions options;
    options.today = [] { return kPrintDate; };
    options.fetchSize = fetchSize;
    return options;
}

// The one line of the text that holds needle; empty when none or several do.
QString lineWith(const QString &text, const QString &needle)
{
    QString found;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.contains(needle)) {
            // A second matching line makes the answer empty, so a test comparing cells fails
            // instead of reading the wrong line.
            if (!found.isEmpty())
                return {};
            found = line;
        }
    }
    return found;
}

// The columns of a detail line as pdftotext lays them out.
QStringList cellsOf(const QString &line)
{
    QStringList cells;
    // pdftotext keeps the words of one cell one space apart and puts two or more spaces between
    // columns. Splitting on two spaces with empty parts skipped, then trimming each part, turns "
    // 14/03/2025   Bollo auto    Una volta" into three cells, the odd third space of a run being
    // trimmed away.
    for (const QString &cell : line.trimmed().split(QStringLiteral("  "), Qt::SkipEmptyParts))
        cells << cell.trimmed();
    return cells;
}

} // namespace

// Each slot renders through the printing functions and checks the resulting file, the errors
// returned or the progress calls made.
class TestPrintingRender : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyEntryShowsItsValues_data();
    void everyEntryShowsItsValues();
    void bandsOfTheReport();
    void sortOrders_data();
    void sortOrders();
    void pagination_data();
    void pagination();
    void longNotesAreElided();
    void landscapePages();
    void progressIsToldEveryPage();
    void cancelledPrintLeavesNoFile();
    void oddValuesAtTheReadBoundary_data();
    void oddValuesAtTheReadBoundary();
    void bookChangedWhilePrinting_data();
    void bookChangedWhilePrinting();
    void deviceThatCannotPaint();
    void closedBook();
    void noRoomForARow();

private:
    // Book of seven entries with keys of each kind, shared by everyEntryShowsItsValues and
    // bandsOfTheReport.
    Book m_book;
    // Whole text of the shared PDF as pdftotext gives it.
    QString m_text;
};

void TestPrintingRender::initTestCase()
{
    // A skip in initTestCase skips every slot of the class.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");

    // Seven entries as note, stored date, key: a full date as key, a day number, a day and month,
    // an unusual key, no key, a stored date that does not parse, and a note with accented letters.
    m_book.insert({
        {QStringLiteral("Bollo auto"), QStringLiteral("2025-03-14"), QStringLiteral("14/03/2025")},
        {QStringLiteral("Affitto"), QStringLiteral("2025-01-05"), QStringLiteral("05")},
        {QStringLiteral("Compleanno di Anna"), QStringLiteral("1990-07-21"), QStringLiteral("21/07")},
        {QStringLiteral("Chiave insolita"), QStringLiteral("2025-02-02"), QStringLiteral("abc")},
        {QStringLiteral("Senza chiave"), QStringLiteral("2025-02-03"), QVariant()},
        {QStringLiteral("Data rovinata"), QStringLiteral("14 marzo"), QStringLiteral("14/03/2025")},
        {QStringLiteral("Perché è così"), QStringLiteral("2025-12-31"), QStringLiteral("31/12/2025")},
    });
    // The default definition, whose title, headings and footer bandsOfTheReport checks.
    const ReportDefinition definition = definitionOf(m_book, defaultDefinition().toUtf8());
    const QString pdf = QDir(m_book.folder()).filePath(QStringLiteral("tutto.pdf"));
    Store store;
    QVERIFY(!store.open(m_book.path(), QStringLiteral("Appunti")).isError());
    {
        const auto writer = writerFor(definition, pdf);
        // Two rows a read, so the seven entries take four reads and the renderer has to join them
        // into one list.
        const Error error = renderReport(definition, store, writer.get(), fixedDate(2));
        QVERIFY2(!error.isError(), qPrintable(error.text()));
    }
    // With no text from pdfText the string stays empty and the next check fails.
    m_text = pdfText(pdf).value_or(QString());
    QVERIFY(!m_text.isEmpty());
}

void TestPrintingRender::everyEntryShowsItsValues_data()
{
    // Each row pairs a note with the cells its line must show: the stored date as day/month/year,
    // the note, and the key's wording, where a full date reads Una volta, a bare day number
    // Mensile, a day and month Annuale, and any other key itself.
    QTest::addColumn<QString>("note");
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("once only") << "Bollo auto" << QStringList{"14/03/2025", "Bollo auto", "Una volta"};
    QTest::newRow("monthly") << "Affitto" << QStringList{"05/01/2025", "Affitto", "Mensile"};
    QTest::newRow("annual") << "Compleanno di Anna" << QStringList{"21/07/1990", "Compleanno di Anna", "Annuale"};
    QTest::newRow("other key shown as it is")
        << "Chiave insolita" << QStringList{"02/02/2025", "Chiave insolita", "abc"};
    // A missing key leaves the third cell blank, so cellsOf gives only two cells.
    QTest::newRow("no key") << "Senza chiave" << QStringList{"03/02/2025", "Senza chiave"};
    // A stored date that does not parse is printed as it was stored.
    QTest::newRow("stored date that is no date")
        << "Data rovinata" << QStringList{"14 marzo", "Data rovinata", "Una volta"};
    QTest::newRow("accented note") << "Perché è così" << QStringList{"31/12/2025", "Perché è così", "Una volta"};
}

void TestPrintingRender::everyEntryShowsItsValues()
{
    QFETCH(QString, note);
    QFETCH(QStringList, cells);
    // Each note must appear exactly once, so a duplicated row fails here and lineWith can find its
    // single line.
    QCOMPARE(occurrences(m_text, note), 1);
    QCOMPARE(cellsOf(lineWith(m_text, note)), cells);
}

void TestPrintingRender::bandsOfTheReport()
{
    // pagesOf splits the text into pages; the seven entries fit on one.
    const QStringList pages = pagesOf(m_text);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(occurrences(m_text, QStringLiteral("Elenco delle scadenze")), 1);
    QCOMPARE(cellsOf(lineWith(m_text, QStringLiteral("Ricorrenza"))), (QStringList{"Data", "Scadenza", "Ricorrenza"}));
    // The footer holds the pinned print date and the page count as two separate cells.
    QCOMPARE(cellsOf(lineWith(m_text, QStringLiteral("Stampato il"))),
             (QStringList{"Stampato il 03/02/2031", "Pagina 1 di 1"}));
    // The title comes first, the headings next, the footer last.
    QVERIFY(m_text.indexOf(QStringLiteral("Elenco delle scadenze")) < m_text.indexOf(QStringLiteral("Ricorrenza")));
    QVERIFY(m_text.indexOf(QStringLiteral("Ricorrenza")) < m_text.indexOf(QStringLiteral("Compleanno di Anna")));
    QVERIFY(m_text.indexOf(QStringLiteral("Perché è così")) < m_text.indexOf(QStringLiteral("Stampato il")));
}

void TestPrintingRender::sortOrders_data()
{
    QTest::addColumn<QByteArray>("order");
    QTest::addColumn<QStringList>("notes");

    // Natural keeps insertion order, by date runs from the earliest stored date, by note is
    // alphabetical.
    QTest::newRow("natural") << QByteArray("naturale") << QStringList{"Gas", "Acqua", "Luce", "Bollo", "Tari"};
    QTest::newRow("by date") << QByteArray("data") << QStringList{"Luce", "Tari", "Gas", "Bollo", "Acqua"};
    QTest::newRow("by note") << QByteArray("nota") << QStringList{"Acqua", "Bollo", "Gas", "Luce", "Tari"};
}

void TestPrintingRender::sortOrders()
{
    QFETCH(QByteArray, order);
    QFETCH(QStringList, notes);

    Book book;
    book.insert({
        {QStringLiteral("Gas"), QStringLiteral("2025-03-01"), QStringLiteral("01/03/2025")},
        {QStringLiteral("Acqua"), QStringLiteral("2025-05-01"), QStringLiteral("01/05/2025")},
        {QStringLiteral("Luce"), QStringLiteral("2025-01-01"), QStringLiteral("01/01/2025")},
        {QStringLiteral("Bollo"), QStringLiteral("2025-04-01"), QStringLiteral("01/04/2025")},
        {QStringLiteral("Tari"), QStringLiteral("2025-02-01"), QStringLiteral("01/02/2025")},
    });
    const ReportDefinition definition = definitionOf(book, "{ \"ordine\": \"" + order + "\" }");
    const QString pdf = QDir(book.folder()).filePath(QStringLiteral("ordine.pdf"));
    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    {
        const auto writer = writerFor(definition, pdf);
        // Two rows a read, so that the order has to carry across reads.
        const Error error = renderReport(definition, store, writer.get(), fixedDate(2));
        QVERIFY2(!error.isError(), qPrintable(error.text()));
    }
    const QString text = pdfText(pdf).value_or(QString());
    QStringList shown;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QStringList cells = cellsOf(line);
        // Only detail lines count: three cells with a known note in the middle, which leaves out
        // the heading line, whose middle cell is Scadenza.
        if (cells.size() == 3 && notes.contains(cells.at(1)))
            shown << cells.at(1);
    }
    QCOMPARE(shown, notes);
}

void TestPrintingRender::pagination_data()
{
    // Rows are given as full first page, number of full later pages and extra rows, because
    // capacities depend on fonts and are measured at run time; pages is the count expected.
    QTest::addColumn<bool>("fullFirstPage");
    QTest::addColumn<int>("fullLaterPages");
    QTest::addColumn<int>("extraRows");
    QTest::addColumn<int>("pages");

    // An empty book still prints one page, which carries the no-entries message checked at the
    // end.
    QTest::newRow("empty book") << false << 0 << 0 << 1;
    QTest::newRow("one row") << false << 0 << 1 << 1;
    QTest::newRow("first page exactly full") << true << 0 << 0 << 1;
    QTest::newRow("one row past the first page") << true << 0 << 1 << 2;
    QTest::newRow("second page exactly full") << true << 1 << 0 << 2;
    QTest::newRow("one row past the second page") << true << 1 << 1 << 3;
}

void TestPrintingRender::pagination()
{
    QFETCH(bool, fullFirstPage);
    QFETCH(int, fullLaterPages);
    QFETCH(int, extraRows);
    QFETCH(int, pages);

    Book book;
    const ReportDefinition definition = definitionOf(book, kSmallPages);
    const QString pdf = QDir(book.folder()).filePath(QStringLiteral("pagine.pdf"));
    ReportPages capacity;
    {
        const auto writer = writerFor(definition, pdf);
        // measurePages fills capacity from the layout alone, before any row exists; this writer is
        // closed before rendering opens a new one on the same file.
        QVERIFY(!measurePages(definition, writer.get(), &capacity).isError());
    }
    // Needed for the cases to mean what they say: a first page of at least five rows, and later
    // pages holding more than the first, which also carries the title.
    QVERIFY(capacity.rowsOnFirstPage >= 5);
    QVERIFY(capacity.rowsPerPage > capacity.rowsOnFirstPage);
    // Worked case: with 8 rows on the first page and 10 on later ones, "one row past the second
    // page" gives 8 + 10 + 1 = 19 rows, which pagesFor must turn into 3 pages.
    const int rows = (fullFirstPage ? capacity.rowsOnFirstPage : 0) + fullLaterPages * capacity.rowsPerPage + extraRows;
    book.insertNumbered(rows);
    // The measured capacities must predict the page count before anything is printed.
    QCOMPARE(capacity.pagesFor(rows), qint64(pages));

    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    {
        const auto writer = writerFor(definition, pdf);
        // Seven rows a read, so page breaks and read boundaries fall at different places.
        const Error error = renderReport(definition, store, writer.get(), fixedDate(7));
        QVERIFY2(!error.isError(), qPrintable(error.text()));
    }
    const QString text = pdfText(pdf).value_or(QString());
    const QStringList pageTexts = pagesOf(text);
    QCOMPARE(pageTexts.size(), pages);

    // next is the 1-based number of the next entry expected; it runs through all pages, so a
    // skipped or repeated row throws off every later check.
    int next = 1;
    for (int page = 0; page < pages; ++page) {
        const QString &shown = pageTexts.at(page);
        QCOMPARE(occurrences(shown, QStringLiteral("Pagina %1 di %2").arg(page + 1).arg(pages)), 1);
        // The title only on the first page, the column headings on every page.
        QCOMPARE(occurrences(shown, QStringLiteral("Scadenze di prova")), page == 0 ? 1 : 0);
        QCOMPARE(occurrences(shown, QStringLiteral("Ricorrenza")), 1);
        // Each page carries the next rows in order, as many as it holds.
        const int holds = page == 0 ? capacity.rowsOnFirstPage : capacity.rowsPerPage;
        // The last page holds only what is left: with 19 rows and 8 + 10 before it, next is 19 and
        // it shows min(10, 19 - 19 + 1) = 1 row.
        const int expected = std::min(holds, rows - next + 1);
        // Counts every occurrence of the common prefix, so rows beyond the expected ones fail the
        // test.
        QCOMPARE(occurrences(shown, QStringLiteral("Voce ")), expected);
        for (int i = 0; i < expected; ++i, ++next)
            QCOMPARE(occurrences(shown, numberedNote(next)), 1);
    }
    // Every row appeared once, in order, across the pages.
    QCOMPARE(next, rows + 1);
    QCOMPARE(occurrences(text, QStringLiteral("Nessuna scadenza nell'archivio.")), rows == 0 ? 1 : 0);
}

void TestPrintingRender::longNotesAreElided()
{
    Book book;
    const QString longNote = QStringLiteral("Rinnovo assicurazione auto presso agenzia centrale");
    book.insert({
        {longNote, QStringLiteral("2025-06-30"), QStringLiteral("30/06/2025")},
        {QStringLiteral("IMU"), QStringLiteral("2025-06-16"), QStringLiteral("16/06")},
    });
    // Two columns only, so the note is the first cell and the key the second.
    const ReportDefinition definition = definitionOf(book, R"({ "dettaglio": { "colonne": [
        { "campo": "note", "intestazione": "Scadenza", "larghezza": 40 },
        { "campo": "ricorre", "intestazione": "Ricorrenza", "larghezza": 30 } ] } })");
    const QString pdf = QDir(book.folder()).filePath(QStringLiteral("lunghe.pdf"));
    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    {
        const auto writer = writerFor(definition, pdf);
        const Error error = renderReport(definition, store, writer.get(), fixedDate());
        QVERIFY2(!error.isError(), qPrintable(error.text()));
    }
    const QString text = pdfText(pdf).value_or(QString());
    QVERIFY(!text.contains(longNote));
    // The cut note ends with an ellipsis and stays out of the next column.
    const QString line = lineWith(text, QStringLiteral("Rinnovo"));
    const QRegularExpressionMatch cut
        = QRegularExpression(QStringLiteral("^\\s*(Rinnovo[^\u2026]*)\u2026 +Una volta\\s*$")).match(line);
    QVERIFY2(cut.hasMatch(), qPrintable(line));
    // The cut keeps a true start of the note, and more than ten characters of it, so a cut that
    // leaves almost nothing is caught too.
    QVERIFY(longNote.startsWith(cut.captured(1)));
    QVERIFY(cut.captured(1).size() > 10);
    // A short note is not cut, and its day and month key reads Annuale.
    QCOMPARE(cellsOf(lineWith(text, QStringLiteral("IMU"))), (QStringList{"IMU", "Annuale"}));
}

void TestPrintingRender::landscapePages()
{
    // pdfinfo is looked up here, as only this test reads page sizes.
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        QSKIP("pdfinfo (poppler-utils) is not installed");
    Book book;
    book.insertNumbered(3);
    const ReportDefinition definition = definitionOf(book, R"({ "pagina": { "orientamento": "orizzontale" } })");
    const QString pdf = QDir(book.folder()).filePath(QStringLiteral("orizzontale.pdf"));
    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    {
        const auto writer = writerFor(definition, pdf);
        QVERIFY(!renderReport(definition, store, writer.get(), fixedDate()).isError());
    }
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    // waitForFinished(-1) waits without a time limit.
    QVERIFY(info.waitForFinished(-1));
    const QString output = QString::fromUtf8(info.readAllStandardOutput());
    const QRegularExpressionMatch size
        = QRegularExpression(QStringLiteral("Page size: *([0-9.]+) x ([0-9.]+) pts \\(A4\\)")).match(output);
    QVERIFY2(size.hasMatch(), qPrintable(output));
    // Landscape A4 is 842 by 595 points, width first; rounding absorbs the decimals pdfinfo
    // prints.
    QCOMPARE(qRound(size.captured(1).toDouble()), 842);
    QCOMPARE(qRound(size.captured(2).toDouble()), 595);
}

void TestPrintingRender::progressIsToldEveryPage()
{
    Book book;
    const ReportDefinition definition = definitionOf(book, kSmallPages);
    const QString pdf = QDir(book.folder()).filePath(QStringLiteral("avanzamento.pdf"));
    // One writer serves both measuring and rendering, so the capacity matches the device printed
    // on.
    const auto writer = writerFor(definition, pdf);
    ReportPages capacity;
    QVERIFY(!measurePages(definition, writer.get(), &capacity).isError());
    // One row past the second page gives exactly three pages.
    book.insertNumbered(capacity.rowsOnFirstPage + capacity.rowsPerPage + 1);

    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    QList<std::pair<qint64, qint64>> calls;
    RenderOptions options = fixedDate();
    // Records every call; returning true lets printing go on.
    options.progress = [&calls](qint64 done, qint64 total) {
        calls.append({done, total});
        return true;
    };
    const Error error = renderReport(definition, store, writer.get(), options);
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    // One call before each page with the pages done so far and the total, and a last call once all
    // three are done.
    const QList<std::pair<qint64, qint64>> expected{{0, 3}, {1, 3}, {2, 3}, {3, 3}};
    QCOMPARE(calls, expected);
}

void TestPrintingRender::cancelledPrintLeavesNoFile()
{
    Book book;
    const ReportDefinition definition = definitionOf(book, kSmallPages);
    book.insertNumbered(60);
    const QString pdf = QDir(book.folder()).filePath(QStringLiteral("annullata.pdf"));
    // A QPrinter with PDF output, since renderToPrinter takes a printer rather than a writer.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    applyPageLayout(definition, &printer);

    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    RenderOptions options = fixedDate();
    // True on the first call and false on the second, so printing stops after the first page.
    options.progress = [](qint64 done, qint64) { return done < 1; };
    const Error error = renderToPrinter(definition, store, &printer, options);
    QVERIFY(error.isError());
    QVERIFY(error.is(Error::Kind::Cancelled));
    QCOMPARE(error.text(), QStringLiteral("Stampa annullata."));
    // A cancelled print must leave no partly written file.
    QVERIFY(!QFileInfo::exists(pdf));

    // The same printer, left to finish, keeps its file.
    options.progress = {};
    // With the callback cleared nothing can cancel, and the same printer must print again and keep
    // its file.
    QVERIFY(!renderToPrinter(definition, store, &printer, options).isError());
    QVERIFY(QFileInfo(pdf).size() > 0);
}

void TestPrintingRender::oddValuesAtTheReadBoundary_data()
{
    QTest::addColumn<QByteArray>("order");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value"); // of the rows from the 4,999th on, by the order
    // SQL expressions stored raw into one column: blobs, or text whose bytes are not valid UTF-8.
    QTest::newRow("by date: blobs") << QByteArray("data") << "data"
                                    << "CAST('2099-01-01' AS BLOB)";
    QTest::newRow("by date: text that is not UTF-8") << QByteArray("data") << "data"
                                                     << "CAST(X'32303939FF' AS TEXT)";
    QTest::newRow("by note: blobs") << QByteArray("nota") << "note"
                                    << "CAST('zz' AS BLOB)";
    QTest::newRow("by note: text that is not UTF-8") << QByteArray("nota") << "note"
                                                     << "CAST(X'7A7AFF' AS TEXT)";
}

void TestPrintingRender::oddValuesAtTheReadBoundary()
{
    QFETCH(QByteArray, order);
    QFETCH(QString, field);
    QFETCH(QString, value);
    Book book;
    {
        // A separate connection named odd writes the rows; it lives in this block so that
        // removeDatabase, called after it, finds no QSqlDatabase still using it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("odd"));
        db.setDatabaseName(book.path());
        QVERIFY(db.open());
        QSqlQuery query(db);
        // 5,003 rows, the last 5 with a value another program wrote, so
        // that the first read of 5,000 rows ends among them.
        QVERIFY(query.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5003) "
                                          "INSERT INTO Appunti SELECT 'voce '||(1000+i), '2025-01-01', '01' FROM n")));
        // rowid above 4998 picks the last five of the 5,003 rows just inserted into the new book.
        QVERIFY(query.exec(QStringLiteral("UPDATE Appunti SET %1=%2 WHERE rowid>4998").arg(field, value)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("odd"));
    const ReportDefinition definition = definitionOf(book, "{ \"ordine\": \"" + order + "\" }");
    const QString pdf = QDir(book.folder()).filePath(QStringLiteral("confine.pdf"));
    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti"), Store::OpenMode::ReadOnly).isError());
    const auto writer = writerFor(definition, pdf);
    // 5,000 rows a read, so the first read stops among the five odd rows and the next starts among
    // them.
    const Error error = renderReport(definition, store, writer.get(), fixedDate(5000));
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    // No error and a non-empty file: the odd values were read across the boundary and printed.
    QVERIFY(QFileInfo(pdf).size() > 0);
}

void TestPrintingRender::bookChangedWhilePrinting_data()
{
    QTest::addColumn<bool>("adds");

    QTest::newRow("entry added") << true;
    QTest::newRow("entry deleted") << false;
}

void TestPrintingRender::bookChangedWhilePrinting()
{
    QFETCH(bool, adds);

    Book book;
    const ReportDefinition definition = definitionOf(book, kSmallPages);
    book.insertNumbered(40);
    const QString pdf = QDir(book.folder()).filePath(QStringLiteral("cambiato.pdf"));
    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    // A second Store on the same file plays the other program.
    Store other;
    QVERIFY(!other.open(book.path(), QStringLiteral("Appunti")).isError());
    PagePosition start;
    QList<Deadline> rows;
    // Reads up to 100 rows in natural order, all 40 of them, so rows.last() is the last entry.
    QVERIFY(!other.fetch(wholeTable(), SortOrder::Natural, &start, 100, &rows).isError());

    // Three rows a read, so the renderer reads again after the change and can notice it.
    RenderOptions options = fixedDate(3);
    // Another program changes the book while the second page is being started.
    options.progress = [&](qint64 done, qint64) {
        // done is 1 once the first page is finished and before the second is started.
        if (done == 1) {
            const Error error = adds
                ? other.add(QStringLiteral("Nuova"), QStringLiteral("01/01/2030"), QStringLiteral("01/01/2030"))
                : other.remove(rows.last());
            // A failed change would leave nothing to detect, so the run stops.
            if (error.isError())
                qFatal("cannot change the book: %s", qPrintable(error.text()));
        }
        return true;
    };
    const auto writer = writerFor(definition, pdf);
    const Error error = renderReport(definition, store, writer.get(), options);
    // The change must be reported with its own message, not as a cancellation.
    QCOMPARE(error.text(), QStringLiteral("L'archivio è cambiato durante la stampa: ripetere la stampa."));
    QVERIFY(!error.is(Error::Kind::Cancelled));
}

void TestPrintingRender::deviceThatCannotPaint()
{
    Book book;
    book.insertNumbered(2);
    const ReportDefinition definition = definitionOf(book, defaultDefinition().toUtf8());
    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    // The file lies in a subfolder the test never creates, so painting on the writer cannot begin.
    const auto writer = writerFor(definition, QDir(book.folder()).filePath(QStringLiteral("manca/stampa.pdf")));
    // The expected warning is declared beforehand; QTest then hides it and fails the test if it
    // never appears.
    QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
    const Error error = renderReport(definition, store, writer.get(), fixedDate());
    QVERIFY(error.text().startsWith(QStringLiteral("Impossibile avviare la stampa")));
}

void TestPrintingRender::closedBook()
{
    Book book;
    const ReportDefinition definition = definitionOf(book, defaultDefinition().toUtf8());
    const QString pdf = QDir(book.folder()).filePath(QStringLiteral("chiuso.pdf"));
    Store store;
    const auto writer = writerFor(definition, pdf);
    // The Store was never opened, and the render must say so instead of printing.
    const Error error = renderReport(definition, store, writer.get(), fixedDate());
    QCOMPARE(error.text(), QStringLiteral("L'archivio non è aperto."));
}

void TestPrintingRender::noRoomForARow()
{
    Book book;
    // A5 with wide top and bottom margins and a heading font of size 200 leaves no height for a
    // detail row.
    const ReportDefinition definition = definitionOf(book, R"({ "pagina": { "formato": "A5",
        "margini": { "superiore": 60, "inferiore": 60 } },
        "intestazione": { "carattere": { "dimensione": 200 } },
        "dettaglio": { "colonne": [ { "campo": "note", "larghezza": 100 } ] } })");
    const QString pdf = QDir(book.folder()).filePath(QStringLiteral("stretta.pdf"));
    const auto writer = writerFor(definition, pdf);
    ReportPages capacity;
    const Error measured = measurePages(definition, writer.get(), &capacity);
    // The message names the problem and the definition's file, prova.rpt, as set in definitionOf.
    QVERIFY(measured.text().contains(QStringLiteral("non entra nemmeno una riga")));
    QVERIFY(measured.text().contains(QStringLiteral("prova.rpt")));

    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    // Rendering meets the same lack of room and must fail with the very same text.
    QCOMPARE(renderReport(definition, store, writer.get(), fixedDate()).text(), measured.text());
}

QTEST_MAIN(TestPrintingRender)
#include "test_printing_render.moc"
