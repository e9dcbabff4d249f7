#include "cli/exportcommand.h"
#include "cli/importcommand.h"
#include "data/deadline.h"
#include "data/filters.h"
#include "data/store.h"

#include <libical/ical.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <ctime>

using namespace tivra;

namespace {

// A book in a temporary folder. Rows can be written through raw SQL too, as
// another program would.
class Book {
public:
    explicit Book(bool create = true)
    {
        m_path = m_dir.filePath(QStringLiteral("tivra.db"));
        if (!create)
            return;
        Store store;
        if (const QSqlError error = store.open(m_path, QStringLiteral("Appunti")); error.isValid())
            qFatal("cannot create the fixture: %s", qPrintable(error.text()));
    }

    QString path() const { return m_path; }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    void add(const QString &note, const QString &date, Recurrence recurrence) const
    {
        addWithKey(note, date, keyFor(recurrence, date));
    }

    void addWithKey(const QString &note, const QString &date, const QString &key) const
    {
        Store store;
        QSqlError error = store.open(m_path, QStringLiteral("Appunti"));
        if (!error.isValid())
            error = store.add(note, date, key);
        QVERIFY2(!error.isValid(), qPrintable(error.text()));
    }

    void sql(const QString &statement) const
    {
        const QString name = QStringLiteral("fixture");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Every row as "note|data|ricorre", in natural order.
    QStringList rows() const
    {
        Store store;
        if (const QSqlError error = store.open(m_path, QStringLiteral("Appunti"), Store::OpenMode::ReadOnly);
            error.isValid())
            return {error.text()};
        QStringList result;
        PagePosition position;
        QList<Deadline> page;
        do {
            page.clear();
            store.fetch(wholeTable(), SortOrder::Natural, &position, 500, &page);
            for (const Deadline &row : page)
                result << row.note + QLatin1Char('|') + row.data + QLatin1Char('|') + row.ricorre;
        } while (!page.isEmpty());
        return result;
    }

    QByteArray fileHash() const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

struct Run {
    int code = -1;
    QString out, err;
};

Run exportBook(const QString &book, const QString &file)
{
    Run run;
    QTextStream out(&run.out), err(&run.err);
    run.code = exportCommand(book, file, out, err);
    return run;
}

Run importFile(const QString &book, const QString &file)
{
    Run run;
    QTextStream out(&run.out), err(&run.err);
    run.code = importCommand(book, file, out, err);
    return run;
}

// The number after a label of the import summary.
int counted(const Run &run, const QString &label)
{
    const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral(": (\\d+)"));
    const auto match = pattern.match(run.out);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// SUMMARY -> UID of every VEVENT of a calendar file, read by libical.
QMap<QString, QString> uidsBySummary(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    icalcomponent *calendar = icalparser_parse_string(file.readAll().constData());
    QMap<QString, QString> uids;
    for (icalcomponent *event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
        uids.insert(QString::fromUtf8(icalcomponent_get_summary(event)),
                    QString::fromUtf8(icalcomponent_get_uid(event)));
    icalcomponent_free(calendar);
    return uids;
}

QString runPython(const QString &script, const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.start(QStringLiteral(PYTHON), QStringList{QStringLiteral(SCRIPTS_DIR "/") + script} + arguments);
    *ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!*ok)
        qWarning("%s failed: %s", qPrintable(script), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestCalendarFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip();
    void uidsFollowTheRow();
    void occurrencesMatchTheDayView();
    void importCases_data();
    void importCases();
    void looseFiles_data();
    void looseFiles();
    void refusedFiles_data();
    void refusedFiles();
    void exportWithoutBookOrTarget();

private:
    QTemporaryDir m_cases;
};

void TestCalendarFiles::initTestCase()
{
    // A UTC time lands on the date it has in Italy.
    qputenv("TZ", "Europe/Rome");
    tzset();
    bool ok = false;
    runPython(QStringLiteral("writecases.py"), {m_cases.path()}, &ok);
    QVERIFY2(ok, "writecases.py needs /usr/bin/python3 with python3-icalendar (scripts/setup.sh installs it)");
}

void TestCalendarFiles::roundTrip()
{
    Book book;
    book.add(QStringLiteral("bollo auto"), QStringLiteral("14/03/2025"), Recurrence::Once);
    book.add(QStringLiteral("affitto, spese; \\ condominio"), QStringLiteral("31/01/2025"), Recurrence::Monthly);
    book.add(QStringLiteral("compleanno di Niccolò \U0001F382"), QStringLiteral("29/02/2024"), Recurrence::Annual);
    book.add(QString(50, QChar(0x00E8)), QStringLiteral("01/01/2000"), Recurrence::Once);
    book.add(QStringLiteral("«virgolette» e \"doppie\""), QStringLiteral("05/11/1999"), Recurrence::Annual);
    book.add(QStringLiteral("bollo auto"), QStringLiteral("14/03/2025"), Recurrence::Once); // a twin

    const QString ics = book.file(QStringLiteral("libro.ics"));
    const Run exported = exportBook(book.path(), ics);
    QCOMPARE(exported.code, 0);
    QCOMPARE(exported.err, QString());

    Book copy;
    const Run imported = importFile(copy.path(), ics);
    QCOMPARE(imported.code, 0);
    QCOMPARE(counted(imported, QStringLiteral("Scadenze importate")), 6);
    QCOMPARE(copy.rows(), book.rows());

    // The copy gives its entries the same UIDs, and neither book takes the
    // file in again.
    const QString again = copy.file(QStringLiteral("copia.ics"));
    QCOMPARE(exportBook(copy.path(), again).code, 0);
    QCOMPARE(uidsBySummary(again), uidsBySummary(ics));
    for (const Book *target : {&copy, &book}) {
        const QStringList before = target->rows();
        const Run twice = importFile(target->path(), ics);
        QCOMPARE(twice.code, 0);
        QCOMPARE(counted(twice, QStringLiteral("Scadenze importate")), 0);
        QCOMPARE(counted(twice, QStringLiteral("Già presenti")), 6);
        QCOMPARE(target->rows(), before);
    }
}

void TestCalendarFiles::uidsFollowTheRow()
{
    Book book;
    book.add(QStringLiteral("uno"), QStringLiteral("01/02/2025"), Recurrence::Once);
    book.add(QStringLiteral("due"), QStringLiteral("02/02/2025"), Recurrence::Monthly);
    book.add(QStringLiteral("tre"), QStringLiteral("03/02/2025"), Recurrence::Annual);
    const QString first = book.file(QStringLiteral("1.ics")), second = book.file(QStringLiteral("2.ics")),
                  third = book.file(QStringLiteral("3.ics"));
    QCOMPARE(exportBook(book.path(), first).code, 0);
    QCOMPARE(exportBook(book.path(), second).code, 0);
    const auto uids = uidsBySummary(first);
    QCOMPARE(uids.size(), 3);
    QCOMPARE(uidsBySummary(second), uids);
    QCOMPARE(QSet<QString>(uids.begin(), uids.end()).size(), 3);

    // Another program replaces the last row with the same content: SQLite
    // gives it the same rowid, and the same content keeps the same UID. A
    // different content under that rowid is a different entry.
    book.sql(QStringLiteral("DELETE FROM Appunti WHERE note='tre'"));
    book.sql(QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES ('tre', '2025-02-03', '03/02')"));
    QCOMPARE(exportBook(book.path(), third).code, 0);
    QCOMPARE(uidsBySummary(third), uids);
    book.sql(QStringLiteral("DELETE FROM Appunti WHERE note='tre'"));
    book.sql(QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES ('quattro', '2025-02-03', '03/02')"));
    QCOMPARE(exportBook(book.path(), third).code, 0);
    const auto replaced = uidsBySummary(third);
    QCOMPARE(replaced.value(QStringLiteral("uno")), uids.value(QStringLiteral("uno")));
    QCOMPARE(replaced.value(QStringLiteral("due")), uids.value(QStringLiteral("due")));
    QVERIFY(!replaced.value(QStringLiteral("quattro")).isEmpty());
    QVERIFY(replaced.value(QStringLiteral("quattro")) != uids.value(QStringLiteral("tre")));

    // An imported entry keeps the file's UID, and loses it to nobody when its
    // row is replaced.
    Book other;
    QCOMPARE(importFile(other.path(), first).code, 0);
    other.sql(QStringLiteral("DELETE FROM Appunti WHERE note='tre'"));
    other.sql(QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES ('cinque', '2025-02-03', '03/02')"));
    QCOMPARE(exportBook(other.path(), second).code, 0);
    const auto otherUids = uidsBySummary(second);
    QCOMPARE(otherUids.value(QStringLiteral("uno")), uids.value(QStringLiteral("uno")));
    QVERIFY(otherUids.value(QStringLiteral("cinque")) != uids.value(QStringLiteral("tre")));

    // Deleted and imported again, an entry comes back under its old UID.
    other.sql(QStringLiteral("DELETE FROM Appunti WHERE note='uno'"));
    const Run back = importFile(other.path(), first);
    QCOMPARE(counted(back, QStringLiteral("Scadenze importate")), 2); // uno, and tre whose row was replaced
    QCOMPARE(counted(back, QStringLiteral("Già presenti")), 1);
    QCOMPARE(exportBook(other.path(), second).code, 0);
    const auto backUids = uidsBySummary(second);
    QCOMPARE(backUids.value(QStringLiteral("uno")), uids.value(QStringLiteral("uno")));
    QCOMPARE(backUids.value(QStringLiteral("tre")), uids.value(QStringLiteral("tre")));
    QCOMPARE(QSet<QString>(backUids.begin(), backUids.end()).size(), backUids.size());
}

// For every day of nine years, the exported calendar as an independent
// expander reads it has exactly the entries the day view lists on that day,
// counted from each entry's stored date.
void TestCalendarFiles::occurrencesMatchTheDayView()
{
    Book book;
    int made = 0;
    const auto note = [&made] { return QStringLiteral("e%1").arg(++made); };
    const QList<QDate> starts = {QDate(2023, 1, 31), QDate(2023, 2, 28),  QDate(2024, 2, 29), QDate(2024, 3, 1),
                                 QDate(2025, 4, 30), QDate(2026, 12, 31), QDate(2020, 6, 15)};
    for (const QDate &start : starts) {
        for (const Recurrence recurrence : {Recurrence::Once, Recurrence::Monthly, Recurrence::Annual})
            book.add(note(), dateText(start), recurrence);
    }
    // Keys whose stored date disagrees, as another program may leave them.
    for (const QString &key : {QStringLiteral("31"), QStringLiteral("30"), QStringLiteral("29"), QStringLiteral("01")})
        book.addWithKey(note(), QStringLiteral("10/02/2025"), key);
    for (const QString &key : {QStringLiteral("29/02"), QStringLiteral("31/12"), QStringLiteral("01/03")})
        book.addWithKey(note(), QStringLiteral("15/06/2025"), key);
    book.addWithKey(note(), QStringLiteral("01/01/2024"), QStringLiteral("20/05/2027"));

    const QString ics = book.file(QStringLiteral("libro.ics"));
    QCOMPARE(exportBook(book.path(), ics).code, 0);
    const QDate first(2023, 1, 1), last(2031, 12, 31);
    bool ok = false;
    const QString expanded = runPython(QStringLiteral("expand.py"), {ics, isoDate(first), isoDate(last)}, &ok);
    QVERIFY2(ok, "expand.py needs /usr/bin/python3 with python3-recurring-ical-events (scripts/setup.sh installs it)");
    QSet<QString> calendar;
    for (const QString &line : expanded.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        calendar.insert(line);

    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti"), Store::OpenMode::ReadOnly).isValid());
    QSet<QString> dayView;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const QString text = dateText(day);
        PagePosition position;
        QList<Deadline> rows;
        QVERIFY(
            !store.fetch(dayFilter(text, monthlyKey(text), annualKey(text)), SortOrder::Natural, &position, 1000, &rows)
                 .isValid());
        for (const Deadline &row : rows) {
            if (fromIsoDate(row.data) <= day)
                dayView.insert(row.note + QLatin1Char('\t') + isoDate(day));
        }
    }
    QVERIFY2(dayView.size() > 500, qPrintable(QString::number(dayView.size())));
    QStringList missing = (dayView - calendar).values(), extra = (calendar - dayView).values();
    missing.sort();
    extra.sort();
    QCOMPARE(missing.mid(0, 10), QStringList());
    QCOMPARE(extra.mid(0, 10), QStringList());
}

void TestCalendarFiles::importCases_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("cut");
    QTest::addColumn<int>("present");

    const auto row = [](const char *name, const QStringList &entries, int skipped = 0, int cut = 0, int present = 0) {
        QTest::newRow(name) << QString::fromLatin1(name) << entries << skipped << cut << present;
    };
    row("all-day", {"bollo auto|2025-03-14|14/03/2025"});
    row("timed-floating", {"dentista|2025-03-14|14/03/2025"});
    row("timed-tzid-known", {"chiamata New York|2025-03-14|14/03/2025"});
    row("timed-tzid-vtimezone", {"chiamata lontana|2025-03-14|14/03/2025"});
    row("timed-utc-late", {"volo|2025-03-15|15/03/2025"});
    row("todo-due-date", {"dichiarazione|2025-06-30|30/06/2025"});
    row("todo-due-time", {"consegna|2025-06-30|30/06/2025"});
    row("monthly-by-31", {"affitto|2025-01-31|31"});
    row("monthly-plain", {"rata|2025-01-15|15"});
    row("monthly-interval-1", {"rata|2025-01-15|15"});
    row("yearly-29-02", {"bisestile|2024-02-29|29/02"});
    row("yearly-plain", {"compleanno|1990-07-04|04/07"});
    row("yearly-by-day-only", {"ogni mese il 5|2025-01-05|05"});
    row("summary-too-long", {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx fine|2025-03-14|14/03/2025"}, 0, 1);
    row("summary-emoji-at-the-cut", {QString(49, QLatin1Char('y')) + "|2025-03-14|14/03/2025"}, 0, 1);
    row("summary-escaped", {"bollo, auto; casa \\ box seconda riga|2025-03-14|14/03/2025"});
    row("same-uid-twice", {"primo|2025-03-14|14/03/2025"}, 0, 0, 1);
    row("without-uid", {"senza uid|2025-03-14|14/03/2025"});
    row("mixed", {"uno|2025-03-14|14/03/2025", "tre|2025-03-15|15/03"}, 2);
    for (const char *skipped :
         {"todo-without-due", "weekly", "daily", "monthly-every-2", "monthly-count", "yearly-until",
          "monthly-second-tuesday", "monthly-last-day", "monthly-two-days", "yearly-30-02", "with-exdate", "with-rdate",
          "moved-occurrence", "journal", "cancelled", "without-summary", "without-dtstart"})
        row(skipped, {}, 1);
}

void TestCalendarFiles::importCases()
{
    QFETCH(QString, name);
    QFETCH(QStringList, entries);
    QFETCH(int, skipped);
    QFETCH(int, cut);
    QFETCH(int, present);

    Book book;
    const QString file = m_cases.filePath(name + QStringLiteral(".ics"));
    const Run run = importFile(book.path(), file);
    QCOMPARE(run.code, 0);
    QCOMPARE(book.rows(), entries);
    QCOMPARE(counted(run, QStringLiteral("Scadenze importate")), entries.size());
    QCOMPARE(counted(run, QStringLiteral("Componenti scartati")), skipped);
    QCOMPARE(counted(run, QStringLiteral("Testi accorciati")), cut);
    QCOMPARE(counted(run, QStringLiteral("Già presenti")), present);
    // Each skipped component and cut summary is listed with its line.
    QCOMPARE(run.err.count(QStringLiteral("scartato, ")), skipped);
    QCOMPARE(run.err.count(QStringLiteral("testo accorciato")), cut);

    const Run again = importFile(book.path(), file);
    QCOMPARE(again.code, 0);
    QCOMPARE(counted(again, QStringLiteral("Scadenze importate")), 0);
    QCOMPARE(book.rows(), entries);
}

// Files as other programs write them, byte for byte: what is not read here
// is left out, what is read and broken skips its component.
void TestCalendarFiles::looseFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("skipped");

    const QByteArray event = "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;VALUE=DATE:20250314\r\nSUMMARY:uno\r\nEND:VEVENT\r\n";
    const auto calendar
        = [](const QByteArray &body) { return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + body + "END:VCALENDAR\r\n"; };
    const QStringList one = {QStringLiteral("uno|2025-03-14|14/03/2025")};

    QTest::newRow("lower-case names and bare line feeds")
        << QByteArray("begin:vcalendar\nversion:2.0\nbegin:vevent\nuid:a\ndtstart;value=date:20250314\nsummary:uno\n"
                      "end:vevent\nend:vcalendar\n")
        << one << 0;
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + calendar(event) << one << 0;
    QTest::newRow("summary folded over three lines")
        << calendar("BEGIN:VEVENT\r\nUID:a\r\nDTSTART;VALUE=DATE:20250314\r\nSUMMARY:u\r\n n\r\n\to\r\nEND:VEVENT\r\n")
        << one << 0;
    QTest::newRow("property of unknown name left out")
        << calendar(QByteArray(event).replace("SUMMARY", "FOO-BAR:baz\r\nSUMMARY")) << one << 0;
    QTest::newRow("alarm inside the event")
        << calendar(QByteArray(event).replace("END:VEVENT",
                                              "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\n"
                                              "END:VALARM\r\nEND:VEVENT"))
        << one << 0;
    QTest::newRow("unreadable DTSTART skipped")
        << calendar(event + QByteArray(event).replace("UID:a", "UID:b").replace(";VALUE=DATE:20250314", ":2025031"))
        << one << 1;
    QTest::newRow("unreadable RRULE skipped, not imported once-only") << calendar(
        event + QByteArray(event).replace("UID:a", "UID:b").replace("SUMMARY", "RRULE:FREQ=MONTHLY;FOO=1\r\nSUMMARY"))
                                                                      << one << 1;
    QTest::newRow("component of another program skipped")
        << calendar("BEGIN:X-MIO\r\nX-A:1\r\nEND:X-MIO\r\n" + event) << one << 1;
    QTest::newRow("two calendars in one file")
        << calendar(event) + calendar(QByteArray(event).replace("UID:a", "UID:b")) << one + one << 0;
}

void TestCalendarFiles::looseFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, entries);
    QFETCH(int, skipped);

    Book book;
    const QString path = book.file(QStringLiteral("file.ics"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    const Run run = importFile(book.path(), path);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(book.rows(), entries);
    QCOMPARE(counted(run, QStringLiteral("Componenti scartati")), skipped);
}

void TestCalendarFiles::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    QByteArray random(4096, '\0');
    quint32 state = 20250314;
    for (char &byte : random) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    const QByteArray event = "BEGIN:VEVENT\r\nUID:x\r\nDTSTART;VALUE=DATE:20250314\r\nSUMMARY:uno\r\nEND:VEVENT\r\n";
    QByteArray many = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; i < 200; ++i)
        many += QByteArray(event).replace("UID:x", "UID:x" + QByteArray::number(i));
    many += "END:VCALENDAR\r\n";

    QTest::newRow("random bytes") << random << "non è un calendario";
    QTest::newRow("vCard") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Mario Rossi\r\nEND:VCARD\r\n") << "vCard";
    QTest::newRow("empty file") << QByteArray() << "vuoto";
    QTest::newRow("truncated after many whole events") << many.left(many.size() * 7 / 10) << "incompleto";
    QTest::newRow("calendar never closed") << many.chopped(15) << "incompleto";
    QTest::newRow("END that closes another component")
        << QByteArray("BEGIN:VCALENDAR\r\n" + event + "BEGIN:VTODO\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n") << "chiude";
    QTest::newRow("text after the calendar") << many + "garbage\r\n"
                                             << "estranei";
    QTest::newRow("bytes that are not UTF-8 in an event")
        << QByteArray(many).replace("SUMMARY:uno\r\nEND:VEVENT\r\nEND:VCALENDAR",
                                    "SUMMARY:\xff\xfe\r\nEND:VEVENT\r\n"
                                    "END:VCALENDAR")
        << "UTF-8";
    QTest::newRow("a zero byte") << QByteArray(many).replace("SUMMARY:uno", QByteArray("SUMMARY:u\0o", 11)) << "UTF-8";
}

void TestCalendarFiles::refusedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    Book book;
    book.add(QStringLiteral("già presente"), QStringLiteral("01/01/2025"), Recurrence::Once);
    const QByteArray before = book.fileHash();
    const QString path = book.file(QStringLiteral("file.ics"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const Run run = importFile(book.path(), path);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("Nessuna scadenza importata")), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    QCOMPARE(book.fileHash(), before);
    QVERIFY(!QFile::exists(book.path() + QStringLiteral("-journal")));
}

void TestCalendarFiles::exportWithoutBookOrTarget()
{
    // A missing book is an empty calendar, and stays missing.
    Book missing(false);
    const Run empty = exportBook(missing.path(), QStringLiteral("-"));
    QCOMPARE(empty.code, 0);
    QVERIFY(empty.out.startsWith(QStringLiteral("BEGIN:VCALENDAR\r\n")));
    QVERIFY(empty.out.endsWith(QStringLiteral("END:VCALENDAR\r\n")));
    QVERIFY(!empty.out.contains(QStringLiteral("VEVENT")));
    QVERIFY(!QFile::exists(missing.path()));

    // Importing into it is refused and makes no book either.
    const Run into = importFile(missing.path(), m_cases.filePath(QStringLiteral("all-day.ics")));
    QCOMPARE(into.code, 1);
    QVERIFY(into.err.contains(QStringLiteral("non esiste")));
    QVERIFY(!QFile::exists(missing.path()));

    // A malformed key is exported once on its date and listed.
    Book book;
    book.addWithKey(QStringLiteral("chiave rotta"), QStringLiteral("14/03/2025"), QStringLiteral("3x"));
    const Run listed = exportBook(book.path(), QStringLiteral("-"));
    QCOMPARE(listed.code, 0);
    QVERIFY(listed.out.contains(QStringLiteral("DTSTART;VALUE=DATE:20250314")));
    QVERIFY(!listed.out.contains(QStringLiteral("RRULE")));
    QVERIFY2(listed.err.contains(QStringLiteral("chiave rotta")) && listed.err.contains(QStringLiteral("«3x»")),
             qPrintable(listed.err));

    // The book itself as the target, by any name: refused, the book intact.
    const QByteArray before = book.fileHash();
    const QString sameBook = book.file(QStringLiteral("stesso.db"));
    QVERIFY(QFile::link(book.path(), sameBook));
    for (const QString &name : {book.path(), sameBook}) {
        const Run itself = exportBook(book.path(), name);
        QCOMPARE(itself.code, 1);
        QVERIFY2(itself.err.contains(QStringLiteral("l'archivio stesso")), qPrintable(itself.err));
        QCOMPARE(book.fileHash(), before);
    }

    // A target in a folder that does not exist: a message, nothing created.
    const QString nowhere = book.file(QStringLiteral("manca/libro.ics"));
    const Run failed = exportBook(book.path(), nowhere);
    QCOMPARE(failed.code, 1);
    QVERIFY2(failed.err.contains(QStringLiteral("Impossibile scrivere")), qPrintable(failed.err));
    QVERIFY(!QFileInfo::exists(book.file(QStringLiteral("manca"))));
}

QTEST_GUILESS_MAIN(TestCalendarFiles)
#include "test_calendar_files.moc"
