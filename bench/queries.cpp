// Day search and upcoming view on one book, three ways: the query alone on
// SQLite's C API (the floor: the first page of rows a search reads, every column read),
// through DataSource as the window drives it (one search, then
// the cells of the rows the grid has room for), and through the real window
// by clicking "Oggi" or "Prossimi" until the grid has painted. Times are CPU
// time of the thread, which other work on the machine disturbs less.
//
//   bench_queries <runs>          the book is the one of $XDG_DATA_HOME
//   bench_queries --plan          prints SQLite's plans for both queries
//
// Prints "name value" lines; times are medians in nanoseconds.

#include "benchclock.h"
#include "controls.h"

#include "app/startup.h"
#include "data/datafolder.h"
#include "data/datasource.h"
#include "data/deadline.h"
#include "data/filters.h"
#include "data/occurrences.h"
#include "data/rowset.h"
#include "data/textsearch.h"
#include "window/environment.h"
#include "window/mainwindow.h"

#include <sqlite3.h>

#include "data/error.h"
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace tivra::bench {

namespace {

// A fixed day, so that every run searches the same keys.
const QDate kToday(2025, 3, 14);
constexpr int kScreen = RowSet::kFirstPageSize;
constexpr std::int64_t kMinRunNs = 50'000'000;

Filter todaysFilter()
{
    const QString text = dateText(kToday);
    return dayFilter(text, monthlyKey(text), annualKey(text));
}

Filter upcomingTodayFilter()
{
    return upcomingFilter(kToday);
}

// The straightforward first-screen query for a filter, as SQL says it.
QByteArray firstScreenSql(const Filter &filter)
{
    return QStringLiteral("SELECT rowid, note, data, ricorre FROM \"Appunti\" WHERE (%1) AND rowid>? ORDER BY "
                          "rowid LIMIT ?")
        .arg(filter.where)
        .toUtf8();
}

// The filter's query prepared once on its own connection, run to the first
// screen of rows with every column read.
class DirectQuery {
public:
    // sql, when given, reads the same rows in its own way, with the same parameters.
    DirectQuery(const QString &path, const Filter &filter, const QByteArray &sql = {})
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(m_db, sql.isEmpty() ? firstScreenSql(filter).constData() : sql.constData(), -1,
                                  &m_statement, nullptr)
                != SQLITE_OK) {
            std::fprintf(stderr, "bench_queries: %s\n", sqlite3_errmsg(m_db));
            std::exit(1);
        }
        for (int i = 0; i < filter.values.size(); ++i) {
            m_values.push_back(filter.values.at(i).toString().toUtf8());
            sqlite3_bind_text(m_statement, i + 1, m_values.back().constData(), int(m_values.back().size()),
                              SQLITE_STATIC);
        }
        sqlite3_bind_int64(m_statement, int(filter.values.size()) + 1, std::numeric_limits<sqlite3_int64>::min());
        sqlite3_bind_int(m_statement, int(filter.values.size()) + 2, kScreen);
    }
    ~DirectQuery()
    {
        sqlite3_finalize(m_statement);
        sqlite3_close(m_db);
    }

    // Rows read.
    int run()
    {
        int rows = 0;
        while (sqlite3_step(m_statement) == SQLITE_ROW) {
            m_sink += sqlite3_column_int64(m_statement, 0);
            for (int column = 1; column <= 3; ++column) {
                const unsigned char *text = sqlite3_column_text(m_statement, column);
                m_sink += text ? text[0] + sqlite3_column_bytes(m_statement, column) : 0;
            }
            ++rows;
        }
        sqlite3_reset(m_statement);
        return rows;
    }

    void printPlan(const char *name)
    {
        sqlite3_stmt *explain = nullptr;
        const QByteArray sql = "EXPLAIN QUERY PLAN " + QByteArray(sqlite3_sql(m_statement));
        sqlite3_prepare_v2(m_db, sql.constData(), -1, &explain, nullptr);
        for (int i = 0; i < sqlite3_bind_parameter_count(m_statement); ++i)
            sqlite3_bind_text(explain, i + 1, "x", -1, SQLITE_STATIC);
        std::printf("%s: %s\n", name, sqlite3_sql(m_statement));
        while (sqlite3_step(explain) == SQLITE_ROW)
            std::printf("  %s\n", reinterpret_cast<const char *>(sqlite3_column_text(explain, 3)));
        sqlite3_finalize(explain);
    }

    long long sink() const { return m_sink; }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    std::vector<QByteArray> m_values;
    long long m_sink = 0;
};

// The keys a month's day views look for: every day's date text, dd and dd/mm.
QStringList monthKeys(const QDate &first)
{
    QStringList keys;
    for (QDate day = first; day.month() == first.month(); day = day.addDays(1)) {
        const DayKeys dayKey = dayKeys(day);
        keys << dayKey.once << dayKey.monthly << dayKey.annual;
    }
    keys.removeDuplicates();
    return keys;
}

// The query for a month's marks on SQLite's C API: which of the month's keys
// some row holds, one lookup in the key index each.
class DirectMarks {
public:
    DirectMarks(const QString &path, const QDate &first)
    {
        const QStringList keys = monthKeys(first);
        QString sql = QStringLiteral("SELECT column1 FROM (VALUES ");
        for (qsizetype i = 0; i < keys.size(); ++i)
            sql += i ? QStringLiteral(",(?)") : QStringLiteral("(?)");
        sql += QStringLiteral(") WHERE EXISTS (SELECT 1 FROM \"Appunti\" WHERE ricorre=column1)");
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &m_statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bench_queries: %s\n", sqlite3_errmsg(m_db));
            std::exit(1);
        }
        for (const QString &key : keys)
            m_values.push_back(key.toUtf8());
        for (std::size_t i = 0; i < m_values.size(); ++i)
            sqlite3_bind_text(m_statement, int(i + 1), m_values[i].constData(), int(m_values[i].size()), SQLITE_STATIC);
    }
    ~DirectMarks()
    {
        sqlite3_finalize(m_statement);
        sqlite3_close(m_db);
    }
    int run()
    {
        int keys = 0;
        while (sqlite3_step(m_statement) == SQLITE_ROW)
            ++keys;
        sqlite3_reset(m_statement);
        return keys;
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    std::vector<QByteArray> m_values;
};

// Every cell of the rows a screen shows, as the grid asks for them.
long long readScreen(const RowSet *rows, int screenRows)
{
    long long sink = 0;
    const int count = std::min(rows->rowCount(), screenRows);
    for (int row = 0; row < count; ++row) {
        for (int column = 0; column < rows->columnCount(); ++column)
            sink += rows->data(rows->index(row, column)).toString().size();
    }
    return sink;
}

void fail(const QString &what)
{
    std::fprintf(stderr, "bench_queries: %s\n", qPrintable(what));
    std::exit(1);
}

// Search and read the first screen, as a click does.
int throughDataSource(DataSource &source, const Filter &filter, int screenRows, long long *sink)
{
    if (const Error error = source.search(filter); error.isError())
        fail(error.text());
    *sink += readScreen(source.recordset(), screenRows);
    return source.recordset()->rowCount();
}

void report(const char *name, double value)
{
    std::printf("%s %.0f\n", name, value);
    std::fflush(stdout);
}

int run(int runs)
{
    const QString book = databaseFile(defaultDataFolder());
    long long sink = 0;

    WindowEnvironment environment;
    environment.dataFolder = defaultDataFolder();
    environment.today = [] { return kToday; };
    environment.confirm = [](QWidget *, const QString &, const QString &) { return false; };
    environment.showError = [](QWidget *, const QString &text) { fail(text); };
    MainWindow window(environment);
    if (!window.load())
        fail(QStringLiteral("the window did not load the book"));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        fail(QStringLiteral("the window was never shown"));
    // The rows the grid has room for: the first screen.
    const auto *grid = window.findChild<QTableView *>(QString::fromLatin1(Controls::Grid));
    if (!grid)
        fail(QStringLiteral("no grid in the window"));
    const int screenRows = grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize() + 1;
    report("screen.rows", screenRows);
    int installs = 0;
    QObject::connect(window.dataSource(), &DataSource::recordsetChanged, &window, [&installs] { ++installs; });

    DirectQuery dayDirect(book, todaysFilter());
    DirectQuery upcomingDirect(book, upcomingTodayFilter());
    report("day.rows", dayDirect.run());
    report("upcoming.rows", upcomingDirect.run());
    report("day.direct", medianNs(runs, kMinRunNs, [&] { dayDirect.run(); }));
    report("upcoming.direct", medianNs(runs, kMinRunNs, [&] { upcomingDirect.run(); }));

    {
        DataSource source;
        source.setDatabaseName(book);
        if (const Error error = source.open(); error.isError())
            fail(error.text());
        report("day.source",
               medianNs(runs, kMinRunNs, [&] { throughDataSource(source, todaysFilter(), screenRows, &sink); }));
        report("upcoming.source",
               medianNs(runs, kMinRunNs, [&] { throughDataSource(source, upcomingTodayFilter(), screenRows, &sink); }));
    }

    // A click, then whatever it left posted, then a full paint.
    const auto click = [&](const char *label) {
        auto *target = window.findChild<QWidget *>(QLatin1String(label));
        if (!target)
            fail(QStringLiteral("no %1 in the window").arg(QLatin1String(label)));
        return [&window, target] {
            QTest::mouseClick(target, Qt::LeftButton);
            QCoreApplication::sendPostedEvents();
            window.repaint();
        };
    };
    const auto counted = [&](const char *name, auto op) {
        const int before = installs;
        const double ns = medianNs(runs, kMinRunNs, op);
        if (installs == before)
            fail(QStringLiteral("clicking for %1 installed no rows").arg(QLatin1String(name)));
        report(name, ns);
    };
    counted("day.window", click(Controls::Today));
    if (window.state().viewMode != ViewMode::Day)
        fail(QStringLiteral("Oggi did not show the day"));
    counted("upcoming.window", click(Controls::Upcoming));
    if (window.state().viewMode != ViewMode::Upcoming)
        fail(QStringLiteral("Prossimi did not show the upcoming entries"));

    // The marked days of the month of kToday: the direct query, and the
    // window's way through the store.
    {
        const QDate first(kToday.year(), kToday.month(), 1);
        DirectMarks marksDirect(book, first);
        report("marks.keys", marksDirect.run());
        report("marks.direct", medianNs(runs, kMinRunNs, [&] { marksDirect.run(); }));
        DataSource source;
        source.setDatabaseName(book);
        if (const Error error = source.open(); error.isError())
            fail(error.text());
        QList<QDate> days;
        report("marks.source", medianNs(runs, kMinRunNs, [&] {
                   days.clear();
                   if (const Error error
                       = daysWithEntries(*source.store(), first, first.addMonths(1).addDays(-1), &days);
                       error.isError())
                       fail(error.text());
               }));
        report("marks.days", double(days.size()));
    }

    // Search by text, first page and count as the window does them: the index
    // is made before the clock starts (its time is reported once), then the
    // filter, the count and the first screen of rows.
    {
        TextSearch search(book);
        const std::int64_t indexCpu = threadCpuNs(), indexWall = nowNs();
        search.filterFor(QStringLiteral("rata"));
        report("search.index", double(threadCpuNs() - indexCpu));
        report("search.index.wall", double(nowNs() - indexWall));
        DataSource source;
        source.setDatabaseName(book);
        for (const auto &[name, text] : {std::pair{"search.few", "Maria vaccino"}, std::pair{"search.many", "rata"},
                                         std::pair{"search.short", "zi"}}) {
            qint64 found = 0;
            report((std::string(name) + ".source").c_str(), medianNs(runs, kMinRunNs, [&] {
                       const Filter filter = search.filterFor(QString::fromUtf8(text));
                       if (const Error error = search.count(filter, MainWindow::kSearchCountCap + 1, &found);
                           error.isError())
                           fail(error.text());
                       throughDataSource(source, filter, screenRows, &sink);
                   }));
            report((std::string(name) + ".count").c_str(), double(found));
        }
    }

    report("sink", double((sink + dayDirect.sink() + upcomingDirect.sink()) & 1));
    return 0;
}

// The upcoming view on a book where almost nothing is still to come. Its floor
// knows where the few rows are: the future ones through the date index, the
// recurring ones through the index of key lengths.
int runSparse(int runs)
{
    const QString book = databaseFile(defaultDataFolder());
    const QByteArray floorSql = "SELECT rowid, note, data, ricorre FROM \"Appunti\" WHERE rowid IN (SELECT rowid FROM "
                                "\"Appunti\" WHERE data>?1 UNION SELECT rowid FROM \"Appunti\" WHERE length(ricorre) "
                                "IN (2,5)) AND rowid>?2 ORDER BY rowid LIMIT ?3";
    DirectQuery direct(book, upcomingTodayFilter(), floorSql);
    report("sparse.rows", direct.run());
    report("sparse.direct", medianNs(runs, kMinRunNs, [&] { direct.run(); }));
    DataSource source;
    source.setDatabaseName(book);
    long long sink = 0;
    report("sparse.source",
           medianNs(runs, kMinRunNs, [&] { throughDataSource(source, upcomingTodayFilter(), kScreen, &sink); }));
    report("sink", double((sink + direct.sink()) & 1));
    return 0;
}

int plan()
{
    const QString book = databaseFile(defaultDataFolder());
    DirectQuery(book, todaysFilter()).printPlan("day");
    DirectQuery(book, upcomingTodayFilter()).printPlan("upcoming");
    return 0;
}

} // namespace

} // namespace tivra::bench

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    tivra::prepareApplication(app);
    if (argc == 2 && std::strcmp(argv[1], "--plan") == 0)
        return tivra::bench::plan();
    const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 7);
    if (argc == 3 && std::strcmp(argv[2], "sparse") == 0)
        return tivra::bench::runSparse(runs);
    return tivra::bench::run(runs);
}
