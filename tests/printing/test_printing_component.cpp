/*
 * Tests ReportComponent as the main window drives it, through numbered settings in which setting
 * the action starts a report. The preview window reaches each test through a hook, and replaced
 * dialogs send both printing and saving to one PDF that pdftotext reads back. The PDF is then
 * checked page by page for footers, date stamps and notes. Refused settings and failed reports are
 * checked by message fragment, and also for keeping the previous setting value, never opening a
 * preview and leaving the book folder and its files unchanged byte for byte.
 */
#include "controls.h"
#include "printfixture.h"

#include "printing/previewwindow.h"
#include "printing/reportcomponent.h"
#include "printing/reportdefinition.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <sys/stat.h>

using namespace tivra;

namespace {

// quieten's clock returns this date, so the printed stamp is predictable: 2031-02-03 appears as
// "03/02/2031" on every page.
const QDate kPrintDate(2031, 2, 3);

// The settings the main window hands over, in its order.
QList<std::pair<int, QVariant>> windowSettings(const QString &definition)
{
    // Order matters here: only the last entry, 17 set to 1, starts the report, and the caller
    // checks that no preview opened before it. The preview's size comes from 6 and 7 (600×400) and
    // its position from 4 and 5 (15, 50). All values are typed 16-bit except 24, which is 32-bit,
    // and 3, which is text, matching the type checks in refusedSettings.
    return {
        {6, QVariant::fromValue<qint16>(600)},
        {7, QVariant::fromValue<qint16>(400)},
        {4, QVariant::fromValue<qint16>(15)},
        {5, QVariant::fromValue<qint16>(50)},
        {3, definition},
        {13, QString()},
        {24, QVariant::fromValue<qint32>(0)},
        {17, QVariant::fromValue<qint16>(1)},
    };
}

// A component whose progress never shows and whose date is fixed.
void quieten(ReportComponent &component)
{
    component.setClock([] { return kPrintDate; });
    // Returning true lets the run continue; cancelledReport shows that returning false stops it.
    component.setProgressHook([](qint64, qint64) { return true; });
}

QByteArray digest(const QString &path)
{
    // An unreadable file gives an empty digest, so comparing digests before and after proves a
    // file unchanged byte for byte.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The save dialog answers pdf, the print dialog sends the print to pdf too.
void exportTo(ReportComponent &component, const QString &pdf)
{
    ReportComponent::Dialogs dialogs;
    // The save dialog answers with the path and the print dialog accepts after pointing the
    // printer at the same path as PDF, so either preview button leaves its output in one file.
    dialogs.pdfFile = [pdf](QWidget *) { return pdf; };
    dialogs.print = [pdf](QPrinter *printer, QWidget *) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    };
    component.setDialogs(dialogs);
}

void click(PreviewWindow &preview, const char *button)
{
    auto *found = preview.findChild<QPushButton *>(QLatin1String(button));
    // On failure QVERIFY2 returns from this helper only, so the click is skipped and the failure
    // is recorded against the running test.
    QVERIFY2(found, button);
    found->click();
}

} // namespace

// Qt Test runs the private slots in declaration order, feeding each slot the rows its _data slot
// adds.
class TestPrintingComponent : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void isNamedReport1();
    void windowSettingsPrintEveryEntry();
    void printedFromThePreview_data();
    void printedFromThePreview();
    void declinedDialogKeepsThePreview_data();
    void declinedDialogKeepsThePreview();
    void refusedSettings_data();
    void refusedSettings();
    void failedReports_data();
    void failedReports();
    void cancelledReport();
    void archiveIsOnlyRead_data();
    void archiveIsOnlyRead();

private:
    // Components that are built on the stack with this parent leave its children when they go out
    // of scope, so one window serves every test.
    QWidget m_window;
};

void TestPrintingComponent::initTestCase()
{
    // Skipping the whole case means that pdfText never returns nullopt during a test, so
    // value_or's empty text cannot pass for a real result.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
}

void TestPrintingComponent::isNamedReport1()
{
    ReportComponent component(&m_window);
    QCOMPARE(component.objectName(), QString::fromLatin1(Controls::Report));
    // The window finds the component by that same object name.
    QCOMPARE(m_window.findChild<ReportComponent *>(QString::fromLatin1(Controls::Report)), &component);
}

void TestPrintingComponent::windowSettingsPrintEveryEntry()
{
    Book book;
    // With 120 notes the report runs past one page, which is checked below.
    book.insertNumbered(120);
    QVERIFY(!writeDefaultDefinition(book.folder()).isError());
    const QString pdf = QDir(book.folder()).filePath(QStringLiteral("anteprima.pdf"));

    ReportComponent component(&m_window);
    quieten(component);
    int previews = 0;
    exportTo(component, pdf);
    component.setPreviewHook([&](PreviewWindow &preview) {
        ++previews;
        QCOMPARE(preview.pos(), QPoint(15, 50));
        QCOMPARE(preview.size(), QSize(600, 400));
        QCOMPARE(preview.parentWidget(), &m_window);
        QCOMPARE(preview.windowTitle(), QStringLiteral("Anteprima di stampa"));
        click(preview, "esportaPdf");
    });

    const QString previous = QDir::currentPath();
    // The definition is given by bare file name, so the book folder is made current while the
    // settings are handed over, then restored.
    QVERIFY(QDir::setCurrent(book.folder()));
    const auto settings = windowSettings(QStringLiteral("zizuruv.rpt"));
    for (const auto &[number, value] : settings) {
        // Checked before each setting, this shows that only the final one opened the preview.
        QCOMPARE(previews, 0);
        const Error error = component.setSetting(number, value);
        QVERIFY2(!error.isError(), qPrintable(QStringLiteral("%1: %2").arg(number).arg(error.text())));
    }
    QDir::setCurrent(previous);
    QCOMPARE(previews, 1);

    const QString text = pdfText(pdf).value_or(QString());
    const QStringList pages = pagesOf(text);
    QVERIFY(pages.size() > 1);
    for (int page = 0; page < pages.size(); ++page)
        QCOMPARE(occurrences(pages.at(page), QStringLiteral("Pagina %1 di %2").arg(page + 1).arg(pages.size())), 1);
    for (int i = 1; i <= 120; ++i)
        QCOMPARE(occurrences(text, numberedNote(i)), 1);
    QCOMPARE(occurrences(text, QStringLiteral("Stampato il 03/02/2031")), pages.size());
    // The text "Una volta" is expected once for each of the 120 notes.
    QCOMPARE(occurrences(text, QStringLiteral("Una volta")), 120);
}

void TestPrintingComponent::printedFromThePreview_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("print button") << QByteArray("stampa");
    QTest::newRow("PDF button") << QByteArray("esportaPdf");
}

void TestPrintingComponent::printedFromThePreview()
{
    QFETCH(QByteArray, button);
    Book book;
    book.insertNumbered(120);
    QVERIFY(!writeDefaultDefinition(book.folder()).isError());
    const QString pdf = QDir(book.folder()).filePath(QStringLiteral("stampa.pdf"));

    ReportComponent component(&m_window);
    quieten(component);
    exportTo(component, pdf);
    qint64 pages = 0;
    bool closed = false;
    component.setPreviewHook([&](PreviewWindow &preview) {
        // The preview's page count is read before the click, so that the printed PDF can be
        // checked against it.
        pages = preview.pageCount();
        click(preview, button.constData());
        // Both buttons must close the preview as accepted once their dialog succeeds.
        closed = preview.result() == QDialog::Accepted;
    });
    const Error error = component.print(definitionFile(book.folder()), QRect());
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    QVERIFY(closed);
    const QStringList printed = pagesOf(pdfText(pdf).value_or(QString()));
    QVERIFY(pages > 1);
    QCOMPARE(printed.size(), pages);
    // The final note must land on the final page.
    QCOMPARE(occurrences(printed.last(), numberedNote(120)), 1);
}

void TestPrintingComponent::declinedDialogKeepsThePreview_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("print dialog cancelled") << QByteArray("stampa");
    QTest::newRow("save dialog cancelled") << QByteArray("esportaPdf");
}

void TestPrintingComponent::declinedDialogKeepsThePreview()
{
    QFETCH(QByteArray, button);
    Book book;
    book.insertNumbered(3);
    QVERIFY(!writeDefaultDefinition(book.folder()).isError());

    ReportComponent component(&m_window);
    quieten(component);
    ReportComponent::Dialogs dialogs;
    int asked = 0;
    // The comma operator counts the call and then declines, with false for the print dialog and an
    // empty path for the save dialog.
    dialogs.print = [&](QPrinter *, QWidget *) { return ++asked, false; };
    dialogs.pdfFile = [&](QWidget *) { return ++asked, QString(); };
    component.setDialogs(dialogs);
    component.setPreviewHook([&](PreviewWindow &preview) {
        // The preview is shown first so that isVisible can show that a declined dialog leaves it
        // open; closing it afterwards lets print return.
        preview.show();
        click(preview, button.constData());
        QVERIFY(preview.isVisible());
        preview.close();
    });
    const Error error = component.print(definitionFile(book.folder()), QRect());
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    // Only the dialog for the clicked button is asked, and nothing is written.
    QCOMPARE(asked, 1);
    QCOMPARE(QDir(book.folder()).entryList({QStringLiteral("*.pdf")}, QDir::Files), QStringList());
}

void TestPrintingComponent::refusedSettings_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("problem");

    // The messages are matched with contains, so a row may check only a fragment. The rows cover
    // unavailable values, text where a number is required, numbers beyond the 16-bit and 32-bit
    // ranges (70000, 2^40), a fraction, and a number where text is required.
    QTest::newRow("printer destination") << 24 << QVariant::fromValue<qint32>(1)
                                         << "destinazione di stampa 1 non è disponibile";
    QTest::newRow("file destination") << 24 << QVariant::fromValue<qint32>(2)
                                      << "destinazione di stampa 2 non è disponibile";
    QTest::newRow("selection condition") << 13 << QVariant(QStringLiteral("{Appunti.note} = \"Gas\""))
                                         << "non accetta condizioni di selezione (ricevuta «{Appunti.note} = \"Gas\"»)";
    QTest::newRow("action 0") << 17 << QVariant::fromValue<qint16>(0) << "L'azione di stampa 0 non è disponibile";
    QTest::newRow("action 2") << 17 << QVariant::fromValue<qint16>(2) << "L'azione di stampa 2 non è disponibile";
    QTest::newRow("unknown setting") << 99 << QVariant::fromValue<qint16>(1) << "non prevede l'impostazione numero 99";
    QTest::newRow("width as text") << 6 << QVariant(QStringLiteral("600"))
                                   << "L'impostazione 6 della stampa richiede un numero intero da -32768 a 32767";
    QTest::newRow("width beyond 16 bits") << 6 << QVariant(70000) << "da -32768 a 32767";
    QTest::newRow("destination beyond 32 bits") << 24 << QVariant(qint64(1) << 40) << "da -2147483648 a 2147483647";
    QTest::newRow("fractional position") << 4 << QVariant(15.5) << "richiede un numero intero";
    QTest::newRow("definition as a number") << 3 << QVariant(3) << "L'impostazione 3 della stampa richiede un testo";
}

void TestPrintingComponent::refusedSettings()
{
    QFETCH(int, number);
    QFETCH(QVariant, value);
    QFETCH(QString, problem);

    // No parent and no book are needed, because each of these settings is refused before any
    // report runs.
    ReportComponent component;
    quieten(component);
    bool previewed = false;
    component.setPreviewHook([&](PreviewWindow &) { previewed = true; });
    // A refused value must leave the earlier value in place.
    const QVariant before = component.setting(number);
    const Error error = component.setSetting(number, value);
    QVERIFY2(error.text().contains(problem), qPrintable(error.text()));
    QCOMPARE(component.setting(number), before);
    QVERIFY(!previewed);
}

void TestPrintingComponent::failedReports_data()
{
    QTest::addColumn<QString>("definitionName");
    QTest::addColumn<QByteArray>("definitionText");
    QTest::addColumn<QString>("problem");

    QTest::newRow("no definition given") << QString() << QByteArray() << "Non è stato indicato il modello di stampa";
    QTest::newRow("definition missing") << "manca.rpt" << QByteArray() << "manca.rpt: il file non esiste";
    QTest::newRow("broken definition") << "rotto.rpt" << QByteArray("{\n  \"ordine\": \"data\",\n  \"ordine\": 1\n}")
                                       << "rotto.rpt, riga 3: la chiave «ordine» compare più di una volta";
    QTest::newRow("book missing") << "altro.rpt" << QByteArray("{ \"archivio\": \"altro.db\" }")
                                  << "altro.db, indicato nel modello di stampa";
    QTest::newRow("book that is not a book")
        << "testo.rpt" << QByteArray("{ \"archivio\": \"testo.rpt\" }") << "non è un archivio di Tivra";
}

void TestPrintingComponent::failedReports()
{
    QFETCH(QString, definitionName);
    QFETCH(QByteArray, definitionText);
    QFETCH(QString, problem);

    Book book;
    book.insertNumbered(3);
    QString definition;
    if (!definitionName.isEmpty()) {
        definition = QDir(book.folder()).filePath(definitionName);
        if (!definitionText.isEmpty())
            book.writeFile(definitionName, definitionText);
    }
    // The folder listing is taken after the definition is written, so only files made by the
    // report would differ.
    const QStringList before = QDir(book.folder()).entryList(QDir::Files);

    ReportComponent component;
    quieten(component);
    bool previewed = false;
    component.setPreviewHook([&](PreviewWindow &) { previewed = true; });
    if (!definition.isEmpty())
        QVERIFY(!component.setSetting(ReportComponent::DefinitionFile, definition).isError());
    // Errors from reading the definition or opening the book surface from the action setting, not
    // from setting the definition.
    const Error error = component.setSetting(ReportComponent::Action, QVariant::fromValue<qint16>(1));
    QVERIFY2(error.text().contains(problem), qPrintable(error.text()));
    QVERIFY(!previewed);
    // A failed report creates nothing, in particular no empty book.
    QCOMPARE(QDir(book.folder()).entryList(QDir::Files), before);
}

void TestPrintingComponent::cancelledReport()
{
    Book book;
    book.insertNumbered(120);
    QVERIFY(!writeDefaultDefinition(book.folder()).isError());

    ReportComponent component;
    // The hook returns false once done reaches 2, cancelling a report that 120 notes make long
    // enough to reach that point.
    component.setProgressHook([](qint64 done, qint64) { return done < 2; });
    exportTo(component, QDir(book.folder()).filePath(QStringLiteral("annullata.pdf")));
    component.setPreviewHook([&](PreviewWindow &preview) { click(preview, "esportaPdf"); });
    QVERIFY(!component.setSetting(ReportComponent::DefinitionFile, definitionFile(book.folder())).isError());
    const Error error = component.setSetting(ReportComponent::Action, QVariant::fromValue<qint16>(1));
    QCOMPARE(error.text(), QStringLiteral("Stampa annullata."));
    QVERIFY(error.is(Error::Kind::Cancelled));
    // A cancelled run must leave no PDF behind, even though the preview's export button was wired
    // to write one.
    QVERIFY(!QFileInfo::exists(QDir(book.folder()).filePath(QStringLiteral("annullata.pdf"))));
}

void TestPrintingComponent::archiveIsOnlyRead_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("problem"); // empty when the report is shown
    // An empty problem means that the report must succeed. "altro.sqlite" is a valid SQLite file
    // whose only table is unrelated, "/dev/zero" is a device and "pipe.db" is a FIFO made by the
    // test.
    QTest::newRow("the book itself") << "tivra.db"
                                     << "";
    QTest::newRow("another program's database") << "altro.sqlite"
                                                << "non è un archivio di Tivra: manca la tabella delle scadenze";
    QTest::newRow("a device") << "/dev/zero"
                              << "/dev/zero, indicato nel modello di stampa";
    QTest::newRow("a pipe") << "pipe.db"
                            << "non è un file: è una pipe (FIFO)";
}

void TestPrintingComponent::archiveIsOnlyRead()
{
    QFETCH(QString, archive);
    QFETCH(QString, problem);
    Book book;
    book.insertNumbered(3);
    const QString other = QDir(book.folder()).filePath(QStringLiteral("altro.sqlite"));
    {
        // The scope ends this handle before removeDatabase, which Qt requires so that the
        // connection is no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(other);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE clienti (nome TEXT)")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // mkfifo returns 0 on success and creates the pipe readable and writable by its owner only.
    QCOMPARE(::mkfifo(QFile::encodeName(QDir(book.folder()).filePath(QStringLiteral("pipe.db"))).constData(), 0600), 0);
    const QString definition
        = book.writeFile(QStringLiteral("altro.rpt"), "{ \"archivio\": \"" + archive.toUtf8() + "\" }");
    // Both files are fingerprinted before the run so that any write, even one that leaves the size
    // alone, is caught.
    const QByteArray bookBefore = digest(book.path()), otherBefore = digest(other);

    ReportComponent component;
    quieten(component);
    bool previewed = false;
    component.setPreviewHook([&](PreviewWindow &) { previewed = true; });
    QVERIFY(!component.setSetting(ReportComponent::DefinitionFile, definition).isError());
    const Error error = component.setSetting(ReportComponent::Action, QVariant::fromValue<qint16>(1));
    if (problem.isEmpty()) {
        QVERIFY2(!error.isError(), qPrintable(error.text()));
        QVERIFY(previewed);
    } else {
        QVERIFY2(error.text().contains(problem), qPrintable(error.text()));
        QVERIFY(!previewed);
    }
    // Neither file changed: no table, no index, not a byte.
    QCOMPARE(digest(book.path()), bookBefore);
    QCOMPARE(digest(other), otherBefore);
    // SQLite creates a "-journal" file beside a database it writes in rollback mode, so its
    // absence shows that nothing was written.
    QVERIFY(!QFileInfo::exists(other + QStringLiteral("-journal")));
}

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class is declared
// in this source file.
QTEST_MAIN(TestPrintingComponent)
#include "test_printing_component.moc"
