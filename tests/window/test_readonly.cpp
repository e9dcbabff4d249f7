/*
 * Checks how the window behaves when the book, or the folder holding it, is made immutable with
 * chattr. `Immutable` sets the flag for as long as the object lives, and each test skips itself
 * when the flag cannot be set. `digest` hashes the book before and after, to show that nothing was
 * written. The tests cover a book that is read-only at open, one locked while a note is being
 * saved, and one locked and unlocked while the window polls for changes.
 */
#include "controls.h"
#include "harness.h"
#include "printing/previewwindow.h"
#include "printing/reportcomponent.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>

#include <optional>

// A book that cannot be written, even by root: the file or its folder is made
// immutable. Tivra says so, shows and prints what it can, and writes nothing.
class TestReadOnly : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readOnlyBook_data();
    void readOnlyBook();
    void bookLockedWhileTheWindowIsOpen();
    void readOnlyIsNoticedWhileOpen();
};

namespace {

bool chattr(const QString &flag, const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("chattr"), {flag, path});
    // Returns true only when chattr started, exited normally and returned 0; if the program cannot
    // be started, waitForFinished returns false.
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Makes a path immutable for as long as it lives.
class Immutable {
public:
    // The flag is applied in the constructor, and the destructor removes it only if it was set, so
    // a failed chattr never tries to undo anything.
    explicit Immutable(QString path)
        : m_path(std::move(path))
        , m_done(chattr(QStringLiteral("+i"), m_path))
    {
    }
    ~Immutable()
    {
        if (m_done)
            chattr(QStringLiteral("-i"), m_path);
    }
    bool done() const { return m_done; }

private:
    QString m_path;
    bool m_done;
};

QByteArray digest(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened hashes to an empty QByteArray; comparing two such results would
    // still be equal.
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

} // namespace

void TestReadOnly::readOnlyBook_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("opens");
    QTest::newRow("read-only file") << "file" << true;
    QTest::newRow("read-only folder") << "folder" << true;
    QTest::newRow("read-only folder without a print definition") << "folder without definition" << true;
    // In the last row the book is removed and the folder locked, so there is nothing to open and
    // nothing can be created.
    QTest::newRow("read-only folder without a book") << "empty folder" << false;
}

// Opened read-only, the window says so before anything else, turns off what
// writes, and still shows and prints.
void TestReadOnly::readOnlyBook()
{
    QFETCH(QString, what);
    QFETCH(bool, opens);
    Harness harness;
    const QString folder = QFileInfo(harness.bookPath()).path();
    if (what == QLatin1String("empty folder"))
        QVERIFY(QFile::remove(harness.bookPath()));
    else
        harness.add(QStringLiteral("bollo"), QStringLiteral("19/06/2001"), QStringLiteral("19"));
    const bool definition = what != QLatin1String("folder without definition");
    if (definition) {
        // The report layout is written at the first start; here it is already there.
        QFile layout(QDir(folder).filePath(QStringLiteral("zizuruv.rpt")));
        QVERIFY(layout.open(QIODevice::WriteOnly));
        layout.write("{}\n");
        layout.close();
    }
    // The hash is taken before the lock is applied, so the final comparison shows the locked
    // book's bytes were never changed.
    const QByteArray before = digest(harness.bookPath());

    // Only the "file" row locks the book itself; the other rows lock its folder, which blocks
    // creating or renaming files beside it.
    Immutable locked(what == QLatin1String("file") ? harness.bookPath() : folder);
    if (!locked.done())
        QSKIP("chattr +i is not available here");
    harness.open();
    QCOMPARE(harness.loaded, opens);
    // Exactly one error is expected, and it names the book path in native separators, before any
    // further check.
    QCOMPARE(harness.errors.size(), 1);
    QVERIFY2(harness.errors.first().contains(QDir::toNativeSeparators(harness.bookPath())),
             qPrintable(harness.errors.first()));
    if (!opens) {
        QVERIFY(!QFileInfo::exists(harness.bookPath()));
        return;
    }
    QVERIFY2(harness.errors.first().contains(QStringLiteral("è in sola lettura")), qPrintable(harness.errors.first()));
    QVERIFY(harness.window()->isReadOnly());
    auto *grid = harness.control<QTableView>(Controls::Grid);
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (const char *name : {Controls::Insert, Controls::Delete})
        QVERIFY2(!harness.control(name)->isEnabled(), name);
    for (const char *name : {Controls::Today, Controls::Print, Controls::Upcoming, Controls::Exit})
        QVERIFY2(harness.control(name)->isEnabled(), name);
    // With the window read-only, clicking Insert must leave the entry panel hidden.
    harness.click(Controls::Insert);
    QVERIFY(!harness.control(Controls::EntryPanel)->isVisible());

    if (!definition) {
        // Printing falls back to the definition Tivra knows.
        QTemporaryDir out;
        QString pdf = out.filePath(QStringLiteral("stampa.pdf"));
        tivra::ReportComponent::Dialogs dialogs;
        dialogs.pdfFile = [pdf](QWidget *) { return pdf; };
        harness.window()->report()->setDialogs(dialogs);
        harness.window()->report()->setPreviewHook([](tivra::PreviewWindow &preview) {
            preview.findChild<QPushButton *>(QStringLiteral("esportaPdf"))->click();
        });
        harness.click(Controls::Print);
        // Printing with the built-in definition adds no error, produces a non-empty PDF and writes
        // no definition file into the locked folder.
        QCOMPARE(harness.errors.size(), 1);
        QVERIFY(QFileInfo(pdf).size() > 0);
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("zizuruv.rpt"))));
    }
    QCOMPARE(harness.errors.size(), 1);
    QCOMPARE(digest(harness.bookPath()), before);
}

// Made read-only while the window is open: a save then fails and keeps the
// note in its box; writable again, the same note is saved.
void TestReadOnly::bookLockedWhileTheWindowIsOpen()
{
    Harness harness;
    harness.add(QStringLiteral("bollo"), QStringLiteral("19/06/2001"), QStringLiteral("19"));
    // An hour-long check interval keeps the periodic check from noticing the lock, so the save
    // attempt is what runs into it.
    harness.changeCheckMilliseconds = 3600 * 1000;
    harness.open();
    QVERIFY(harness.errors.isEmpty());
    harness.click(Controls::Insert);
    auto *note = harness.control<QLineEdit>(Controls::NoteBox);
    note->setFocus();
    QTest::keyClicks(note, QStringLiteral("da non perdere"));
    // std::optional lets the lock be released partway through the test with reset(), which runs
    // the destructor and removes the flag.
    std::optional<Immutable> locked;
    locked.emplace(harness.bookPath());
    if (!locked->done())
        QSKIP("chattr +i is not available here");
    harness.click(Controls::SaveButton);
    QCOMPARE(harness.errors.size(), 1);
    const QString reason = harness.errors.first();
    QVERIFY2(reason.contains(QStringLiteral("non è stata salvata")), qPrintable(reason));
    // Any one of three messages is accepted, since the failing step may be the read-only check,
    // the open, or the write itself.
    QVERIFY2(reason.contains(QStringLiteral("sola lettura")) || reason.contains(QStringLiteral("impossibile aprire"))
                 || reason.contains(QStringLiteral("errore di lettura o scrittura")),
             qPrintable(reason));
    QCOMPARE(note->text(), QStringLiteral("da non perdere"));
    // Writable again: the interrupted write is rolled back and the note kept in the box is saved.
    locked.reset();
    harness.click(Controls::SaveButton);
    QCOMPARE(harness.errors.size(), 1);
    // The second save adds no new error, and the note typed before the failure is stored as a
    // single-occurrence entry on 19/06/2001.
    QCOMPARE(harness.rows(), (QStringList{"bollo|19/06/2001|19", "da non perdere|19/06/2001|19/06/2001"}));
}

// The window notices by itself when the book turns read-only and back.
void TestReadOnly::readOnlyIsNoticedWhileOpen()
{
    Harness harness;
    harness.add(QStringLiteral("bollo"), QStringLiteral("19/06/2001"), QStringLiteral("19"));
    // A 50 ms check interval lets the window notice the change well within QTRY_VERIFY's default
    // wait.
    harness.changeCheckMilliseconds = 50;
    harness.open();
    QVERIFY(harness.errors.isEmpty());
    QVERIFY(harness.control(Controls::Insert)->isEnabled());
    {
        Immutable locked(harness.bookPath());
        if (!locked.done())
            QSKIP("chattr +i is not available here");
        // QTRY_VERIFY keeps processing events until Insert is disabled or the wait times out.
        QTRY_VERIFY(!harness.control(Controls::Insert)->isEnabled());
        QVERIFY(!harness.control(Controls::Delete)->isEnabled());
        QCOMPARE(harness.errors.size(), 1);
        QVERIFY2(harness.errors.first().contains(QStringLiteral("è in sola lettura")),
                 qPrintable(harness.errors.first()));
    }
    // Leaving the block removes the flag; the window must enable Insert and Delete again without
    // adding a second error.
    QTRY_VERIFY(harness.control(Controls::Insert)->isEnabled());
    QVERIFY(harness.control(Controls::Delete)->isEnabled());
    QCOMPARE(harness.errors.size(), 1);
}

QTEST_MAIN(TestReadOnly)
#include "test_readonly.moc"
