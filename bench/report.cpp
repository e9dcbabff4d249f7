// Runs every benchmark program as a separate process and prints one table of
// medians and ratios. It never fails on a time: a missed target is printed,
// and the exit status only tells whether every program ran.
//
//   bench_report <bin dir> <books dir> <work dir> <runs> <print runs> [legacy]
//
// With "legacy" only the import of the older program's book is measured.
//
// A book of n entries is <books dir>/<n>/DurirOvaru/tivra.db, so that
// XDG_DATA_HOME=<books dir>/<n> makes it the program's own book.

#include "benchclock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Read by spawn, which copies this process's environment into every child's except for the three
// variables it sets itself.
extern char **environ;

namespace tivra::bench {

namespace {

// Each size needs a book at <books dir>/<n>. queries reads results[1'000], results[100'000] and
// results[1'000'000] by literal key, so those three sizes must stay in this list.
constexpr long long kQuerySizes[] = {1'000, 100'000, 1'000'000};
// printing compares 100,000 with 10,000 and 1,000,000 with both, so all three sizes are needed.
constexpr long long kPrintSizes[] = {10'000, 100'000, 1'000'000};
// preview compares 1,000,000 with 10,000, so both sizes must stay.
constexpr long long kPreviewSizes[] = {10'000, 100'000, 1'000'000};
// The last loop of calendar divides the 1,000,000 figures by the 100,000 ones.
constexpr long long kCalendarSizes[] = {100'000, 1'000'000};
// Each size needs an Access file at <books dir>/legacy/<n>.mdb. The memory ratio reads 10,000 and
// 100,000.
constexpr long long kLegacySizes[] = {10'000, 100'000};
// Applies to each child separately. spawn arms it with alarm() before waiting.
constexpr int kTimeoutSeconds = 300;
// 50,000 ns, that is 50 µs. If any direct query in queries comes in under it, including one that
// reported nothing and so reads as 0, a note is printed under that table.
constexpr double kTinyFloorNs = 50'000;

// Set once by main before any child runs. g_log is <work dir>/bench.log, and every child appends
// its stderr to it.
std::string g_bin, g_books, g_work, g_log;
// Cleared by spawn whenever a child fails or times out, and by legacy. main turns it into the exit
// status, so a missed target never changes it.
bool g_allRan = true;

// The outcome of one spawn. The time and memory figures are filled in even when the run failed.
struct Child {
    // True only when the child was reaped, exited normally and returned status 0. A child killed
    // at the time-out leaves it false.
    bool ok = false;
    // Measured from just before fork to just after the wait, so it includes fork, exec and the
    // child's own start-up.
    double wallNs = 0;
    double cpuNs = 0; // user and system time, its own children's included
    // Taken from ru_maxrss, which Linux reports in kilobytes.
    double peakKb = 0;
    // A name printed twice keeps the later value. A line without a space is skipped, and a value
    // atof cannot read becomes 0.
    std::map<std::string, double> values; // the "name value" lines it printed
};

// Does nothing on purpose. Catching SIGALRM keeps its default action from ending the report.
// Because it is installed without SA_RESTART, the signal makes spawn's wait4 return with EINTR.
void onAlarm(int) {}

// The directory given to a child as XDG_DATA_HOME. For example, 1000 gives <books dir>/1000.
std::string bookHome(long long entries)
{
    return g_books + "/" + std::to_string(entries);
}

// The book file itself, for programs that take its path as an argument instead of finding it
// through XDG_DATA_HOME.
std::string bookFile(long long entries)
{
    return bookHome(entries) + "/DurirOvaru/tivra.db";
}

// Runs a program with the book of dataHome, offscreen, and waits for it,
// killing it after kTimeoutSeconds. Its stderr goes to the log; its stdout is
// read back for "name value" lines, or written to outputFile when one is given
// (for output larger than a pipe holds).
Child spawn(const std::vector<std::string> &args, const std::string &dataHome, const std::string &outputFile = {})
{
    // Copies of the three variables set below are dropped, so each appears once in the child's
    // environment. rfind(prefix, 0) only matches at position 0, which makes it a prefix test.
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_DATA_HOME=", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0
            && text.rfind("XDG_RUNTIME_DIR=", 0) != 0)
            env.push_back(text);
    }
    // This variable alone decides which book the child opens.
    env.push_back("XDG_DATA_HOME=" + dataHome);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    // main creates this directory with mode 0700 before any child runs.
    env.push_back("XDG_RUNTIME_DIR=" + g_work + "/runtime");
    // The pointers point into args and env. Both live in this frame and are not changed
    // afterwards, so the pointers stay valid through execve. The const_cast only fits execve's
    // char * const[] parameter.
    std::vector<char *> argv, envp;
    for (const auto &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    for (const auto &entry : env)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);

    // out[0] is the read end, kept by the parent. out[1] is the write end, which becomes the
    // child's stdout.
    int out[2];
    // Without a pipe no child can report anything, so the whole report stops with status 1.
    if (pipe(out) != 0) {
        std::perror("bench_report: pipe");
        std::exit(1);
    }
    Child result;
    const std::int64_t start = nowNs();
    const pid_t pid = fork();
    // The child branch. It only rewires descriptors and then execs.
    if (pid == 0) {
        // stdout goes to the pipe first. If outputFile opens, it replaces the pipe; if it cannot
        // be opened, output still reaches the pipe.
        dup2(out[1], STDOUT_FILENO);
        if (!outputFile.empty()) {
            const int file = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (file >= 0)
                dup2(file, STDOUT_FILENO);
        }
        // Opened in append mode, so the log collects the stderr of every child in the order they
        // ran. If it fails to open, the child keeps the report's own stderr.
        const int log = open(g_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0)
            dup2(log, STDERR_FILENO);
        // Both pipe descriptors are closed once stdout refers to the write end. This leaves no
        // stray read end in the child.
        close(out[0]);
        close(out[1]);
        // execve does not search PATH, so args[0] must be a path, such as g_bin + "/bench_queries"
        // or "/bin/sh".
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve fails. spawn then sees exit status 127 and reports a failure.
        // _exit skips the copied parent's atexit handlers and stdio flushing.
        _exit(127);
    }
    // The parent must drop its write end. Otherwise the read below would never see end-of-file.
    close(out[1]);

    // The output is a few lines, well within a pipe's buffer, so it is read
    // after the child has gone and never slows the timing.
    int status = 0;
    // wait4 fills this with the child's resource use, including that of children it waited for.
    // This is how a shell pipeline's CPU covers all its programs.
    rusage usage{};
    // If the alarm fires before the child exits, wait4 returns -1 with errno EINTR instead of
    // waiting on.
    alarm(kTimeoutSeconds);
    pid_t waited = wait4(pid, &status, 0, &usage);
    // On a time-out the child is killed and reaped by a second wait4. WIFEXITED is then false for
    // the signal, so ok ends up false.
    if (waited < 0 && errno == EINTR) {
        kill(pid, SIGKILL);
        waited = wait4(pid, &status, 0, &usage);
        std::fprintf(stderr, "bench_report: %s took longer than %d s and was stopped\n", args[0].c_str(),
                     kTimeoutSeconds);
    }
    // Cancels a pending alarm, so it cannot interrupt a later child's wait.
    alarm(0);
    // After a time-out this includes the whole 300 s.
    result.wallNs = double(nowNs() - start);
    result.peakKb = double(usage.ru_maxrss);
    // Seconds and microseconds are added separately. For example, user time 1 s 200,000 µs and
    // system time 0 s 300,000 µs give 1e9 + 500,000 × 1e3 = 1.5e9 ns.
    result.cpuNs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e9
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e3;
    result.ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;

    std::string text;
    char buffer[4096];
    // The child is gone and both write ends are closed, so read returns 0 at the end. When
    // outputFile took stdout, nothing reaches the pipe and values stays empty.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    close(out[0]);
    std::size_t line = 0;
    // Each line is split at its first space. For example, "day.direct 1234.5" stores 1234.5 under
    // "day.direct". A last line without a newline is still read, because end falls back to the
    // text's size.
    while (line < text.size()) {
        std::size_t end = text.find('\n', line);
        if (end == std::string::npos)
            end = text.size();
        const std::string row = text.substr(line, end - line);
        const std::size_t space = row.find(' ');
        if (space != std::string::npos)
            result.values[row.substr(0, space)] = std::atof(row.c_str() + space + 1);
        line = end + 1;
    }
    // Any failure, time-out included, names the program on stderr and clears g_allRan.
    if (!result.ok) {
        g_allRan = false;
        std::fprintf(stderr, "bench_report: %s failed (see %s)\n", args[0].c_str(), g_log.c_str());
    }
    return result;
}

// Picks the unit by size. 800 ns gives "0.8 µs", 2.5e6 gives "2.50 ms" and 3e9 gives "3.00 s".
std::string timeText(double ns)
{
    char text[32];
    if (ns < 1e6)
        std::snprintf(text, sizeof text, "%.1f µs", ns / 1e3);
    else if (ns < 1e9)
        std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f s", ns / 1e9);
    return text;
}

// Divides by 1024, so 20,480 kB gives "20.0 MB".
std::string memoryText(double kb)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", kb / 1024);
    return text;
}

// Puts a comma before each digit that has a multiple of three digits after it. For "1000000" this
// happens at positions 1 and 4, giving "1,000,000".
std::string entriesText(long long entries)
{
    std::string digits = std::to_string(entries), text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

// Two decimals followed by "×". For example, 1.234 gives "1.23×".
std::string ratioText(double ratio)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f×", ratio);
    return text;
}

// Columns: figure, entries, median, floor, ratio, target, verdict. Widths
// count characters, not bytes, since "µ" and "×" take two bytes each.
void row(const std::string &figure, const std::string &entries, const std::string &value, const std::string &floor = {},
         const std::string &ratio = {}, const std::string &target = {}, const std::string &verdict = {})
{
    // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). "2.0 µs" is 7 bytes but
    // counts as 6. Text wider than the column is not cut; it just gets no fill.
    const auto padded = [](const std::string &text, int width, bool right) {
        int shown = 0;
        for (const unsigned char c : text)
            shown += (c & 0xC0) != 0x80;
        const std::string fill(std::size_t(std::max(0, width - shown)), ' ');
        return right ? fill + text : text + fill;
    };
    // Two spaces set the target column apart. The verdict is last and not padded.
    std::printf("%s %s %s %s %s  %s %s\n", padded(figure, 36, false).c_str(), padded(entries, 9, true).c_str(),
                padded(value, 11, true).c_str(), padded(floor, 11, true).c_str(), padded(ratio, 8, true).c_str(),
                padded(target, 14, false).c_str(), verdict.c_str());
}

// The limit itself passes. A ratio of 0, which callers use when the floor is 0 or missing, also
// reads as met.
std::string verdict(double ratio, double limit)
{
    return ratio <= limit ? "met" : "MISSED";
}

void queries(int runs)
{
    // One bench_queries child per book size, each passed the run count. Every table in this
    // function reads from these three children. operator[] on a map inserts a default entry, so a
    // missing size or name reads as 0.
    std::map<long long, Child> results;
    bool tinyFloor = false;
    for (const long long entries : kQuerySizes)
        results[entries] = spawn({g_bin + "/bench_queries", std::to_string(runs)}, bookHome(entries));

    // Each view gets a floor row and then DataSource and window rows against it. The limit is
    // judged only for the 1,000,000 book.
    const struct {
        const char *view;
        const char *title;
        double limit; // at 1,000,000 entries, against the direct query
    } views[] = {{"day", "day search", 2.0}, {"upcoming", "upcoming view", 3.0}};
    for (const auto &view : views) {
        const std::string v = view.view;
        for (const long long entries : kQuerySizes) {
            const Child &child = results[entries];
            // A name the child did not print reads as 0, which also makes every ratio against it
            // 0.
            const double direct = child.values.count(v + ".direct") ? child.values.at(v + ".direct") : 0;
            row(std::string(view.title) + ", SQLite direct (floor)", entriesText(entries), timeText(direct), {}, {}, {},
                {});
            for (const auto &[path, label] : {std::pair{".source", ", DataSource"}, std::pair{".window", ", window"}}) {
                const double value = child.values.count(v + path) ? child.values.at(v + path) : 0;
                const double ratio = direct > 0 ? value / direct : 0;
                tinyFloor = tinyFloor || direct < kTinyFloorNs;
                const bool judged = entries == 1'000'000;
                // Stays empty below 1,000,000 entries, so smaller books show figures without a
                // target or verdict. At 1,000,000 it reads, for example, "≤ 2.0× floor".
                char target[32] = "";
                if (judged)
                    std::snprintf(target, sizeof target, "≤ %.1f× floor", view.limit);
                row(std::string(view.title) + label, entriesText(entries), timeText(value), timeText(direct),
                    ratioText(ratio), target, judged ? verdict(ratio, view.limit) : std::string());
            }
        }
        // values[...] inserts 0 for a name the child never printed, so the note still prints.
        std::printf("  (%s first page: %.0f rows at 1,000, %.0f at 100,000, %.0f at 1,000,000)\n", view.title,
                    results[1'000].values[v + ".rows"], results[100'000].values[v + ".rows"],
                    results[1'000'000].values[v + ".rows"]);
    }
    // Taken from the 1,000 child only.
    std::printf("  (DataSource reads the cells of the %.0f rows the grid has room for)\n",
                results[1'000].values["screen.rows"]);
    if (tinyFloor)
        std::printf("  (a floor under %.0f µs is mostly fixed per-call cost: its ratios say little, read the "
                    "times)\n",
                    kTinyFloorNs / 1e3);
    // A separate bench_queries child in its "sparse" mode, with XDG_DATA_HOME set to <books
    // dir>/sparse. The entry count in its rows is written as text, not looked up.
    const Child sparse = spawn({g_bin + "/bench_queries", std::to_string(runs), "sparse"}, g_books + "/sparse");
    const double sparseFloor = sparse.values.count("sparse.direct") ? sparse.values.at("sparse.direct") : 0;
    const double sparseSource = sparse.values.count("sparse.source") ? sparse.values.at("sparse.source") : 0;
    row("upcoming, 10 due in 1M past, SQLite (floor)", "1,000,000", timeText(sparseFloor), {}, {}, {}, {});
    const double sparseRatio = sparseFloor > 0 ? sparseSource / sparseFloor : 0;
    // Judged at 3.0× whatever the size, unlike the view rows above.
    row("upcoming, 10 due in 1M past, DataSource", "1,000,000", timeText(sparseSource), timeText(sparseFloor),
        ratioText(sparseRatio), "≤ 3.0× floor", verdict(sparseRatio, 3.0));
    std::printf("  (the floor reads the same %.0f rows through the date index and the index of key lengths)\n",
                sparse.values.count("sparse.rows") ? sparse.values.at("sparse.rows") : 0.0);
    // The marked days of one month: the direct query is the floor.
    for (const long long entries : kQuerySizes) {
        const Child &child = results[entries];
        const double direct = child.values.count("marks.direct") ? child.values.at("marks.direct") : 0;
        const double value = child.values.count("marks.source") ? child.values.at("marks.source") : 0;
        const double ratio = direct > 0 ? value / direct : 0;
        const bool judged = entries == 1'000'000;
        row("month marks, SQLite direct (floor)", entriesText(entries), timeText(direct));
        row("month marks, through the store", entriesText(entries), timeText(value), timeText(direct), ratioText(ratio),
            judged ? "≤ 3.0× floor" : "", judged ? verdict(ratio, 3.0) : std::string());
    }
    // Search by text: filter, count and the first screen, in absolute time.
    for (const auto &[name, title] :
         {std::pair{"search.few", "search, few matches"}, std::pair{"search.many", "search, many matches"},
          std::pair{"search.short", "search, two characters"}}) {
        // Absolute targets with no floor: 30e6 ns, that is 30 ms, judged only at 1,000,000 entries
        // and never for the two-character search.
        for (const long long entries : kQuerySizes) {
            const Child &child = results[entries];
            const std::string key = std::string(name) + ".source";
            const double value = child.values.count(key) ? child.values.at(key) : 0;
            const bool judged = entries == 1'000'000 && std::string(name) != "search.short";
            row(title, entriesText(entries), timeText(value), {}, {}, judged ? "≤ 30 ms" : "",
                judged ? (value <= 30e6 ? "met" : "MISSED") : std::string());
        }
        // The 1001 is printed as given.
        std::printf("  (%s: %.0f found at 1,000 entries, %.0f at 1,000,000; counted up to %d)\n", title,
                    results[1'000].values[std::string(name) + ".count"],
                    results[1'000'000].values[std::string(name) + ".count"], 1001);
    }
    // Read from the 1,000,000 child.
    std::printf("  (making the search index, on the first search of a book: %s of CPU at 1,000,000 entries; "
                "next to nothing once the book has it)\n",
                timeText(results[1'000'000].values["search.index"]).c_str());
    // The day search as the user meets it: a click and what Qt paints for it,
    // against the same query shown by a bare grid.
    {
        // Only the 1,000,000 child reports day.grid and day.click here. A missing value reads as
        // 0, and the ratio becomes 0.
        Child &child = results[1'000'000];
        const double floor = child.values["day.grid"], value = child.values["day.click"];
        const double ratio = floor > 0 ? value / floor : 0;
        row("day search, bare grid (floor)", entriesText(1'000'000), timeText(floor));
        row("day search, window vs bare grid", entriesText(1'000'000), timeText(value), timeText(floor),
            ratioText(ratio), "≤ 1.5× floor", verdict(ratio, 1.5));
        std::printf(
            "  (the floor: the same SQLite query, its %.0f rows put in a plain model reset in place and a bare\n"
            "   QTableView of the grid's size repainted; the window: a click on Oggi and the painting it causes)\n",
            child.values["grid.rows"]);
    }
    // Scaling rows: the same child figure at 1,000,000 over its value at 1,000. For example, 110
    // µs against 100 µs gives 1.10×, which is met at ≤ 1.2.
    for (const auto &[path, label] : {std::pair{".source", "DataSource"}, std::pair{".window", "window"}}) {
        const double small = results[1'000].values["day" + std::string(path)];
        const double large = results[1'000'000].values["day" + std::string(path)];
        const double ratio = small > 0 ? large / small : 0;
        row(std::string("day search 1M vs 1k, ") + label, "1M/1k", timeText(large), timeText(small), ratioText(ratio),
            "≤ 1.2×", verdict(ratio, 1.2));
    }
}

// The search index of a book that has none, made on a copy of a book of a
// million entries that never had one; SQLite's own trigram index of the same
// notes is the floor.
void searchIndex(int runs)
{
    // Runs at most 3 times, since std::min(runs, 3) caps the count. The pristine book and the work
    // directory are passed as arguments. The 1,000 home only fills the child's environment.
    const Child child = spawn({g_bin + "/bench_queries", std::to_string(std::min(runs, 3)), "index",
                               g_books + "/pristine-1000000.db", g_work},
                              bookHome(1'000));
    // A missing name reads as 0.0, so the ratio falls to 0.
    const auto value = [&child](const char *name) { return child.values.count(name) ? child.values.at(name) : 0.0; };
    const double floor = value("index.floor"), build = value("index.build");
    const double ratio = floor > 0 ? build / floor : 0;
    row("search index build, SQLite FTS5 (floor)", entriesText(1'000'000), timeText(floor));
    row("search index build, 1M", entriesText(1'000'000), timeText(build), timeText(floor), ratioText(ratio),
        "≤ 1.5× floor", verdict(ratio, 1.5));
    // The table rows hold CPU time; the two wall times appear only in this note. The 50'000 is
    // printed as given.
    std::printf("  (CPU time; wall time %s for the floor, %s for Tivra's, which works in steps of %d notes)\n",
                timeText(value("index.floor.wall")).c_str(), timeText(value("index.build.wall")).c_str(), 50'000);
}

// Medians of the window's start-up, by book size: wall time and peak memory.
struct StartUp {
    // Medians keyed by book size, filled only for kQuerySizes. preview looks up the 1,000,000
    // entries.
    std::map<long long, double> ns, kb;
};

// Returns the start-up medians so that preview can be set against them.
StartUp startup(int runs)
{
    std::vector<double> bareNs, bareKb, textNs, textKb;
    std::map<long long, std::vector<double>> ns, kb;
    // The three warm-up spawns here are not timed. Their results are thrown away.
    spawn({g_bin + "/bench_bare"}, bookHome(1'000)); // warms the file cache
    spawn({g_bin + "/bench_bare", "--text"}, bookHome(1'000));
    for (const long long entries : kQuerySizes)
        spawn({g_bin + "/bench_startup"}, bookHome(entries));
    // Each run times all five programs in turn, so every program's samples come from the same
    // stretch of time.
    for (int run = 0; run < runs; ++run) {
        const Child bare = spawn({g_bin + "/bench_bare"}, bookHome(1'000));
        bareNs.push_back(bare.wallNs);
        bareKb.push_back(bare.peakKb);
        const Child text = spawn({g_bin + "/bench_bare", "--text"}, bookHome(1'000));
        textNs.push_back(text.wallNs);
        textKb.push_back(text.peakKb);
        for (const long long entries : kQuerySizes) {
            const Child child = spawn({g_bin + "/bench_startup"}, bookHome(entries));
            ns[entries].push_back(child.wallNs);
            kb[entries].push_back(child.peakKb);
        }
    }
    // The bare window is the floor for both time and memory. The labelled window is only a
    // reference row without a target.
    const double floorNs = median(bareNs), floorKb = median(bareKb);
    row("start-up, bare Qt window (floor)", "-", timeText(floorNs));
    row("start-up, window + 1 label (ref.)", "-", timeText(median(textNs)), timeText(floorNs),
        ratioText(median(textNs) / floorNs));
    for (const long long entries : kQuerySizes) {
        // Judged at 1,000,000 entries against 1.6 times the bare window.
        const double ratio = median(ns[entries]) / floorNs;
        const bool judged = entries == 1'000'000;
        row("start-up to first paint", entriesText(entries), timeText(median(ns[entries])), timeText(floorNs),
            ratioText(ratio), judged ? "≤ 1.6× floor" : "", judged ? verdict(ratio, 1.6) : "");
    }
    row("peak memory, bare Qt window (floor)", "-", memoryText(floorKb));
    char textExtra[32];
    std::snprintf(textExtra, sizeof textExtra, "+%.1f MB", (median(textKb) - floorKb) / 1024);
    row("peak memory, window + 1 label (ref.)", "-", memoryText(median(textKb)), memoryText(floorKb), textExtra);
    for (const long long entries : kQuerySizes) {
        // Memory is judged as megabytes above the floor, not as a ratio. For example, a median of
        // 61,440 kB against a 40,960 kB floor is +20.0 MB, which misses the 15 MB target.
        const double extraMb = (median(kb[entries]) - floorKb) / 1024;
        char extra[32];
        std::snprintf(extra, sizeof extra, "+%.1f MB", extraMb);
        const bool judged = entries == 1'000'000;
        row("peak memory at start-up", entriesText(entries), memoryText(median(kb[entries])), memoryText(floorKb),
            extra, judged ? "≤ floor + 15 MB" : "", judged ? (extraMb <= 15 ? "met" : "MISSED") : "");
    }
    // Recomputed from the same samples, so preview sees exactly the medians printed above.
    StartUp result;
    for (const long long entries : kQuerySizes) {
        result.ns[entries] = median(ns[entries]);
        result.kb[entries] = median(kb[entries]);
    }
    return result;
}

void preview(int runs, const StartUp &window)
{
    // Keyed by book size. Each holds the median over the runs, except pages, which keeps the last
    // run's count.
    std::map<long long, double> first, last, firstCpu, lastCpu, kb, pages;
    const auto value
        = [](const Child &child, const char *name) { return child.values.count(name) ? child.values.at(name) : 0.0; };
    for (const long long entries : kPreviewSizes) {
        std::vector<double> firsts, lasts, firstCpus, lastCpus, peaks;
        // One untimed warm-up run per size.
        spawn({g_bin + "/bench_preview"}, bookHome(entries)); // warms the file cache
        for (int run = 0; run < runs; ++run) {
            const Child child = spawn({g_bin + "/bench_preview"}, bookHome(entries));
            firsts.push_back(value(child, "preview.first.ns"));
            lasts.push_back(value(child, "preview.last.ns"));
            firstCpus.push_back(value(child, "preview.first.cpu"));
            lastCpus.push_back(value(child, "preview.last.cpu"));
            peaks.push_back(child.peakKb);
            pages[entries] = value(child, "preview.pages");
        }
        first[entries] = median(firsts);
        last[entries] = median(lasts);
        firstCpu[entries] = median(firstCpus);
        lastCpu[entries] = median(lastCpus);
        kb[entries] = median(peaks);
        char figure[64];
        std::snprintf(figure, sizeof figure, "preview to first page, %.0f pages", pages[entries]);
        // The target column only carries the word "wall" here, marking the row as wall time.
        row(figure, entriesText(entries), timeText(first[entries]), {}, {}, "wall");
        row("preview to first page, CPU", entriesText(entries), timeText(firstCpu[entries]));
    }
    const long long big = 1'000'000;
    // CPU of the first page at 1,000,000 over 10,000. A 0 at 10,000 gives ratio 0.
    const double scale = firstCpu[10'000] > 0 ? firstCpu[big] / firstCpu[10'000] : 0;
    row("preview first page 1M vs 10k, CPU", "1M/10k", timeText(firstCpu[big]), timeText(firstCpu[10'000]),
        ratioText(scale), "≤ 1.2×", verdict(scale, 1.2));
    const double wallScale = first[10'000] > 0 ? first[big] / first[10'000] : 0;
    row("preview first page 1M vs 10k, wall", "1M/10k", timeText(first[big]), timeText(first[10'000]),
        ratioText(wallScale), "(reference)");
    // Looks up the 1,000,000 start-up from startup's result. If it is missing, both it and the
    // ratio are 0.
    const double startNs = window.ns.count(big) ? window.ns.at(big) : 0;
    const double startRatio = startNs > 0 ? first[big] / startNs : 0;
    row("preview first page vs start-up, wall", entriesText(big), timeText(first[big]), timeText(startNs),
        ratioText(startRatio), "≤ 2× start-up", verdict(startRatio, 2.0));
    // The comparison is strict: exactly 2.0 misses.
    const double lastRatio = firstCpu[big] > 0 ? lastCpu[big] / firstCpu[big] : 0;
    row("preview last page after a jump, CPU", entriesText(big), timeText(lastCpu[big]), timeText(firstCpu[big]),
        ratioText(lastRatio), "< 2× first page", lastRatio < 2.0 ? "met" : "MISSED");
    row("preview last page after a jump, wall", entriesText(big), timeText(last[big]), timeText(first[big]),
        ratioText(first[big] > 0 ? last[big] / first[big] : 0), "(reference)");
    const double startKb = window.kb.count(big) ? window.kb.at(big) : 0;
    // Extra memory of the whole process with the preview open, over the start-up peak of the same
    // book.
    const double extraMb = (kb[big] - startKb) / 1024;
    char extra[32];
    std::snprintf(extra, sizeof extra, "+%.1f MB", extraMb);
    row("peak memory, preview open", entriesText(big), memoryText(kb[big]), memoryText(startKb), extra,
        "≤ start-up + 40 MB", extraMb <= 40 ? "met" : "MISSED");
    std::printf("  (preview: from the print command to the first page painted; last page: from the jump to the\n"
                "   last page to that page painted; memory: the whole process, window and preview open)\n");
}

// Counts '\n' bytes, so a last line without a newline is not counted. A file that cannot be opened
// counts 0.
long long lineCount(const std::string &path)
{
    long long lines = 0;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(file)) != EOF;)
            lines += c == '\n';
        std::fclose(file);
    }
    return lines;
}

// The command line's agenda as a whole process: start, open the book read-only,
// one range query, print. Its floor is the same program answering --version.
void agenda(int runs)
{
    // The application is found relative to the bin directory.
    const std::string tivra = g_bin + "/../src/app/tivra";
    // Every agenda run rewrites this file. Because lineCount reads it right after each child,
    // lines keeps the last run's count for each range and size.
    const std::string output = g_work + "/agenda.txt";
    const struct {
        const char *days;
        const char *title;
    } ranges[] = {{"7", "tivra --agenda (7 days)"}, {"366", "tivra --agenda --giorni 366"}};
    // Untimed warm-up of --version and of the 7-day agenda on each book.
    spawn({tivra, "--version"}, bookHome(1'000));
    for (const long long entries : kQuerySizes)
        spawn({tivra, "--agenda"}, bookHome(entries), output);

    std::vector<double> floorNs, floorKb, smallKb;
    std::map<std::string, std::map<long long, std::vector<double>>> ns, kb;
    std::map<std::string, std::map<long long, long long>> lines;
    for (int run = 0; run < runs; ++run) {
        const Child floor = spawn({tivra, "--version"}, bookHome(1'000));
        floorNs.push_back(floor.wallNs);
        floorKb.push_back(floor.peakKb);
        // A 366-day agenda on the 10,000 book. Its peak memory is only the baseline for the
        // memory-growth row below.
        smallKb.push_back(spawn({tivra, "--agenda", "--giorni", "366"}, bookHome(10'000), output).peakKb);
        for (const auto &range : ranges) {
            for (const long long entries : kQuerySizes) {
                const Child child = spawn({tivra, "--agenda", "--giorni", range.days}, bookHome(entries), output);
                ns[range.days][entries].push_back(child.wallNs);
                kb[range.days][entries].push_back(child.peakKb);
                lines[range.days][entries] = lineCount(output);
            }
        }
    }
    std::remove(output.c_str());
    const double floor = median(floorNs);
    row("tivra --version (floor)", "-", timeText(floor));
    for (const auto &range : ranges) {
        for (const long long entries : kQuerySizes) {
            const double time = median(ns[range.days][entries]);
            // Judged only for 7 days at 1,000,000 entries, against an absolute second (1e9 ns,
            // strict).
            const bool judged = entries == 1'000'000 && std::string(range.days) == "7";
            row(range.title, entriesText(entries), timeText(time), timeText(floor), ratioText(time / floor),
                judged ? "< 1 s" : "", judged ? (time < 1e9 ? "met" : "MISSED") : "");
        }
    }
    row("peak memory, tivra --version (floor)", "-", memoryText(median(floorKb)));
    for (const auto &range : ranges) {
        const double peak = median(kb[range.days][1'000'000]);
        char extra[32];
        std::snprintf(extra, sizeof extra, "+%.1f MB", (peak - median(floorKb)) / 1024);
        row(std::string("peak memory, ") + range.title, entriesText(1'000'000), memoryText(peak),
            memoryText(median(floorKb)), extra);
    }
    {
        // Peak memory of the 366-day agenda on the 1,000,000 book over the same run on the 10,000
        // book.
        const double large = median(kb["366"][1'000'000]), small = median(smallKb);
        const double ratio = small > 0 ? large / small : 0;
        row("peak memory, --giorni 366, 1M vs 10k", "1M/10k", memoryText(large), memoryText(small), ratioText(ratio),
            "≤ 1.3×", verdict(ratio, 1.3));
    }
    std::printf("  (lines printed: 7 days %lld at 1,000, %lld at 100,000, %lld at 1,000,000; 366 days %lld at "
                "1,000,000)\n",
                lines["7"][1'000], lines["7"][100'000], lines["7"][1'000'000], lines["366"][1'000'000]);
}

// main calls this only with a positive run count.
void printing(int runs)
{
    std::map<long long, double> ns, kb, pages;
    for (const long long entries : kPrintSizes) {
        std::vector<double> times, peaks;
        const std::string pdf = g_work + "/print-" + std::to_string(entries) + ".pdf";
        // A million entries take about a minute: printed once.
        const int repeats = entries >= 1'000'000 ? std::min(runs, 1) : runs;
        for (int run = 0; run < repeats; ++run) {
            // The book path and the PDF path are passed as arguments; bookHome also points the
            // child at the same book.
            const Child child = spawn({g_bin + "/bench_print", bookFile(entries), pdf}, bookHome(entries));
            times.push_back(child.values.count("print.ns") ? child.values.at("print.ns") : 0);
            peaks.push_back(child.peakKb);
            // Keeps the last run's page count.
            pages[entries] = child.values.count("print.pages") ? child.values.at("print.pages") : 0;
        }
        // The PDF is removed once its size is done, so only one is on disk at a time.
        std::remove(pdf.c_str());
        ns[entries] = median(times);
        kb[entries] = median(peaks);
        char figure[64];
        std::snprintf(figure, sizeof figure, "printing to PDF, %.0f pages, CPU", pages[entries]);
        row(figure, entriesText(entries), timeText(ns[entries]));
        row("printing to PDF, peak memory", entriesText(entries), memoryText(kb[entries]));
    }
    const double timeRatio = ns[10'000] > 0 ? ns[100'000] / ns[10'000] : 0;
    const double memoryRatio = kb[10'000] > 0 ? kb[100'000] / kb[10'000] : 0;
    // A linear target allows up to 12×. For example, 1 s at 10,000 and 11 s at 100,000 give
    // 11.00×, which is met.
    row("printing time 100k vs 10k", "100k/10k", timeText(ns[100'000]), timeText(ns[10'000]), ratioText(timeRatio),
        "≈ 10× (linear)", timeRatio <= 12.0 ? "met" : "MISSED");
    row("printing peak memory 100k vs 10k", "100k/10k", memoryText(kb[100'000]), memoryText(kb[10'000]),
        ratioText(memoryRatio), "≤ 1.2×", verdict(memoryRatio, 1.2));
    const double millionTime = ns[100'000] > 0 ? ns[1'000'000] / ns[100'000] : 0;
    // The million-entry memory is set against the 10,000 book, not the 100,000 one.
    const double millionMemory = kb[10'000] > 0 ? kb[1'000'000] / kb[10'000] : 0;
    row("printing time 1M vs 100k", "1M/100k", timeText(ns[1'000'000]), timeText(ns[100'000]), ratioText(millionTime),
        "≈ 10× (linear)", millionTime <= 12.0 ? "met" : "MISSED");
    row("printing peak memory 1M vs 10k", "1M/10k", memoryText(kb[1'000'000]), memoryText(kb[10'000]),
        ratioText(millionMemory), "≤ 1.2×", verdict(millionMemory, 1.2));
}

// Export of a book to iCalendar and import of that file into an empty book:
// both stream, so time grows with the book and memory does not.
void calendar(int runs)
{
    // Arrays indexed by mode: 0 is export and 1 is import, as in modes.
    std::map<long long, double> ns[2], kb[2], entries[2];
    const char *modes[] = {"export", "import"};
    for (const long long size : kCalendarSizes) {
        const std::string ics = g_work + "/calendar-" + std::to_string(size) + ".ics";
        const std::string imported = g_work + "/calendar-" + std::to_string(size) + ".db";
        // Export runs first for each size. It writes the .ics file that the import runs then read
        // into the imported book.
        for (int mode = 0; mode < 2; ++mode) {
            std::vector<double> times, peaks;
            for (int run = 0; run < runs; ++run) {
                const std::string book = mode == 0 ? bookFile(size) : imported;
                const Child child = spawn({g_bin + "/bench_calendar", modes[mode], book, ics}, bookHome(size));
                times.push_back(child.values.count("calendar.ns") ? child.values.at("calendar.ns") : 0);
                peaks.push_back(child.peakKb);
                // Keeps the last run's count of entries.
                entries[mode][size] = child.values.count("calendar.entries") ? child.values.at("calendar.entries") : 0;
            }
            ns[mode][size] = median(times);
            kb[mode][size] = median(peaks);
        }
        struct stat info {};
        // Measured before the file is removed below. For example, 52,428,800 bytes gives 50.0 MB.
        // A failed stat prints 0.
        const double fileMb = stat(ics.c_str(), &info) == 0 ? double(info.st_size) / (1024 * 1024) : 0;
        // The floors: the same rows printed as fixed text, and copied into a
        // new book with the same indexes, straight through SQLite.
        std::vector<double> floors[2];
        const std::string floorFile = g_work + "/calendar-floor.ics", floorBook = g_work + "/calendar-floor.db";
        for (int run = 0; run < runs; ++run) {
            for (int mode = 0; mode < 2; ++mode) {
                // In export mode the floor reads the book and writes floorFile. In import mode it
                // reads the book again and writes floorBook.
                const Child child
                    = spawn({g_bin + "/bench_calendar_floor", modes[mode], mode == 0 ? bookFile(size) : floorBook,
                             mode == 0 ? floorFile : bookFile(size)},
                            bookHome(size));
                floors[mode].push_back(child.values.count("floor.ns") ? child.values.at("floor.ns") : 0);
            }
        }
        // All four files are removed only after the floors and the file size are measured.
        std::remove(floorFile.c_str());
        std::remove(floorBook.c_str());
        std::remove(ics.c_str());
        std::remove(imported.c_str());
        // The export and import ratios use separate floors, with limits of 2× and 3×.
        const double exportFloor = median(floors[0]), importFloor = median(floors[1]);
        const double exportRatio = exportFloor > 0 ? ns[0][size] / exportFloor : 0;
        const double importRatio = importFloor > 0 ? ns[1][size] / importFloor : 0;
        row("iCalendar export, CPU", entriesText(size), timeText(ns[0][size]), timeText(exportFloor),
            ratioText(exportRatio), "≤ 2× sqlite3", verdict(exportRatio, 2.0));
        row("iCalendar export, peak memory", entriesText(size), memoryText(kb[0][size]));
        row("iCalendar import, CPU", entriesText(size), timeText(ns[1][size]), timeText(importFloor),
            ratioText(importRatio), "≤ 3× sqlite3", verdict(importRatio, 3.0));
        row("iCalendar import, peak memory", entriesText(size), memoryText(kb[1][size]));
        std::printf("  (%s entries: a file of %.1f MB, %.0f entries back in the new book)\n", entriesText(size).c_str(),
                    fileMb, entries[1][size]);
    }
    // Compares 1,000,000 with 100,000 for each mode: time against the ≤ 12 allowance, memory
    // against 1.2×.
    for (int mode = 0; mode < 2; ++mode) {
        const std::string what = std::string("iCalendar ") + modes[mode];
        const double small = ns[mode][100'000], large = ns[mode][1'000'000];
        const double timeRatio = small > 0 ? large / small : 0;
        row(what + " time 1M vs 100k", "1M/100k", timeText(large), timeText(small), ratioText(timeRatio),
            "≈ 10× (linear)", timeRatio <= 12.0 ? "met" : "MISSED");
        const double memoryRatio = kb[mode][100'000] > 0 ? kb[mode][1'000'000] / kb[mode][100'000] : 0;
        row(what + " memory 1M vs 100k", "1M/100k", memoryText(kb[mode][1'000'000]), memoryText(kb[mode][100'000]),
            ratioText(memoryRatio), "≤ 1.2×", verdict(memoryRatio, 1.2));
    }
}

// tivra --importa of the older program's Access book into a home with no
// book, against mdb-export piped into sqlite3 in one transaction: into a bare
// table (the bare floor, which the target is set against), and into a table
// with the book's three indexes (the indexed floor), which every insert of
// the import also keeps up to date. All are whole processes;
// the pipelines' CPU counts their three programs.
void legacy(int runs)
{
    // The application is found relative to the bin directory, as in agenda.
    const std::string tivra = g_bin + "/../src/app/tivra";
    const std::string table = "CREATE TABLE Appunti (note TEXT(50), data DATE, ricorre TEXT(10));";
    const std::string indexes = "CREATE INDEX Appunti_ricorre ON Appunti (ricorre); "
                                "CREATE INDEX Appunti_data ON Appunti (data); "
                                "CREATE INDEX Appunti_kind ON Appunti (length(ricorre));";
    std::map<long long, double> kb;
    for (const long long size : kLegacySizes) {
        const std::string file = g_books + "/legacy/" + std::to_string(size) + ".mdb";
        const std::string home = g_work + "/legacy-home";
        const std::string book = home + "/DurirOvaru/tivra.db";
        const std::string floorBook = g_work + "/legacy-floor.db";
        const auto pipeline = [&](const std::string &schema) {
            return "(echo '" + schema + " PRAGMA synchronous=FULL; BEGIN;'; mdb-export -I sqlite '" + file
                + "' Appunti; echo 'COMMIT;') | sqlite3 '" + floorBook + "'";
        };
        // Index 0 is the bare floor and index 1 the indexed floor, in the order of names below.
        const std::string floors[] = {pipeline(table), pipeline(table + " " + indexes)};
        std::vector<double> wall, cpu, peaks, floorWall[2], floorCpu[2];
        for (int run = 0; run < runs; ++run) {
            // The book is removed before each import, so every import starts in a home with no
            // book. The import then creates it at home/DurirOvaru/tivra.db, the path held in book.
            std::remove(book.c_str());
            const Child child = spawn({tivra, "--importa", file}, home);
            if (!child.ok)
                g_allRan = false;
            wall.push_back(child.wallNs);
            cpu.push_back(child.cpuNs);
            peaks.push_back(child.peakKb);
            for (int kind = 0; kind < 2; ++kind) {
                // Each pipeline starts from an absent database, so the CREATE statements never
                // meet an existing table.
                std::remove(floorBook.c_str());
                // Run under /bin/sh -c. The child's CPU covers sh, mdb-export and sqlite3, because
                // rusage counts the children it waited for.
                const Child floor = spawn({"/bin/sh", "-c", floors[kind]}, home);
                if (!floor.ok)
                    g_allRan = false;
                floorWall[kind].push_back(floor.wallNs);
                floorCpu[kind].push_back(floor.cpuNs);
            }
        }
        std::remove(book.c_str());
        std::remove(floorBook.c_str());
        kb[size] = median(peaks);
        const bool judged = size == 100'000;
        const char *names[] = {"bare floor", "indexed floor"};
        for (int kind = 0; kind < 2; ++kind) {
            for (const bool isCpu : {false, true}) {
                const double value = median(isCpu ? cpu : wall);
                const double floor = median(isCpu ? floorCpu[kind] : floorWall[kind]);
                const double ratio = floor > 0 ? value / floor : 0;
                // Only the bare floor at 100,000 entries carries a target. The indexed floor and
                // the smaller book are shown without a verdict.
                const bool target = judged && kind == 0;
                row(std::string("legacy import, ") + (isCpu ? "CPU" : "wall") + " (" + names[kind] + ")",
                    entriesText(size), timeText(value), timeText(floor), ratioText(ratio), target ? "≤ 2× floor" : "",
                    target ? verdict(ratio, 2.0) : std::string());
            }
        }
        row("legacy import, peak memory", entriesText(size), memoryText(kb[size]));
    }
    // Peak memory at 100,000 over 10,000, limit 1.2×.
    const double memoryRatio = kb[10'000] > 0 ? kb[100'000] / kb[10'000] : 0;
    row("legacy import memory 100k vs 10k", "100k/10k", memoryText(kb[100'000]), memoryText(kb[10'000]),
        ratioText(memoryRatio), "≤ 1.2×", verdict(memoryRatio, 1.2));
}

} // namespace

} // namespace tivra::bench

int main(int argc, char **argv)
{
    using namespace tivra::bench;
    // Five arguments, or six with "legacy".
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: bench_report <bin dir> <books dir> <work dir> <runs> <print runs> [legacy]\n");
        return 2;
    }
    g_bin = argv[1];
    g_books = argv[2];
    g_work = argv[3];
    g_log = g_work + "/bench.log";
    // atoi reads a non-number as 0, so runs is raised to at least 1. printRuns may be 0, which
    // skips printing and iCalendar.
    const int runs = std::max(1, std::atoi(argv[4]));
    const int printRuns = std::max(0, std::atoi(argv[5]));
    // mkdir failures, such as a directory that already exists, are ignored.
    mkdir(g_work.c_str(), 0755);
    mkdir((g_work + "/runtime").c_str(), 0700);
    // Clears the log, so it holds only this report's children.
    std::remove(g_log.c_str());
    // Zero-initialised, so the mask is empty and there are no flags.
    struct sigaction action {};
    action.sa_handler = onAlarm; // no SA_RESTART: the wait returns on time-out
    sigaction(SIGALRM, &action, nullptr);

    std::printf("Medians of %d runs (printing: %d); ratios are against the floor measured in this run.\n"
                "Searches: CPU time of one call. Start-up: wall time of the whole process until the first\n"
                "paint, and its peak resident memory. Agenda: wall time of the whole process, output to a\n"
                "file. Printing: CPU time of rendering and peak memory.\n"
                "iCalendar (as many runs as printing): CPU time of the export or import and peak memory.\n"
                "Legacy import: wall and CPU time of the whole process, and its peak memory.\n\n",
                runs, printRuns);
    // The header goes through row, so its columns line up with the figures.
    row("figure", "entries", "median", "floor", "ratio", "target", "");
    // The dash widths repeat row's column widths: 36, 9, 11, 11, 8 and 14.
    row(std::string(36, '-'), std::string(9, '-'), std::string(11, '-'), std::string(11, '-'), std::string(8, '-'),
        std::string(14, '-'), "------");
    // The legacy-only mode prints the header and the legacy rows, then exits.
    if (argc == 7 && std::string(argv[6]) == "legacy") {
        legacy(runs);
        return g_allRan ? 0 : 1;
    }
    queries(runs);
    searchIndex(runs);
    // startup must run before preview, which compares against the returned medians.
    const StartUp window = startup(runs);
    preview(runs, window);
    agenda(runs);
    legacy(runs);
    // With printRuns 0 both sections print "not run" rows instead.
    if (printRuns > 0) {
        printing(printRuns);
        calendar(printRuns);
    } else {
        row("printing", "-", "not run");
        row("iCalendar export and import", "-", "not run");
    }
    return g_allRan ? 0 : 1;
}
