/*
 * Tests classifyKey and todayLiteral. In day view, classifyKey calls a key monthly or annual only
 * when it equals the picked day's key of that kind, and plain otherwise. In the upcoming view only
 * the length counts: two characters are monthly, five are annual, and anything else, including
 * empty, is plain. todayLiteral turns dd/mm/yyyy into #mm/dd/yyyy#.
 */
#include "data/deadline.h"
#include "window/viewmode.h"

#include <QTest>

using namespace tivra;

// Declaring both enums lets addColumn and QFETCH carry them as test data.
Q_DECLARE_METATYPE(tivra::KeyKind)
Q_DECLARE_METATYPE(tivra::ViewMode)

class TestViewMode : public QObject {
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void todayLiterals_data();
    void todayLiterals();
};

void TestViewMode::classify_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<ViewMode>("mode");
    QTest::addColumn<KeyKind>("kind");
    // The picked day is 19/06/2001 throughout.
    QTest::newRow("day view, monthly key") << "19" << ViewMode::Day << KeyKind::Monthly;
    QTest::newRow("day view, annual key") << "19/06" << ViewMode::Day << KeyKind::Annual;
    QTest::newRow("day view, once-only key") << "19/06/2001" << ViewMode::Day << KeyKind::Plain;
    QTest::newRow("day view, another day's monthly key") << "20" << ViewMode::Day << KeyKind::Plain;
    // "05" is not the picked day, yet it still counts as monthly, since here only the length
    // decides.
    QTest::newRow("upcoming, any two characters") << "05" << ViewMode::Upcoming << KeyKind::Monthly;
    QTest::newRow("upcoming, any five characters") << "31/12" << ViewMode::Upcoming << KeyKind::Annual;
    QTest::newRow("upcoming, once-only key") << "31/12/2030" << ViewMode::Upcoming << KeyKind::Plain;
    QTest::newRow("upcoming, empty key") << "" << ViewMode::Upcoming << KeyKind::Plain;
}

void TestViewMode::classify()
{
    QFETCH(QString, key);
    QFETCH(ViewMode, mode);
    QFETCH(KeyKind, kind);
    QCOMPARE(classifyKey(key, mode, monthlyKey(QStringLiteral("19/06/2001")), annualKey(QStringLiteral("19/06/2001"))),
             kind);
}

void TestViewMode::todayLiterals_data()
{
    QTest::addColumn<QString>("today");
    QTest::addColumn<QString>("literal");
    // 19/06/2001 swaps day and month and is wrapped in hashes.
    QTest::newRow("month comes first") << "19/06/2001"
                                       << "#06/19/2001#";
    QTest::newRow("last day of the year") << "31/12/2001"
                                          << "#12/31/2001#";
}

void TestViewMode::todayLiterals()
{
    QFETCH(QString, today);
    QFETCH(QString, literal);
    QCOMPARE(tivra::todayLiteral(today), literal);
}

QTEST_GUILESS_MAIN(TestViewMode)
#include "test_viewmode.moc"
