#include "data/store.h"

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
};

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

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(book);
    QVERIFY(db.open());
    {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("ok"));
        QVERIFY(query.exec(QStringLiteral("SELECT note, count(*) FROM Appunti GROUP BY note")));
        QSet<QString> stored;
        while (query.next()) {
            QCOMPARE(query.value(1).toInt(), 1);
            stored.insert(query.value(0).toString());
        }
        for (long i : acknowledged)
            QVERIFY2(stored.contains(QStringLiteral("voce %1").arg(i)), qPrintable(QString::number(i)));
        qInfo("%d kills, %lld saves acknowledged, %lld entries stored, 0 lost", kills, qint64(acknowledged.size()),
              qint64(stored.size()));
    }
    db.close();
}

QTEST_GUILESS_MAIN(TestCrash)
#include "test_crash.moc"
