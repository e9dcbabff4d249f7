/*
 * Table-driven checks of the date helpers. dateText must give dd/mm/yyyy with Latin digits
 * whatever the default locale. parseDateText must accept only that exact shape on real calendar
 * days. keyFor must cut a date text down to the key of each recurrence, and upcomingFilter must
 * carry today's ISO date as its first bound value. Each test slot reads its rows from the matching
 * _data slot through QFETCH, so a new case is one newRow line.
 */
#include "data/deadline.h"
#include "data/filters.h"

#include <QLocale>
#include <QTest>

using namespace tivra;

// Lets Recurrence values be stored in QTest data columns and read back with QFETCH;
// addColumn<Recurrence> needs the type registered this way.
Q_DECLARE_METATYPE(tivra::Recurrence)

class TestDeadline : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dateTextIgnoresLocale_data();
    void dateTextIgnoresLocale();
    void parsesDateText_data();
    void parsesDateText();
    void keys_data();
    void keys();
    void upcomingFilterBounds_data();
    void upcomingFilterBounds();
};

void TestDeadline::dateTextIgnoresLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("italian, padded day and month") << QLocale(QLocale::Italian) << QDate(2001, 6, 9) << "09/06/2001";
    QTest::newRow("american locale still day first")
        << QLocale(QLocale::English, QLocale::UnitedStates) << QDate(2001, 12, 31) << "31/12/2001";
    // Arabic is chosen because its locale would print non-Latin digits, so the expected text shows
    // that the locale is ignored.
    QTest::newRow("arabic locale keeps latin digits")
        << QLocale(QLocale::Arabic, QLocale::Egypt) << QDate(2024, 2, 29) << "29/02/2024";
    QTest::newRow("year below 1000 padded to four") << QLocale(QLocale::C) << QDate(999, 1, 5) << "05/01/0999";
    QTest::newRow("invalid date is empty") << QLocale(QLocale::C) << QDate() << "";
}

void TestDeadline::dateTextIgnoresLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    // A default-constructed QLocale is a copy of the current default, so it can be put back
    // afterwards. Restoring it before QCOMPARE matters because a failing QCOMPARE returns at once,
    // and the changed default would otherwise leak into later rows and tests.
    const QLocale saved;
    QLocale::setDefault(locale);
    const QString text = dateText(date);
    QLocale::setDefault(saved);
    QCOMPARE(text, expected);
}

void TestDeadline::parsesDateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("ordinary day") << "19/06/2001" << QDate(2001, 6, 19);
    QTest::newRow("29 february in a leap year") << "29/02/2024" << QDate(2024, 2, 29);
    // Rows that expect an invalid QDate stand for text that must be refused; the test then only
    // checks that nothing comes back.
    QTest::newRow("29 february in a common year") << "29/02/2023" << QDate();
    QTest::newRow("31st of a 30-day month") << "31/04/2001" << QDate();
    QTest::newRow("month 13") << "01/13/2001" << QDate();
    QTest::newRow("day zero") << "00/01/2001" << QDate();
    QTest::newRow("unpadded day") << "1/06/2001" << QDate();
    QTest::newRow("two-digit year") << "19/06/01" << QDate();
    QTest::newRow("dashes") << "19-06-2001" << QDate();
    QTest::newRow("signs inside digits") << "+1/06/2001" << QDate();
    QTest::newRow("trailing blank") << "19/06/2001 " << QDate();
    QTest::newRow("empty") << "" << QDate();
    // Non-ASCII digits are refused, matching the Latin-only digits that dateText writes.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٩/٠٦/٢٠٠١") << QDate();
}

void TestDeadline::parsesDateText()
{
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    const auto parsed = tivra::parseDateText(text);
    // Presence of a result must agree with the validity of the expected date, so a refused text
    // has to give an empty result rather than an invalid date; the value is compared only when one
    // came back.
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (parsed)
        QCOMPARE(*parsed, expected);
}

void TestDeadline::keys_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<Recurrence>("recurrence");
    QTest::addColumn<QString>("key");
    // Keys are prefixes of the dd/mm/yyyy text: the whole text for Once, two characters for
    // Monthly and five for Annual, so 19/06/2001 gives 19 and 19/06.
    QTest::newRow("once keeps the whole date") << "19/06/2001" << Recurrence::Once << "19/06/2001";
    QTest::newRow("monthly is the day") << "19/06/2001" << Recurrence::Monthly << "19";
    QTest::newRow("annual is day and month") << "19/06/2001" << Recurrence::Annual << "19/06";
    QTest::newRow("monthly on the 31st") << "31/01/2001" << Recurrence::Monthly << "31";
    QTest::newRow("annual on 29 february") << "29/02/2000" << Recurrence::Annual << "29/02";
    // Text shorter than the cut is returned whole, so "7" stays "7" for Annual and the empty text
    // stays empty.
    QTest::newRow("short text is taken whole") << "7" << Recurrence::Annual << "7";
    QTest::newRow("empty text") << "" << Recurrence::Monthly << "";
}

void TestDeadline::keys()
{
    QFETCH(QString, date);
    QFETCH(Recurrence, recurrence);
    QFETCH(QString, key);
    QCOMPARE(keyFor(recurrence, date), key);
}

void TestDeadline::upcomingFilterBounds_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("bound");
    // The first filter value is today's date in the ISO form used in the stored date column, so
    // once-only dates can be compared with it as text.
    QTest::newRow("a day") << QDate(2001, 6, 19) << "2001-06-19";
    QTest::newRow("last day of the year") << QDate(2001, 12, 31) << "2001-12-31";
    // With no day, the bound is the highest Unicode code point, which sorts after any ISO date
    // text; by the row's name, this leaves only the recurring entries.
    QTest::newRow("no day keeps only the recurring entries") << QDate() << QStringLiteral("\U0010FFFF");
}

void TestDeadline::upcomingFilterBounds()
{
    QFETCH(QDate, today);
    QFETCH(QString, bound);
    // value(0) gives an invalid QVariant, and so an empty string, when the filter has no values; a
    // missing bound then fails the comparison instead of reading out of range.
    QCOMPARE(upcomingFilter(today).values.value(0).toString(), bound);
}

QTEST_GUILESS_MAIN(TestDeadline)
#include "test_deadline.moc"
