#include "controls.h"
#include "harness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>

#include <optional>

// A book that cannot be written, even by root: the file or its folder is made
// immutable. Tivra shows what it can and says why it cannot save.
class TestReadOnly : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readOnlyBook_data();
    void readOnlyBook();
};

namespace {

bool chattr(const QString &flag, const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("chattr"), {flag, path});
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Makes a path immutable for as long as it lives.
class Immutable {
public:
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
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

} // namespace

void TestReadOnly::readOnlyBook_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("opens");
    QTest::newRow("read-only file") << "file" << true;
    QTest::newRow("file made read-only while the window is open") << "file later" << true;
    QTest::newRow("read-only folder") << "folder" << true;
    QTest::newRow("read-only folder without a book") << "empty folder" << false;
}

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
    // The report layout is written at the first start; here it is already there.
    QFile layout(QDir(folder).filePath(QStringLiteral("zizuruv.rpt")));
    QVERIFY(layout.open(QIODevice::WriteOnly));
    layout.write("{}\n");
    layout.close();
    const QByteArray before = digest(harness.bookPath());

    const bool later = what == QLatin1String("file later");
    std::optional<Immutable> locked;
    const auto lock = [&] {
        locked.emplace(what.startsWith(QLatin1String("file")) ? harness.bookPath() : folder);
        return locked->done();
    };
    if (!later && !lock())
        QSKIP("chattr +i is not available here");
    harness.open();
    if (later && !lock())
        QSKIP("chattr +i is not available here");
    QCOMPARE(harness.loaded, opens);
    if (!opens) {
        QCOMPARE(harness.errors.size(), 1);
        QVERIFY2(harness.errors.first().contains(QDir::toNativeSeparators(harness.bookPath())),
                 qPrintable(harness.errors.first()));
        QVERIFY(!QFileInfo::exists(harness.bookPath()));
        return;
    }
    QVERIFY(harness.errors.isEmpty());
    QCOMPARE(harness.control<QTableView>(Controls::Grid)->model()->rowCount(), 1);

    harness.click(Controls::Insert);
    auto *note = harness.control<QLineEdit>(Controls::NoteBox);
    note->setFocus();
    QTest::keyClicks(note, QStringLiteral("da non perdere"));
    harness.click(Controls::SaveButton);
    QCOMPARE(harness.errors.size(), 1);
    QVERIFY2(harness.errors.first().contains(QStringLiteral("non è stata salvata")),
             qPrintable(harness.errors.first()));
    const QString reason = harness.errors.first();
    QVERIFY2(reason.contains(QStringLiteral("sola lettura")) || reason.contains(QStringLiteral("impossibile aprire"))
                 || reason.contains(QStringLiteral("errore di lettura o scrittura")),
             qPrintable(reason));
    QCOMPARE(note->text(), QStringLiteral("da non perdere"));
    if (later) {
        // Writable again: the interrupted write is rolled back and the note kept in the box is saved.
        locked.reset();
        harness.click(Controls::SaveButton);
        QCOMPARE(harness.errors.size(), 1);
        QCOMPARE(harness.rows(), (QStringList{"bollo|19/06/2001|19", "da non perdere|19/06/2001|19/06/2001"}));
        return;
    }
    harness.click(Controls::CloseButton);
    QVERIFY2(harness.isWide(), qPrintable(harness.errors.join(QLatin1Char('|'))));
    QCOMPARE(digest(harness.bookPath()), before);
}

QTEST_MAIN(TestReadOnly)
#include "test_readonly.moc"
