/*
 * Prints the whole book through the window's report component and reads the PDF back as text to
 * check what was printed. The helper `printed` replaces the file dialog with a fixed path, hooks
 * the preview to count it, checks its geometry and press its PDF export button, then clicks Print
 * and runs pdftotext on the result. The tests check that each entry appears exactly once and that
 * a malformed report definition yields one error and no preview.
 */
#include "controls.h"
#include "harness.h"

#include "printing/previewwindow.h"
#include "printing/reportcomponent.h"

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

// "Stampa" from the window prints every entry of the book, whatever it lists.
class TestPrint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void printsEveryEntry_data();
    void printsEveryEntry();
    void brokenDefinitionIsReported();
};

namespace {

QString printed(Harness &harness, const QString &pdf, int *previews)
{
    auto *report = harness.window()->report();
    tivra::ReportComponent::Dialogs dialogs;
    // Returning a fixed path replaces the interactive file dialog, so the export writes where the
    // test will read it.
    dialogs.pdfFile = [pdf](QWidget *) { return pdf; };
    report->setDialogs(dialogs);
    // The hook runs only when a preview is opened, so `previews` counts how many previews the
    // Print click produced; a failed report leaves it at zero.
    report->setPreviewHook([previews](tivra::PreviewWindow &preview) {
        ++*previews;
        // Where the window always put its preview.
        QCOMPARE(preview.geometry(), QRect(15, 50, 600, 400));
        preview.findChild<QPushButton *>(QStringLiteral("esportaPdf"))->click();
    });
    harness.click(Controls::Print);
    QProcess text;
    // With "-" as output, pdftotext writes the text to standard output; if no PDF was written, the
    // returned text is empty and every content check fails.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    text.waitForFinished();
    return QString::fromUtf8(text.readAllStandardOutput());
}

} // namespace

void TestPrint::printsEveryEntry_data()
{
    QTest::addColumn<QString>("before");
    // An empty `before` means nothing is clicked first; the other rows click the named control to
    // change the listed view before printing.
    QTest::newRow("from the day view") << "";
    QTest::newRow("from the upcoming view") << Controls::Upcoming;
    QTest::newRow("from an empty day") << Controls::Today;
}

void TestPrint::printsEveryEntry()
{
    QFETCH(QString, before);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext is not installed");
    Harness harness;
    harness.add(QStringLiteral("oggi una volta"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.add(QStringLiteral("ogni mese"), QStringLiteral("05/01/2001"), QStringLiteral("05"));
    harness.add(QStringLiteral("ogni anno"), QStringLiteral("29/02/2000"), QStringLiteral("29/02"));
    harness.add(QStringLiteral("passata"), QStringLiteral("01/01/1999"), QStringLiteral("01/01/1999"));
    harness.open();
    // Moving today to 2 June 2001 before clicking Today shows a day with none of the added
    // entries, and it also changes the date printed on the report.
    if (before == QLatin1String(Controls::Today))
        harness.setToday(QDate(2001, 6, 2));
    if (!before.isEmpty())
        harness.click(before.toLatin1().constData());
    QTemporaryDir out;
    int previews = 0;
    const QString text = printed(harness, out.filePath(QStringLiteral("stampa.pdf")), &previews);
    QCOMPARE(previews, 1);
    QVERIFY(harness.errors.isEmpty());
    for (const char *note : {"oggi una volta", "ogni mese", "ogni anno", "passata"})
        QVERIFY2(text.count(QLatin1String(note)) == 1, note);
    QVERIFY(text.contains(QStringLiteral("Mensile")));
    QVERIFY(text.contains(QStringLiteral("Annuale")));
    QVERIFY(text.contains(QStringLiteral("Pagina 1 di 1")));
    // The print date is the window's today, not the system's.
    QVERIFY(text.contains(
        QStringLiteral("Stampato il %1").arg(before == QLatin1String(Controls::Today) ? "02/06/2001" : "19/06/2001")));
}

void TestPrint::brokenDefinitionIsReported()
{
    Harness harness;
    harness.open();
    QFile definition(QDir(QFileInfo(harness.bookPath()).path()).filePath(QStringLiteral("zizuruv.rpt")));
    QVERIFY(definition.open(QIODevice::WriteOnly | QIODevice::Truncate));
    definition.write("{\n  \"ordine\": \"data\",\n  \"pagina\": 12\n}\n");
    definition.close();
    int previews = 0;
    QTemporaryDir out;
    printed(harness, out.filePath(QStringLiteral("stampa.pdf")), &previews);
    QCOMPARE(previews, 0);
    QCOMPARE(harness.errors.size(), 1);
    // Zero previews together with exactly one error shows the malformed definition stops printing
    // before any preview opens.
    QVERIFY2(harness.errors.first().contains(QStringLiteral("riga 3")), qPrintable(harness.errors.first()));
    QVERIFY(harness.isWide() == false);
}

QTEST_MAIN(TestPrint)
#include "test_print.moc"
