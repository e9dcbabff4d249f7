/*
 * Checks how report definitions are parsed, loaded from disk and written as a default, through
 * parseDefinition, loadDefinition, writeDefaultDefinition and defaultDefinition. Data rows pair
 * definition text with a fragment the error text must contain and the line the error must name.
 * Other tests build real folders, FIFOs and links inside a Book fixture to reach file-level
 * failures. The last two tests take their inputs from the default definition itself: every
 * truncated prefix of it, and thousands of randomly damaged copies. Changing the default text
 * therefore changes what those two tests cover.
 */
#include "printfixture.h"

#include "printing/reportdefinition.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <sys/stat.h>

using namespace tivra;

namespace {

// Source path given to every parse. Each error text is expected to contain it in native-separator
// form, so the folder and file need not exist.
const QString kSource = QStringLiteral("/cartella/zizuruv.rpt");

// Parses the bytes as if they came from kSource. When the caller passes no definition, the result
// goes into a local scratch object and only the returned Error matters.
Error parse(const QByteArray &bytes, ReportDefinition *definition = nullptr)
{
    ReportDefinition scratch;
    return parseDefinition(bytes, kSource, definition ? definition : &scratch);
}

// The bytes of a literal, embedded nul bytes included.
template <qsizetype N>
QByteArray withNul(const char (&text)[N])
{
    // N counts the literal's terminating nul, so N - 1 keeps every embedded nul and drops only
    // that last one. Building from a plain char pointer would stop at the first nul. For "a\0b", N
    // is 4 and the array holds 3 bytes.
    return QByteArray(text, N - 1);
}

// Reads a whole file for comparison. A file that cannot be opened yields an empty array, so the
// later comparison fails instead of the open.
QByteArray fileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

// Qt Test runs the private slots in declaration order and calls each _data slot before its
// partner, filling the table that QFETCH reads.
class TestPrintingDefinition : public QObject {
    Q_OBJECT

private slots:
    void brokenDefinitions_data();
    void brokenDefinitions();
    void acceptedDefinitions_data();
    void acceptedDefinitions();
    void leftOutKeysKeepTheStandardValues();
    void databaseIsFoundBesideTheDefinition();
    void unreadableFiles_data();
    void unreadableFiles();
    void defaultDefinitionIsWrittenOnlyWhenMissing();
    void defaultDefinitionKeepsWhatStandsInItsPlace_data();
    void defaultDefinitionKeepsWhatStandsInItsPlace();
    void defaultDefinitionReportsAMissingFolder();
    void everyTruncationIsRefusedWithALine();
    void damagedBytesNeverCrash();
};

void TestPrintingDefinition::brokenDefinitions_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<int>("line");

    QTest::newRow("empty file") << QByteArray() << "il file è vuoto" << 0;
    QTest::newRow("only blanks") << QByteArray(" \n\t\n") << "il file è vuoto" << 0;
    QTest::newRow("missing comma") << QByteArray("{\n  \"archivio\": \"a.db\"\n  \"ordine\": \"data\"\n}")
                                   << "manca una virgola" << 3;
    QTest::newRow("trailing comma") << QByteArray("{\n  \"ordine\": \"data\",\n}\n") << "virgola di troppo" << 3;
    QTest::newRow("unclosed text") << QByteArray("{\n  \"ordine\": \"data\n}\n") << "non è chiuso" << 2;
    QTest::newRow("text after the end") << QByteArray("{}\n\nfine") << "altro testo dopo" << 3;
    QTest::newRow("missing colon") << QByteArray("{\n\n  \"ordine\" \"data\"\n}") << "«:»" << 3;
    QTest::newRow("single quotes") << QByteArray("{\n  'ordine': 'data'\n}") << "" << 2;
    QTest::newRow("not an object") << QByteArray("\n\n[1, 2]") << "deve essere un oggetto" << 3;
    // The bytes \xff and \xfe cannot occur in valid UTF-8, so the title text must be refused with
    // an encoding message.
    QTest::newRow("invalid utf-8") << QByteArray("{\n  \"titolo\": { \"testo\": \"Scad\xff\xfe\" }\n}") << "UTF-8" << 2;
    // The embedded nul makes the order value differ from every allowed value, so the value check
    // rejects it rather than the syntax check.
    QTest::newRow("nul byte in a text") << withNul("{\n  \"ordine\": \"da\0ta\"\n}") << "«ordine» vale" << 2;
    QTest::newRow("nul byte outside texts") << withNul("{\n  \"ordine\": \"data\"\n}\0") << "altro testo dopo" << 3;
    QTest::newRow("line break inside a text")
        << QByteArray("{\n  \"titolo\": { \"testo\": \"Scadenze\ndel mese\" },\n  \"colore\": 1\n}")
        << "«colore» non è prevista" << 4;
    QTest::newRow("deep nesting") << QByteArray(100000, '[') << "" << 1;
    QTest::newRow("key given twice") << QByteArray(
        "{\n  \"ordine\": \"data\",\n  \"archivio\": \"a.db\",\n  \"ordine\": \"nota\"\n}")
                                     << "«ordine» compare più di una volta" << 4;
    QTest::newRow("unknown key") << QByteArray("{\n  \"ordine\": \"data\",\n\n  \"colore\": \"rosso\"\n}")
                                 << "la chiave «colore» non è prevista nel modello" << 4;
    QTest::newRow("unknown key written with escapes")
        << QByteArray("{\n  \"\\u0063olore\": 1\n}") << "«colore» non è prevista" << 2;
    // Unknown keys inside nested objects are reported with their dotted path.
    QTest::newRow("unknown margin") << QByteArray(
        "{\n  \"pagina\": {\n    \"margini\": {\n      \"sinistro\": 10,\n      \"alto\": 10\n    }\n  }\n}")
                                    << "la chiave «alto» non è prevista in «pagina.margini»" << 5;
    // Columns are numbered from 1 in messages, so the second column appears as [2].
    QTest::newRow("unknown column key") << QByteArray(
        "{ \"dettaglio\": { \"colonne\": [\n  { \"campo\": \"note\", \"larghezza\": 50 },\n"
        "  { \"campo\": \"data\", \"larghezza\": 20, \"colore\": 1 }\n] } }")
                                        << "«colore» non è prevista in «dettaglio.colonne[2]»" << 3;
    QTest::newRow("band is a text") << QByteArray("{\n  \"titolo\": \"Scadenze\"\n}")
                                    << "«titolo» deve essere un oggetto" << 2;
    QTest::newRow("database is a number")
        << QByteArray("{\n  \"archivio\": 5\n}") << "«archivio» deve essere un testo" << 2;
    QTest::newRow("database is empty") << QByteArray("{\n  \"archivio\": \"  \"\n}")
                                       << "«archivio» non può essere vuoto" << 2;
    QTest::newRow("size as text") << QByteArray(
        "{\n  \"piede\": {\n    \"carattere\": { \"dimensione\": \"8\" }\n  }\n}")
                                  << "«piede.carattere.dimensione» deve essere un numero" << 3;
    QTest::newRow("bold as text") << QByteArray(
        "{\n  \"titolo\": {\n    \"carattere\": {\n      \"grassetto\": \"sì\"\n    }\n  }\n}")
                                  << "«titolo.carattere.grassetto» deve essere true oppure false" << 4;
    QTest::newRow("empty font family") << QByteArray(
        "{ \"intestazione\": {\n \"carattere\": { \"famiglia\": \"\" } } }")
                                       << "«intestazione.carattere.famiglia» non può essere vuoto" << 2;
    QTest::newRow("unknown order") << QByteArray("{\n  \"ordine\": \"colore\"\n}")
                                   << "«ordine» vale «colore», ma deve essere uno tra «naturale», «data», «nota»" << 2;
    QTest::newRow("order in capitals") << QByteArray("{\n  \"ordine\": \"Data\"\n}") << "«ordine» vale «Data»" << 2;
    QTest::newRow("unknown paper") << QByteArray("{\n  \"pagina\": { \"formato\": \"A9\" }\n}")
                                   << "«pagina.formato» vale «A9»" << 2;
    QTest::newRow("unknown orientation") << QByteArray("{\n  \"pagina\": {\n  \"orientamento\": \"obliquo\" }\n}")
                                         << "«pagina.orientamento» vale «obliquo»" << 3;
    QTest::newRow("unknown field") << QByteArray("{ \"dettaglio\": { \"colonne\": [\n\n"
                                                 "  { \"campo\": \"luogo\", \"larghezza\": 20 }\n] } }")
                                   << "«dettaglio.colonne[1].campo» vale «luogo»" << 3;
    QTest::newRow("column without width")
        << QByteArray("{ \"dettaglio\": { \"colonne\": [\n  { \"campo\": \"note\" }\n] } }")
        << "manca la chiave «larghezza» nella colonna 1" << 2;
    QTest::newRow("column not an object") << QByteArray("{ \"dettaglio\": { \"colonne\": [\n  \"note\"\n] } }")
                                          << "«dettaglio.colonne[1]» deve essere un oggetto" << 2;
    QTest::newRow("columns not a list") << QByteArray("{ \"dettaglio\": {\n \"colonne\": { \"campo\": \"note\" } } }")
                                        << "«dettaglio.colonne» deve essere un elenco" << 2;
    QTest::newRow("zero columns") << QByteArray("{\n  \"dettaglio\": {\n    \"colonne\": []\n  }\n}")
                                  << "non contiene nessuna colonna" << 3;
    QTest::newRow("zero-width column") << QByteArray(
        "{ \"dettaglio\": { \"colonne\": [\n  { \"campo\": \"note\", \"larghezza\": 0 }\n] } }")
                                       << "«dettaglio.colonne[1].larghezza» vale 0 mm" << 2;
    QTest::newRow("columns wider than the page")
        << QByteArray("{\n  \"dettaglio\": {\n    \"colonne\": [\n      { \"campo\": \"note\", \"larghezza\": 100 },\n"
                      "      { \"campo\": \"data\", \"larghezza\": 100 }\n    ]\n  }\n}")
        << "le colonne sono larghe 200 mm in tutto, ma tra i margini della pagina ci sono solo 180 mm" << 3;
    // 150 + 100 = 250 mm of side margins exceed the 210 mm width of the standard portrait page.
    // The error is reported on the line of the margins.
    QTest::newRow("side margins beyond the page")
        << QByteArray("{\n  \"pagina\": {\n    \"margini\": { \"sinistro\": 150, \"destro\": 100 }\n  }\n}")
        << "i margini sinistro e destro (250 mm in tutto) non lasciano spazio su una pagina larga 210 mm" << 3;
    // Landscape swaps the sides, so the page is 210 mm tall, and 100 + 120 = 220 mm of top and
    // bottom margins do not fit.
    QTest::newRow("upright margins beyond a landscape page")
        << QByteArray("{\n  \"pagina\": {\n    \"orientamento\": \"orizzontale\",\n"
                      "    \"margini\": { \"superiore\": 100, \"inferiore\": 120 }\n  }\n}")
        << "i margini superiore e inferiore (220 mm in tutto) non lasciano spazio su una pagina alta 210 mm" << 4;
    QTest::newRow("negative margin") << QByteArray(
        "{\n  \"pagina\": {\n    \"margini\": {\n      \"inferiore\": -5\n    }\n  }\n}")
                                     << "«pagina.margini.inferiore» vale -5 mm, ma un margine non può essere negativo"
                                     << 4;
    // A margin of 1e308 mm must come out as a margin that leaves no room, reported like any other.
    QTest::newRow("enormous margin") << QByteArray("{ \"pagina\": {\n \"margini\": { \"destro\": 1e308 } } }")
                                     << "non lasciano spazio" << 2;
    QTest::newRow("font size zero")
        << QByteArray("{\n  \"dettaglio\": {\n    \"carattere\": {\n      \"dimensione\": 0\n    }\n  }\n}")
        << "«dettaglio.carattere.dimensione» vale 0, ma la dimensione del carattere deve essere maggiore di 0" << 4;
    QTest::newRow("font size negative") << QByteArray("{ \"titolo\": { \"carattere\":\n { \"dimensione\": -12 } } }")
                                        << "«titolo.carattere.dimensione» vale -12" << 2;
    // 200 is the accepted upper limit (see the accepted rows), so 200.5 fails. The message writes
    // the number with a decimal comma.
    QTest::newRow("font size above 200") << QByteArray("{ \"titolo\": { \"carattere\":\n { \"dimensione\": 200.5 } } }")
                                         << "vale 200,5, ma la dimensione del carattere deve essere maggiore di 0 e al "
                                            "massimo 200 punti"
                                         << 2;
}

// Presets the title so the test can show that a failed parse leaves the target definition
// unchanged. It then checks the fragment, the source path, the line and, when the line is above 0,
// the ", riga N:" marker in the text.
void TestPrintingDefinition::brokenDefinitions()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    QFETCH(int, line);

    ReportDefinition definition;
    definition.title = QStringLiteral("intatto");
    const Error error = parse(text, &definition);
    QVERIFY(error.isError());
    QVERIFY2(error.text().contains(problem), qPrintable(error.text()));
    QVERIFY2(error.text().contains(QDir::toNativeSeparators(kSource)), qPrintable(error.text()));
    QCOMPARE(error.line(), line);
    if (line > 0)
        QVERIFY2(error.text().contains(QStringLiteral(", riga %1:").arg(line)), qPrintable(error.text()));
    QCOMPARE(definition.title, QStringLiteral("intatto"));
}

// Edge cases that must parse: an empty object, a UTF-8 byte order mark, CRLF line ends, and exact
// limits such as size 200 and 180 mm of columns.
void TestPrintingDefinition::acceptedDefinitions_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{ \"ordine\": \"nota\" }");
    QTest::newRow("windows line ends") << QByteArray("{\r\n  \"ordine\": \"naturale\"\r\n}\r\n");
    QTest::newRow("font size 200") << QByteArray("{ \"titolo\": { \"carattere\": { \"dimensione\": 200 } } }");
    QTest::newRow("columns exactly as wide as the page")
        << QByteArray("{ \"dettaglio\": { \"colonne\": [ { \"campo\": \"note\", \"larghezza\": 180 } ] } }");
    // 260 mm of columns are accepted once the page is landscape, although they exceed the 180 mm a
    // portrait page leaves.
    QTest::newRow("wide columns on a landscape page") << QByteArray(
        "{ \"pagina\": { \"orientamento\": \"orizzontale\" }, \"dettaglio\": { \"colonne\": [\n"
        "  { \"campo\": \"note\", \"larghezza\": 200 }, { \"campo\": \"ricorre\", \"larghezza\": 60 } ] } }");
    QTest::newRow("no margins") << QByteArray(
        "{ \"pagina\": { \"margini\": { \"sinistro\": 0, \"destro\": 0, \"superiore\": 0, \"inferiore\": 0 } } }");
    QTest::newRow("empty title and headings")
        << QByteArray("{ \"titolo\": { \"testo\": \"\" }, \"dettaglio\": { \"colonne\": [\n"
                      "  { \"campo\": \"note\", \"intestazione\": \"\", \"larghezza\": 50 } ] } }");
}

void TestPrintingDefinition::acceptedDefinitions()
{
    QFETCH(QByteArray, text);
    const Error error = parse(text);
    QVERIFY2(!error.isError(), qPrintable(error.text()));
}

// The written default text and an empty object must give equal definitions, so every key in the
// default restates a built-in value. A partial object then changes only the title size and the
// left margin; QMarginsF takes left, top, right, bottom.
void TestPrintingDefinition::leftOutKeysKeepTheStandardValues()
{
    ReportDefinition standard;
    Error error = parse(defaultDefinition().toUtf8(), &standard);
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    ReportDefinition fromEmpty;
    error = parse("{}", &fromEmpty);
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    QVERIFY(standard == fromEmpty);

    ReportDefinition partial;
    error = parse(R"({ "titolo": { "carattere": { "dimensione": 20 } },
                      "pagina": { "margini": { "sinistro": 10 } } })",
                  &partial);
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    QCOMPARE(partial.titleFont.pointSize, 20.0);
    QCOMPARE(partial.titleFont.family, standard.titleFont.family);
    QCOMPARE(partial.titleFont.bold, standard.titleFont.bold);
    QCOMPARE(partial.marginsMm,
             QMarginsF(10, standard.marginsMm.top(), standard.marginsMm.right(), standard.marginsMm.bottom()));
    QCOMPARE(partial.title, standard.title);
}

// With no archivio key the database is tivra.db beside the definition. A relative path is resolved
// against the definition's folder and an absolute one is kept. The same definition object is
// reused, so each parse must overwrite the previous path.
void TestPrintingDefinition::databaseIsFoundBesideTheDefinition()
{
    ReportDefinition definition;
    QVERIFY(!parseDefinition("{}", QStringLiteral("/dati/tivra/zizuruv.rpt"), &definition).isError());
    QCOMPARE(definition.databasePath(), QStringLiteral("/dati/tivra/tivra.db"));
    QVERIFY(!parseDefinition(R"({ "archivio": "../altro/libro.db" })", QStringLiteral("/dati/tivra/zizuruv.rpt"),
                             &definition)
                 .isError());
    QCOMPARE(definition.databasePath(), QStringLiteral("/dati/altro/libro.db"));
    QVERIFY(
        !parseDefinition(R"({ "archivio": "/srv/libro.db" })", QStringLiteral("/dati/tivra/zizuruv.rpt"), &definition)
             .isError());
    QCOMPARE(definition.databasePath(), QStringLiteral("/srv/libro.db"));
}

// Each row names a file under the book folder, or an absolute path, together with the text the
// load error must contain.
void TestPrintingDefinition::unreadableFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");

    QTest::newRow("missing file") << "manca.rpt"
                                  << "il file non esiste";
    QTest::newRow("folder") << "cartella.rpt"
                            << "al posto del file c'è una cartella";
    QTest::newRow("too big") << "grande.rpt"
                             << "troppo grande";
    // /dev/zero is a character device that never ends, so the absolute name is used as given.
    QTest::newRow("device") << "/dev/zero"
                            << "al posto del file c'è un dispositivo a caratteri";
    QTest::newRow("pipe, which would block a reader") << "pipe.rpt"
                                                      << "al posto del file c'è una pipe (FIFO)";
    QTest::newRow("link to nothing") << "rotto.rpt"
                                     << "collegamento simbolico a";
}

void TestPrintingDefinition::unreadableFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);

    Book book;
    QVERIFY(QDir(book.folder()).mkdir(QStringLiteral("cartella.rpt")));
    // One brace, kMaxDefinitionBytes spaces and another brace, which is kMaxDefinitionBytes + 2
    // bytes.
    book.writeFile(QStringLiteral("grande.rpt"), "{" + QByteArray(kMaxDefinitionBytes, ' ') + "}");
    QCOMPARE(::mkfifo(QFile::encodeName(QDir(book.folder()).filePath(QStringLiteral("pipe.rpt"))).constData(), 0600),
             0);
    QVERIFY(QFile::link(QDir(book.folder()).filePath(QStringLiteral("manca.db")),
                        QDir(book.folder()).filePath(QStringLiteral("rotto.rpt"))));
    const QString path = QDir::isAbsolutePath(name) ? name : QDir(book.folder()).filePath(name);

    ReportDefinition definition;
    const Error error = loadDefinition(path, &definition);
    QVERIFY2(error.text().contains(problem), qPrintable(error.text()));
    QVERIFY2(error.text().contains(QDir::toNativeSeparators(path)), qPrintable(error.text()));
    QCOMPARE(error.line(), 0);
}

// definitionFile gives zizuruv.rpt in the folder. The first write creates the default text, which
// loads and points at the book's own database. A second write over an existing file, even one that
// does not parse, must succeed without touching it.
void TestPrintingDefinition::defaultDefinitionIsWrittenOnlyWhenMissing()
{
    Book book;
    const QString path = definitionFile(book.folder());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("zizuruv.rpt"));
    QVERIFY(!QFileInfo::exists(path));

    Error error = writeDefaultDefinition(book.folder());
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    QCOMPARE(QString::fromUtf8(fileText(path)), defaultDefinition());
    ReportDefinition definition;
    error = loadDefinition(path, &definition);
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    QCOMPARE(definition.databasePath(), QDir::cleanPath(book.path()));

    // The user's own definition, even a broken one, is never replaced.
    const QByteArray own = "{ \"ordine\": \"nota\", ";
    book.writeFile(QStringLiteral("zizuruv.rpt"), own);
    error = writeDefaultDefinition(book.folder());
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    QCOMPARE(fileText(path), own);
}

void TestPrintingDefinition::defaultDefinitionKeepsWhatStandsInItsPlace_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("folder") << "folder"
                            << "c'è una cartella";
    QTest::newRow("pipe") << "pipe"
                          << "c'è una pipe (FIFO)";
    QTest::newRow("link to nothing") << "link"
                                     << "c'è un collegamento simbolico a";
}

// Puts a folder, a FIFO or a dangling link where the definition belongs. Writing the default must
// fail, name the file and the obstacle, and leave the obstacle as it was. It must also never
// create the link's target, altrove.rpt.
void TestPrintingDefinition::defaultDefinitionKeepsWhatStandsInItsPlace()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    Book book;
    const QString path = definitionFile(book.folder());
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(book.folder()).mkdir(QStringLiteral("zizuruv.rpt")));
    else if (kind == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QDir(book.folder()).filePath(QStringLiteral("altrove.rpt")), path));
    const Error error = writeDefaultDefinition(book.folder());
    QVERIFY(error.isError());
    QVERIFY2(error.text().contains(QStringLiteral("zizuruv.rpt")), qPrintable(error.text()));
    QVERIFY2(error.text().contains(said), qPrintable(error.text()));
    QCOMPARE(QFileInfo(path).isDir(), kind == QLatin1String("folder"));
    QCOMPARE(QFileInfo(path).isSymLink(), kind == QLatin1String("link"));
    QVERIFY(!QFileInfo::exists(QDir(book.folder()).filePath(QStringLiteral("altrove.rpt"))));
}

// A folder that does not exist must give an error and must not be created along the way.
void TestPrintingDefinition::defaultDefinitionReportsAMissingFolder()
{
    Book book;
    const QString folder = QDir(book.folder()).filePath(QStringLiteral("manca"));
    const Error error = writeDefaultDefinition(folder);
    QVERIFY(error.isError());
    QVERIFY2(error.text().startsWith(QStringLiteral("Impossibile creare il modello di stampa")),
             qPrintable(error.text()));
    QVERIFY(!QFileInfo::exists(folder));
}

// Cuts the default definition at every length up to, but not including, its final closing brace,
// so no prefix is complete. Each prefix must be refused. Once a prefix holds more than white
// space, the error must name a line between 1 and the number of lines.
void TestPrintingDefinition::everyTruncationIsRefusedWithALine()
{
    const QByteArray full = defaultDefinition().toUtf8();
    // Lines are the line breaks plus one, so text that ends without a break still counts its last
    // line.
    const int lines = int(full.count('\n')) + 1;
    const qsizetype end = full.lastIndexOf('}');
    for (qsizetype size = 0; size <= end; ++size) {
        const Error error = parse(full.left(size));
        QVERIFY2(error.isError(), qPrintable(QStringLiteral("accepted the first %1 bytes").arg(size)));
        if (size > 0 && !full.left(size).trimmed().isEmpty()) {
            QVERIFY2(error.line() >= 1 && error.line() <= lines,
                     qPrintable(QStringLiteral("%1 bytes: %2").arg(size).arg(error.text())));
        }
    }
}

// Replaces one to four random bytes with random values in each of 3000 copies of the default text.
// A fixed seed makes every run damage the same bytes, so a failing round can be replayed.
void TestPrintingDefinition::damagedBytesNeverCrash()
{
    const QByteArray full = defaultDefinition().toUtf8();
    QRandomGenerator random(20250314);
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = full;
        const int changes = 1 + int(random.bounded(4));
        for (int i = 0; i < changes; ++i)
            damaged[int(random.bounded(int(damaged.size())))] = char(random.bounded(256));
        ReportDefinition definition;
        const Error error = parse(damaged, &definition);
        // Whatever the bytes, the outcome is either a checked definition or a located message.
        if (error.isError())
            QVERIFY(error.text().startsWith(QStringLiteral("Modello di stampa ")));
        else
            QVERIFY(!definition.columns.isEmpty());
    }
}

// QTEST_GUILESS_MAIN builds only a QCoreApplication, since these tests show no widgets.
QTEST_GUILESS_MAIN(TestPrintingDefinition)
#include "test_printing_definition.moc"
