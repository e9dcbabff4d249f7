/*
 * Data-driven Qt tests for the mapping between book rows and calendar events. placementOf turns a
 * stored date and a key into a recurrence and a first date, or refuses with a reason. cutToLength
 * trims notes to kMaxNoteLength, and eventFromPlacement builds a libical event whose serialized
 * lines are checked octet by octet. entryFromComponent turns a parsed VEVENT's rule into a key or
 * a refusal, and shiftedKey moves a key by whole days. Each slot reads its cases from the matching
 * _data function through QFETCH, so a column added to one must be fetched, with the same name and
 * type, in the other.
 */
#include "calendar/eventmapping.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QTest>

using namespace tivra;

// Registers Recurrence with Qt's meta-type system so it can be a QTest column and come back out
// through QFETCH.
Q_DECLARE_METATYPE(tivra::Recurrence)

class TestCalendarMapping : public QObject {
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void unplaceable_data();
    void unplaceable();
    void cut_data();
    void cut();
    void folding_data();
    void folding();
    void rules_data();
    void rules();
    void shifted_data();
    void shifted();
};

void TestCalendarMapping::placement_data()
{
    // Columns hold the ISO date stored in the row (empty for none), the key, the expected
    // recurrence and first date, and whether a warning must be set.
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Recurrence>("recurrence");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<bool>("warned");

    // In these rows the key's shape goes with the recurrence: dd/mm/yyyy is once-only, two digits
    // monthly, dd/mm yearly.
    const auto once = Recurrence::Once, monthly = Recurrence::Monthly, yearly = Recurrence::Annual;
    QTest::newRow("once-only on its key") << "2025-03-14"
                                          << "14/03/2025" << once << QDate(2025, 3, 14) << false;
    QTest::newRow("once-only key wins over another stored date") << "2025-03-01"
                                                                 << "14/03/2025" << once << QDate(2025, 3, 14) << false;
    QTest::newRow("monthly made on its day") << "2025-01-31"
                                             << "31" << monthly << QDate(2025, 1, 31) << false;
    // The start is the first matching day on or after the stored date: February has no 31st, so
    // from 10 February 2025 the first 31st is 31 March.
    QTest::newRow("monthly 31 stored on the 10th of february starts on 31 march")
        << "2025-02-10"
        << "31" << monthly << QDate(2025, 3, 31) << false;
    QTest::newRow("monthly 31 from 30 april starts on 31 may") << "2025-04-30"
                                                               << "31" << monthly << QDate(2025, 5, 31) << false;
    QTest::newRow("monthly 29 skips a common february") << "2025-02-01"
                                                        << "29" << monthly << QDate(2025, 3, 29) << false;
    QTest::newRow("monthly 29 keeps a leap february") << "2024-02-01"
                                                      << "29" << monthly << QDate(2024, 2, 29) << false;
    QTest::newRow("monthly 01 from the 2nd of december crosses the year")
        << "2025-12-02"
        << "01" << monthly << QDate(2026, 1, 1) << false;
    QTest::newRow("yearly later in the same year") << "2025-01-10"
                                                   << "14/03" << yearly << QDate(2025, 3, 14) << false;
    QTest::newRow("yearly already past this year") << "2025-06-01"
                                                   << "14/03" << yearly << QDate(2026, 3, 14) << false;
    // From 1 March 2025 a 29/02 key skips 2026 and 2027 and first falls in 2028.
    QTest::newRow("yearly 29/02 waits for the next leap year") << "2025-03-01"
                                                               << "29/02" << yearly << QDate(2028, 2, 29) << false;
    // 1900 is a century year not divisible by 400, so it has no 29 February and the first one
    // after 1897 is in 1904.
    QTest::newRow("yearly 29/02 skips 1900, not a leap year") << "1897-03-01"
                                                              << "29/02" << yearly << QDate(1904, 2, 29) << false;
    // A row with no stored date still gets a start, in 1900, but only with a warning; every other
    // row here must give none.
    QTest::newRow("monthly of a row without a date starts in 1900") << ""
                                                                    << "15" << monthly << QDate(1900, 1, 15) << true;
}

void TestCalendarMapping::placement()
{
    QFETCH(QString, data);
    QFETCH(QString, key);
    QFETCH(Recurrence, recurrence);
    QFETCH(QDate, start);
    QFETCH(bool, warned);

    QString reason;
    // The row is built from a literal id and note plus the case's date and key; reason carries the
    // refusal text, which QVERIFY2 prints if no placement comes back.
    const auto placement = placementOf({1, QStringLiteral("nota"), data, key}, &reason);
    QVERIFY2(placement, qPrintable(reason));
    QCOMPARE(placement->recurrence, recurrence);
    QCOMPARE(placement->start, start);
    QCOMPARE(!placement->warning.isEmpty(), warned);
    if (recurrence == Recurrence::Monthly)
        QCOMPARE(placement->day, key.toInt());
    if (recurrence == Recurrence::Annual) {
        // Yearly keys are dd/mm: left(2) is the day and mid(3) skips the slash to take the month,
        // so "14/03" gives day 14, month 3.
        QCOMPARE(placement->day, key.left(2).toInt());
        QCOMPARE(placement->month, key.mid(3).toInt());
    }
}

void TestCalendarMapping::unplaceable_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("key");

    QTest::newRow("neither key nor date") << ""
                                          << "";
    QTest::newRow("malformed key and a date that is not one") << "2025-02-30"
                                                              << "xx";
    // From 31 December 9999 the next 30th would fall in year 10000, so the row cannot be placed.
    QTest::newRow("monthly with no day left before 10000") << "9999-12-31"
                                                           << "30";
    // Keys the day view matches on no day.
    QTest::newRow("empty key") << "2025-03-01"
                               << "";
    QTest::newRow("key of one digit") << "2025-03-01"
                                      << "5";
    QTest::newRow("monthly key 00") << "2025-03-01"
                                    << "00";
    QTest::newRow("monthly key 32") << "2025-03-01"
                                    << "32";
    // 31/04 and 30/02 fall in no year, unlike 29/02, which waits for a leap year and is placed.
    QTest::newRow("yearly key 31/04 that never falls") << "2025-03-01"
                                                       << "31/04";
    QTest::newRow("yearly key 30/02") << "2025-03-01"
                                      << "30/02";
    QTest::newRow("key of letters") << "2025-03-01"
                                    << "xx";
    QTest::newRow("key with dashes") << "2025-03-01"
                                     << "14-03";
    // A three-part key must be a real date, and 2025 has no 29 February.
    QTest::newRow("key 29/02/2025, not a date") << "2025-03-01"
                                                << "29/02/2025";
    QTest::newRow("key with a space") << "2025-03-01"
                                      << " 1";
}

void TestCalendarMapping::unplaceable()
{
    QFETCH(QString, data);
    QFETCH(QString, key);
    QString reason;
    // Each case must return no placement and still give a reason.
    QVERIFY(!placementOf({1, QStringLiteral("nota"), data, key}, &reason));
    QVERIFY(!reason.isEmpty());
}

void TestCalendarMapping::cut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // 49 and 50 'a's put the next character just inside or across the limit, which the "fits" and
    // "cut at 50" rows fix at 50 units.
    const QString a49(49, QLatin1Char('a')), a50(50, QLatin1Char('a'));
    // U+1F600 is outside the BMP, so it takes two UTF-16 units, a surrogate pair.
    const QString smile = QStringLiteral("\U0001F600");
    QTest::newRow("fits") << a50 << a50;
    QTest::newRow("plain text cut at 50") << a50 + QStringLiteral("bcd") << a50;
    // 49 units plus the pair's 2 make 51, over 50, so the whole pair goes rather than leaving a
    // lone high surrogate.
    QTest::newRow("emoji across the limit is left out whole") << a49 + smile + QStringLiteral("x") << a49;
    // 48 units plus the pair's 2 make exactly 50, so the emoji stays.
    QTest::newRow("emoji ending at the limit is kept")
        << a49.left(48) + smile + QStringLiteral("x") << a49.left(48) + smile;
    // "e" plus U+0301 is one visible letter in two units; at 49 + 2 = 51 both are dropped, not the
    // accent alone.
    QTest::newRow("combining accent stays with its letter") << a49 + QStringLiteral("e\u0301xyz") << a49;
    // U+00E8 is a single UTF-16 unit, so 60 of them are cut to exactly 50.
    QTest::newRow("accented letters count once") << QString(60, QChar(0x00E8)) << QString(50, QChar(0x00E8));
}

void TestCalendarMapping::cut()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString cut = cutToLength(text, kMaxNoteLength);
    QCOMPARE(cut, expected);
    // The limit is counted in UTF-16 units by QString::size, and a cut may never end on a high
    // surrogate.
    QVERIFY(cut.size() <= kMaxNoteLength);
    QVERIFY(cut.isEmpty() || !cut.back().isHighSurrogate());
}

void TestCalendarMapping::folding_data()
{
    QTest::addColumn<QString>("character");

    QTest::newRow("two-byte letters") << QStringLiteral("è");
    QTest::newRow("three-byte euro sign") << QStringLiteral("€");
    QTest::newRow("four-byte emoji") << QStringLiteral("\U0001F600");
    QTest::newRow("escaped comma") << QStringLiteral(",");
    QTest::newRow("escaped backslash") << QStringLiteral("\\");
}

// Every position of the character against the fold: no line longer than 75
// octets, every line whole UTF-8, and the summary read back unchanged.
void TestCalendarMapping::folding()
{
    QFETCH(QString, character);
    // Prefixes 0 to 79 slide the character over every offset of a 75-octet line, so the fold falls
    // at each byte of its encoding in turn.
    for (int prefix = 0; prefix < 80; ++prefix) {
        // Thirty repeats make the summary span several lines, forcing folds inside the run of the
        // character.
        const QString note = QString(prefix, QLatin1Char('x')) + character.repeated(30);
        // Only the start is set; the other members of the Placement keep their defaults.
        Placement placement;
        placement.start = QDate(2025, 3, 14);
        const ComponentPtr event
            = eventFromPlacement(placement, note, QStringLiteral("uid"), QDateTime::currentDateTimeUtc());
        // The _r variant hands the buffer to the caller, so it is copied into the QByteArray and
        // then released with icalmemory_free_buffer.
        char *raw = icalcomponent_as_ical_string_r(event.get());
        const QByteArray text(raw);
        icalmemory_free_buffer(raw);

        for (const QByteArray &line : text.split('\n')) {
            // Lines end in CRLF; dropping the '\r' leaves just the octets counted against 75.
            const QByteArray physical = line.endsWith('\r') ? line.chopped(1) : line;
            QVERIFY2(physical.size() <= 75, physical.constData());
            // A fresh decoder per line makes each physical line decode on its own, so a fold that
            // split a multi-byte sequence sets hasError.
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString decoded = decoder.decode(physical);
            QVERIFY2(!decoder.hasError(), qPrintable(QStringLiteral("prefix %1: %2").arg(prefix).arg(decoded)));
        }
        // Parsing back unfolds the lines and unescapes commas and backslashes, so the summary must
        // equal the note exactly.
        const ComponentPtr back(icalparser_parse_string(text.constData()));
        QVERIFY(back);
        QCOMPARE(QString::fromUtf8(icalcomponent_get_summary(back.get())), note);
    }
}

void TestCalendarMapping::rules_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("key"); // empty when refused
    QTest::addColumn<QString>("reason"); // a part of the reason given

    // Held rows expect a key and an empty reason, refused rows an empty key and a reason fragment;
    // the slot tells them apart by whether the reason column is empty.
    const auto held = [](const char *name, const char *start, const char *rule, const char *key) {
        QTest::newRow(name) << start << rule << key << QString();
    };
    const auto refused = [](const char *name, const char *start, const char *rule, const char *reason) {
        QTest::newRow(name) << start << rule << QString() << QString::fromUtf8(reason);
    };
    held("monthly on the start's day", "20250131", "FREQ=MONTHLY", "31");
    held("monthly by one month day", "20250115", "FREQ=MONTHLY;BYMONTHDAY=15", "15");
    held("monthly with interval 1 and a week start", "20250115", "FREQ=MONTHLY;INTERVAL=1;WKST=MO", "15");
    held("yearly on the start's day", "20240229", "FREQ=YEARLY", "29/02");
    held("yearly by month and day", "19900704", "FREQ=YEARLY;BYMONTH=7;BYMONTHDAY=4", "04/07");
    // With BYMONTHDAY but no BYMONTH a yearly rule falls every month, so it maps to the monthly
    // key "05".
    held("yearly by month day alone is monthly", "20250105", "FREQ=YEARLY;BYMONTHDAY=5", "05");
    held("gregorian scale named", "20250314", "RSCALE=GREGORIAN;FREQ=YEARLY", "14/03");
    refused("chinese scale", "20250314", "RSCALE=CHINESE;FREQ=YEARLY", "non gregoriano");
    refused("chinese scale, monthly", "20250314", "RSCALE=CHINESE;FREQ=MONTHLY", "non gregoriano");
    // "5L" names a leap month, refused even though the scale named is Gregorian.
    refused("leap month", "20250314", "RSCALE=GREGORIAN;FREQ=YEARLY;BYMONTH=5L;BYMONTHDAY=14", "intercalare");
    refused("day of the year", "20250410", "FREQ=YEARLY;BYYEARDAY=100", "BYYEARDAY");
    refused("week of the year", "20250314", "FREQ=YEARLY;BYWEEKNO=20", "BYWEEKNO");
    refused("position in the set", "20250314", "FREQ=MONTHLY;BYSETPOS=1", "BYSETPOS");
    refused("second tuesday", "20250311", "FREQ=MONTHLY;BYDAY=2TU", "BYDAY");
    refused("hourly", "20250314", "FREQ=HOURLY", "più frequente di un giorno");
    refused("minutely", "20250314", "FREQ=MINUTELY", "più frequente di un giorno");
    refused("daily", "20250314", "FREQ=DAILY", "giornaliera");
    refused("weekly", "20250314", "FREQ=WEEKLY", "settimanale");
    refused("monthly at some hours", "20250314", "FREQ=MONTHLY;BYHOUR=9,18", "momenti del giorno");
    refused("every two months", "20250314", "FREQ=MONTHLY;INTERVAL=2", "intervalli");
    refused("count", "20250314", "FREQ=MONTHLY;COUNT=3", "COUNT o UNTIL");
    refused("until", "20250314", "FREQ=YEARLY;UNTIL=20300101", "COUNT o UNTIL");
    refused("two month days", "20250314", "FREQ=MONTHLY;BYMONTHDAY=1,15", "più giorni");
    refused("two months", "20250314", "FREQ=YEARLY;BYMONTH=3,9", "più mesi");
    refused("last day of the month", "20250331", "FREQ=MONTHLY;BYMONTHDAY=-1", "dalla fine");
    refused("monthly in some months", "20250314", "FREQ=MONTHLY;BYMONTH=3", "certi mesi");
    refused("30 february", "20250314", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", "non cade mai");
}

// Every part of a rule the book cannot hold refuses the event with its own
// reason; the rest give the key of the day view.
void TestCalendarMapping::rules()
{
    QFETCH(QString, start);
    QFETCH(QString, rule);
    QFETCH(QString, key);
    QFETCH(QString, reason);

    prepareLibical();
    // A minimal VEVENT with a date-only DTSTART and CRLF line ends; when the rule names no day the
    // start supplies it, as 20250131 with FREQ=MONTHLY gives "31".
    const QString text = QStringLiteral("BEGIN:VEVENT\r\nUID:u\r\nDTSTART;VALUE=DATE:%1\r\nRRULE:%2\r\n"
                                        "SUMMARY:nota\r\nEND:VEVENT\r\n")
                             .arg(start, rule);
    const ComponentPtr event(icalparser_parse_string(text.toUtf8().constData()));
    QVERIFY(event);
    const ImportedEntry entry = entryFromComponent(event.get());
    // Acceptance must match an empty reason column; on a mismatch the entry's own reason is
    // printed.
    QVERIFY2(entry.accepted == reason.isEmpty(), qPrintable(entry.reason));
    if (entry.accepted)
        QCOMPARE(entry.key, key);
    else
        QVERIFY2(entry.reason.contains(reason), qPrintable(entry.reason));
}

void TestCalendarMapping::shifted_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("expected"); // empty when the days would not all move alike

    QTest::newRow("monthly a day later") << "15" << 1 << "16";
    QTest::newRow("monthly a day earlier") << "15" << -1 << "14";
    // One day after the 28th is the 29th, which common Februaries lack, so the occurrences would
    // not all move alike and the shift is refused.
    QTest::newRow("monthly 28 onto 29, missing in february") << "28" << 1 << "";
    QTest::newRow("monthly 31, the 1st of only some months") << "31" << 1 << "";
    // The day before each 1st is the last day of the previous month, which varies from 28 to 31,
    // so no single monthly key fits.
    QTest::newRow("monthly 1st, the last day of every month") << "01" << -1 << "";
    QTest::newRow("same day") << "31" << 0 << "31";
    QTest::newRow("yearly a day later") << "14/03" << 1 << "15/03";
    // Yearly keys carry across month and year ends: 31/12 plus one day is 01/01.
    QTest::newRow("yearly across the year") << "31/12" << 1 << "01/01";
    QTest::newRow("yearly across a month") << "30/06" << 1 << "01/07";
    // 28/02 plus one is 01/03 in common years but 29/02 in leap years, so the shift is refused.
    QTest::newRow("yearly 28/02 a day later, 29/02 in leap years") << "28/02" << 1 << "";
    QTest::newRow("yearly 01/03 a day earlier, 29/02 in leap years") << "01/03" << -1 << "";
}

// A start whose local date is not the one written moves its key with it,
// only while every occurrence moves the same way.
void TestCalendarMapping::shifted()
{
    QFETCH(QString, key);
    QFETCH(int, days);
    QFETCH(QString, expected);
    QString reason;
    // The result is empty with a reason set exactly when the shift is refused; a returned key must
    // come with no reason.
    QCOMPARE(shiftedKey(key, days, &reason), expected);
    QCOMPARE(reason.isEmpty(), !expected.isEmpty());
}

QTEST_GUILESS_MAIN(TestCalendarMapping)
#include "test_calendar_mapping.moc"
