// The floors for the iCalendar export and import, straight through SQLite:
//
//   bench_calendar_floor export <book> <file>   the rows printed as the same
//                                               VEVENT text, built in SQL
//   bench_calendar_floor import <new book> <book>   the rows of book inserted
//                                               into a new book with the same
//                                               indexes, in one transaction
//
// Prints "floor.ns", the CPU time of the work without the process start.

#include "benchclock.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool run(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The same text as the export's, built by SQLite itself, as the sqlite3
// shell would print it.
const char kEventText[]
    = "SELECT 'BEGIN:VEVENT'||char(13,10)||'UID:tivra-'||rowid||'-'||lower(hex(randomblob(12)))||char(13,10)"
      "||'DTSTAMP:20250101T000000Z'||char(13,10)||'DTSTART;VALUE=DATE:'||replace(data,'-','')||char(13,10)"
      "||'DTEND;VALUE=DATE:'||replace(date(data,'+1 day'),'-','')||char(13,10)||'SUMMARY:'||note||char(13,10)"
      "||'END:VEVENT'||char(13,10) FROM Appunti";

bool exportRows(const char *bookPath, const char *filePath)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *select = nullptr;
    FILE *file = std::fopen(filePath, "wb");
    bool ok = file && sqlite3_open_v2(bookPath, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, kEventText, -1, &select, nullptr) == SQLITE_OK;
    while (ok && sqlite3_step(select) == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(select, 0);
        if (text)
            std::fputs(reinterpret_cast<const char *>(text), file);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    if (file)
        ok = std::fclose(file) == 0 && ok;
    return ok;
}

bool importRows(const char *newPath, const char *bookPath)
{
    std::remove(newPath);
    sqlite3 *db = nullptr;
    sqlite3_stmt *select = nullptr, *insert = nullptr;
    const std::string attach = std::string("ATTACH DATABASE '") + bookPath + "' AS source";
    bool ok = sqlite3_open(newPath, &db) == SQLITE_OK && run(db, "PRAGMA synchronous=FULL")
        && run(db, "CREATE TABLE Appunti (note TEXT(50), data DATE, ricorre TEXT(10))")
        && run(db, "CREATE INDEX Appunti_ricorre ON Appunti (ricorre)")
        && run(db, "CREATE INDEX Appunti_data ON Appunti (data)")
        && run(db, "CREATE INDEX Appunti_kind ON Appunti (length(ricorre))") && run(db, attach.c_str())
        && sqlite3_prepare_v2(db, "SELECT note, data, ricorre FROM source.Appunti", -1, &select, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "INSERT INTO main.Appunti (note, data, ricorre) VALUES (?, ?, ?)", -1, &insert,
                              nullptr)
            == SQLITE_OK
        && run(db, "BEGIN IMMEDIATE");
    while (ok && sqlite3_step(select) == SQLITE_ROW) {
        for (int i = 0; i < 3; ++i)
            sqlite3_bind_text(insert, i + 1, reinterpret_cast<const char *>(sqlite3_column_text(select, i)),
                              sqlite3_column_bytes(select, i), SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(select);
    sqlite3_finalize(insert);
    ok = ok && run(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4 || (std::strcmp(argv[1], "export") != 0 && std::strcmp(argv[1], "import") != 0)) {
        std::fprintf(stderr, "usage: bench_calendar_floor export <book> <file> | import <new book> <book>\n");
        return 2;
    }
    const std::int64_t start = tivra::bench::processCpuNs();
    const bool ok = std::strcmp(argv[1], "export") == 0 ? exportRows(argv[2], argv[3]) : importRows(argv[2], argv[3]);
    const std::int64_t elapsed = tivra::bench::processCpuNs() - start;
    if (!ok)
        return 1;
    std::printf("floor.ns %lld\n", static_cast<long long>(elapsed));
    return 0;
}
