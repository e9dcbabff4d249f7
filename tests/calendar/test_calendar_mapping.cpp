#include "calendar/eventmapping.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QTest>

using namespace tivra;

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
};

void TestCalendarMapping::placement_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Recurrence>("recurrence");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<bool>("warned");

    const auto once = Recurrence::Once, monthly = Recurrence::Monthly, yearly = Recurrence::Annual;
    QTest::newRow("once-only on its key") << "2025-03-14"
                                          << "14/03/2025" << once << QDate(2025, 3, 14) << false;
    QTest::newRow("once-only key wins over another stored date") << "2025-03-01"
                                                                 << "14/03/2025" << once << QDate(2025, 3, 14) << false;
    QTest::newRow("monthly made on its day") << "2025-01-31"
                                             << "31" << monthly << QDate(2025, 1, 31) << false;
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
    QTest::newRow("yearly 29/02 waits for the next leap year") << "2025-03-01"
                                                               << "29/02" << yearly << QDate(2028, 2, 29) << false;
    QTest::newRow("yearly 29/02 skips 1900, not a leap year") << "1897-03-01"
                                                              << "29/02" << yearly << QDate(1904, 2, 29) << false;
    QTest::newRow("monthly of a row without a date starts in 1900") << ""
                                                                    << "15" << monthly << QDate(1900, 1, 15) << true;
    QTest::newRow("empty key: once-only on its date") << "2025-03-01"
                                                      << "" << once << QDate(2025, 3, 1) << true;
    QTest::newRow("key of one digit") << "2025-03-01"
                                      << "5" << once << QDate(2025, 3, 1) << true;
    QTest::newRow("monthly key 00") << "2025-03-01"
                                    << "00" << once << QDate(2025, 3, 1) << true;
    QTest::newRow("monthly key 32") << "2025-03-01"
                                    << "32" << once << QDate(2025, 3, 1) << true;
    QTest::newRow("yearly key 31/04 that never falls") << "2025-03-01"
                                                       << "31/04" << once << QDate(2025, 3, 1) << true;
    QTest::newRow("yearly key 30/02") << "2025-03-01"
                                      << "30/02" << once << QDate(2025, 3, 1) << true;
    QTest::newRow("key with dashes") << "2025-03-01"
                                     << "14-03" << once << QDate(2025, 3, 1) << true;
    QTest::newRow("key 29/02/2025, not a date") << "2025-03-01"
                                                << "29/02/2025" << once << QDate(2025, 3, 1) << true;
    QTest::newRow("key with a space") << "2025-03-01"
                                      << " 1" << once << QDate(2025, 3, 1) << true;
}

void TestCalendarMapping::placement()
{
    QFETCH(QString, data);
    QFETCH(QString, key);
    QFETCH(Recurrence, recurrence);
    QFETCH(QDate, start);
    QFETCH(bool, warned);

    QString reason;
    const auto placement = placementOf({1, QStringLiteral("nota"), data, key}, &reason);
    QVERIFY2(placement, qPrintable(reason));
    QCOMPARE(placement->recurrence, recurrence);
    QCOMPARE(placement->start, start);
    QCOMPARE(!placement->warning.isEmpty(), warned);
    if (recurrence == Recurrence::Monthly)
        QCOMPARE(placement->day, key.toInt());
    if (recurrence == Recurrence::Annual) {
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
    QTest::newRow("monthly with no day left before 10000") << "9999-12-31"
                                                           << "30";
}

void TestCalendarMapping::unplaceable()
{
    QFETCH(QString, data);
    QFETCH(QString, key);
    QString reason;
    QVERIFY(!placementOf({1, QStringLiteral("nota"), data, key}, &reason));
    QVERIFY(!reason.isEmpty());
}

void TestCalendarMapping::cut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString a49(49, QLatin1Char('a')), a50(50, QLatin1Char('a'));
    const QString smile = QStringLiteral("\U0001F600");
    QTest::newRow("fits") << a50 << a50;
    QTest::newRow("plain text cut at 50") << a50 + QStringLiteral("bcd") << a50;
    QTest::newRow("emoji across the limit is left out whole") << a49 + smile + QStringLiteral("x") << a49;
    QTest::newRow("emoji ending at the limit is kept")
        << a49.left(48) + smile + QStringLiteral("x") << a49.left(48) + smile;
    QTest::newRow("combining accent stays with its letter") << a49 + QStringLiteral("e\u0301xyz") << a49;
    QTest::newRow("accented letters count once") << QString(60, QChar(0x00E8)) << QString(50, QChar(0x00E8));
}

void TestCalendarMapping::cut()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString cut = cutToLength(text, kMaxNoteLength);
    QCOMPARE(cut, expected);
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
    for (int prefix = 0; prefix < 80; ++prefix) {
        const QString note = QString(prefix, QLatin1Char('x')) + character.repeated(30);
        Placement placement;
        placement.start = QDate(2025, 3, 14);
        const ComponentPtr event
            = eventFromPlacement(placement, note, QStringLiteral("uid"), QDateTime::currentDateTimeUtc());
        char *raw = icalcomponent_as_ical_string_r(event.get());
        const QByteArray text(raw);
        icalmemory_free_buffer(raw);

        for (const QByteArray &line : text.split('\n')) {
            const QByteArray physical = line.endsWith('\r') ? line.chopped(1) : line;
            QVERIFY2(physical.size() <= 75, physical.constData());
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString decoded = decoder.decode(physical);
            QVERIFY2(!decoder.hasError(), qPrintable(QStringLiteral("prefix %1: %2").arg(prefix).arg(decoded)));
        }
        const ComponentPtr back(icalparser_parse_string(text.constData()));
        QVERIFY(back);
        QCOMPARE(QString::fromUtf8(icalcomponent_get_summary(back.get())), note);
    }
}

QTEST_GUILESS_MAIN(TestCalendarMapping)
#include "test_calendar_mapping.moc"
