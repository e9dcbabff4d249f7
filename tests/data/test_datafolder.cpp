/*
 * Checks how the data folder is chosen and entered. With no folder given, XDG_DATA_HOME is used
 * only if it is an absolute path, otherwise HOME/.local/share, and the folder DurirOvaru is placed
 * in either. A relative folder is resolved against the current folder, entering it makes it
 * current, and the book file tivra.db lies inside it. Each test restores the environment or
 * current folder straight after the call under test, before any check can end the test early.
 */
#include "data/datafolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace tivra;

class TestDataFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultFolderFollowsTheXdgRule_data();
    void defaultFolderFollowsTheXdgRule();
    void relativeFolderIsTakenFromWhereItWasGiven();
};

void TestDataFolder::defaultFolderFollowsTheXdgRule_data()
{
    QTest::addColumn<QByteArray>("xdg"); // "<tmp>" stands for a temporary folder
    QTest::addColumn<bool>("used");
    QTest::newRow("absolute path is used") << QByteArray("<tmp>/dati") << true;
    QTest::newRow("relative path is ignored") << QByteArray("dati") << false;
    QTest::newRow("path from the current folder is ignored") << QByteArray("./dati") << false;
    QTest::newRow("path from the parent folder is ignored") << QByteArray("../dati") << false;
    QTest::newRow("empty is ignored") << QByteArray("") << false;
}

void TestDataFolder::defaultFolderFollowsTheXdgRule()
{
    QFETCH(QByteArray, xdg);
    QFETCH(bool, used);
    QTemporaryDir home, other;
    // Both variables are saved before being changed and put back before the first check, since a
    // failed check returns at once.
    const QByteArray savedHome = qgetenv("HOME"), savedXdg = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // Only the absolute row holds "<tmp>", which becomes the second temporary folder; the other
    // rows are set as written.
    qputenv("XDG_DATA_HOME", xdg.replace("<tmp>", QFile::encodeName(other.path())));
    const QString folder = defaultDataFolder();
    qputenv("HOME", savedHome);
    qputenv("XDG_DATA_HOME", savedXdg);

    QVERIFY2(QDir::isAbsolutePath(folder), qPrintable(folder));
    // An absolute XDG value gives <other>/dati/DurirOvaru; every ignored value falls back to
    // <home>/.local/share/DurirOvaru.
    QCOMPARE(folder,
             used ? other.path() + QStringLiteral("/dati/DurirOvaru")
                  : home.path() + QStringLiteral("/.local/share/DurirOvaru"));
}

void TestDataFolder::relativeFolderIsTakenFromWhereItWasGiven()
{
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    // If the temporary folder cannot be made current, the test stops here with nothing left to
    // restore.
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString folder = absoluteFolder(QStringLiteral("dati/libro"));
    const Error error = enterDataFolder(QStringLiteral("dati/libro"));
    // Read before the saved folder is restored, since entering the data folder is what changed it.
    const QString entered = QDir::currentPath();
    QDir::setCurrent(saved);

    QVERIFY2(!error.isError(), qPrintable(error.text()));
    QCOMPARE(folder, dir.path() + QStringLiteral("/dati/libro"));
    QCOMPARE(entered, folder);
    QCOMPARE(databaseFile(folder), dir.path() + QStringLiteral("/dati/libro/tivra.db"));
}

QTEST_GUILESS_MAIN(TestDataFolder)
#include "test_datafolder.moc"
