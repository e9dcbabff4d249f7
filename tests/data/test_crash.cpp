#include "data/store.h"

#include "data/error.h"
#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Kills a program that is saving entries, again and again at random moments,
// and checks that the book survives whole with every acknowledged entry.
class TestCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedWhileSavingLosesNothing();
    void twoProgramsSavingAtOnce();
};

namespace {

// Every note stored, each of which must be stored once.
QSet<QString> storedOnce(const QString &book)
{
    QSet<QString> stored;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(book);
        if (!db.open())
            return stored;
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA integrity_check")) || !query.next()
            || query.value(0).toString() != QLatin1String("ok"))
            qFatal("the book is damaged");
        query.exec(QStringLiteral("SELECT note, count(*) FROM Appunti GROUP BY note"));
        while (query.next()) {
            if (query.value(1).toInt() != 1)
                qFatal("%s is stored twice", qPrintable(query.value(0).toString()));
            stored.insert(query.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return stored;
}

} // namespace

void TestCrash::killedWhileSavingLosesNothing()
{
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("tivra.db"));
    QRandomGenerator random(20011219);
    QList<long> acknowledged;
    long next = 0;
    const int kills = 150;
    for (int round = 0; round < kills; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(CRASH_WRITER), {book, QString::number(next)});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        const int wanted = random.bounded(1, 25);
        QByteArray output;
        while (output.count('\n') < wanted && writer.state() == QProcess::Running) {
            writer.waitForReadyRead(10000);
            output += writer.readAllStandardOutput();
        }
        writer.kill();
        writer.waitForFinished();
        output += writer.readAllStandardOutput();
        QVERIFY2(writer.exitStatus() == QProcess::CrashExit, writer.readAllStandardError().constData());
        for (const QByteArray &line : output.split('\n')) {
            if (!line.isEmpty())
                acknowledged << line.toLong();
        }
        next += 100000;
    }
    QVERIFY(acknowledged.size() >= kills);

    const QSet<QString> stored = storedOnce(book);
    for (long i : acknowledged)
        QVERIFY2(stored.contains(QStringLiteral("voce %1").arg(i)), qPrintable(QString::number(i)));
    qInfo("%d kills, %lld saves acknowledged, %lld entries stored, 0 lost", kills, qint64(acknowledged.size()),
          qint64(stored.size()));
}

void TestCrash::twoProgramsSavingAtOnce()
{
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("tivra.db"));
    // Neither finds the book: both make it at the same moment, and one of them keeps it.
    QProcess first, second;
    // A person saves at most a few entries a second; 5 ms apart is far faster.
    first.start(QStringLiteral(CRASH_WRITER), {book, QStringLiteral("0"), QStringLiteral("5")});
    second.start(QStringLiteral(CRASH_WRITER), {book, QStringLiteral("500000"), QStringLiteral("5")});
    QVERIFY(first.waitForStarted() && second.waitForStarted());
    // Both save until each has had 50 saves acknowledged; bounded, so that a
    // writer that stops answering fails the test instead of hanging it.
    QByteArray firstOut, secondOut;
    const QDeadlineTimer bound(120000);
    while ((firstOut.count('\n') < 50 || secondOut.count('\n') < 50) && first.state() == QProcess::Running
           && second.state() == QProcess::Running && !bound.hasExpired()) {
        first.waitForReadyRead(20);
        second.waitForReadyRead(20);
        firstOut += first.readAllStandardOutput();
        secondOut += second.readAllStandardOutput();
    }
    first.kill();
    second.kill();
    first.waitForFinished();
    second.waitForFinished();
    firstOut += first.readAllStandardOutput();
    secondOut += second.readAllStandardOutput();
    QVERIFY2(first.exitStatus() == QProcess::CrashExit, first.readAllStandardError().constData());
    QVERIFY2(second.exitStatus() == QProcess::CrashExit, second.readAllStandardError().constData());
    QVERIFY(firstOut.count('\n') >= 50 && secondOut.count('\n') >= 50);

    const QSet<QString> stored = storedOnce(book);
    for (const QByteArray &line : (firstOut + secondOut).split('\n')) {
        if (!line.isEmpty())
            QVERIFY2(stored.contains(QStringLiteral("voce %1").arg(line.toLong())), line.constData());
    }
}

QTEST_GUILESS_MAIN(TestCrash)
#include "test_crash.moc"
