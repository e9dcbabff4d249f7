// Writes a generated book of deadlines, the same every time for a given size:
// a third each of once-only, monthly and annual entries, dates from 1970 to
// 2039 in no particular order, notes of 8 to 50 characters. Same table and
// indexes as a book created by the program.
//
//   bench_makebook <file> <entries>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives a sequence of 64-bit values that depends only on the starting state: each call advances
// state by a fixed step and mixes the result with shifts, xors and multiplies. below(n) reduces it
// to 0..n-1 by remainder, so n must be positive.
struct SplitMix {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % std::uint64_t(n)); }
};

struct Civil {
    int year, month, day;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
Civil civilFromDays(std::int64_t z)
{
    // Worked example: day 0 gives era 4, doe 135080, yoe 369, doy 306, mp 10, d 1, and so m 1 and
    // year 1969+1, that is 1970-01-01. The year inside the era starts in March, which is why
    // months 1 and 2 add one to the year.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = std::int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {int(y + (m <= 2)), int(m), int(d)};
}

const std::vector<std::string> kWords = {
    "pagare",       "bolletta",      "luce",          "gas",
    "acqua",        "telefono",      "affitto",       "rata",
    "mutuo",        "assicurazione", "auto",          "bollo",
    "revisione",    "tagliando",     "dentista",      "medico",
    "visita",       "controllo",     "analisi",       "compleanno",
    "anniversario", "Maria",         "Giuseppe",      "Lucia",
    "Francesco",    "nonna",         "zio",           "condominio",
    "riunione",     "scuola",        "iscrizione",    "tasse",
    "IMU",          "TARI",          "dichiarazione", "730",
    "F24",          "banca",         "bonifico",      "abbonamento",
    "palestra",     "rinnovo",       "passaporto",    "carta d'identità",
    "patente",      "scadenza",      "garanzia",      "lavatrice",
    "caldaia",      "manutenzione",  "giardino",      "potatura",
    "veterinario",  "vaccino",       "gatto",         "cane",
    "città",        "perché",        "più",           "caffè",
    "ufficio",      "consegna",      "progetto",      "fattura",
};

// Characters, not bytes: UTF-8 continuation bytes do not count.
int characters(const std::string &text)
{
    int count = 0;
    // Counts every byte that is not a UTF-8 continuation byte, so "città" (6 bytes) counts 5.
    for (const unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

std::string note(SplitMix &random)
{
    // Words are added while the note stays within target. The first word that would pass it ends
    // the note, so a note can fall short of target.
    const int target = 8 + random.below(43); // 8..50
    std::string text;
    while (true) {
        const std::string &word = kWords[random.below(int(kWords.size()))];
        // The space before a word counts too: "rata" plus "mutuo" makes 4+1+5 = 10.
        const int joined = characters(text) + (text.empty() ? 0 : 1) + characters(word);
        if (joined > target)
            break;
        if (!text.empty())
            text += ' ';
        text += word;
    }
    // Reached when the first word drawn is already longer than target, for instance
    // "assicurazione" (13) against a target of 8.
    if (text.empty())
        text = "promemoria";
    return text;
}

bool run(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    // The failing SQL is printed with SQLite's message, which must be released with sqlite3_free.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "bench_makebook: %s: %s\n", sql, message ? message : "?");
        sqlite3_free(message);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // With "sparse N", every entry is a once-only one dated before 2025 but N,
    // spread evenly: half dated in 2030, half recurring.
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "sparse") == 0)) {
        std::fprintf(stderr, "usage: bench_makebook <file> <entries> [sparse <due entries>]\n");
        return 2;
    }
    const std::string path = argv[1];
    const long long entries = std::atoll(argv[2]);
    // -1 marks an ordinary book. With "sparse 0", every entry is once-only and dated before 2025.
    const long long due = argc == 5 ? std::atoll(argv[4]) : -1;
    // The book is built under a side name and renamed only after COMMIT, so a failed run leaves
    // nothing at path.
    const std::string partial = path + ".partial";
    std::remove(partial.c_str());

    sqlite3 *db = nullptr;
    if (sqlite3_open(partial.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "bench_makebook: cannot create %s\n", partial.c_str());
        return 1;
    }
    // No journal and no syncing, all in one transaction: a crash can only spoil the side file,
    // which a rerun replaces.
    bool ok = run(db, "PRAGMA journal_mode=OFF") && run(db, "PRAGMA synchronous=OFF") && run(db, "BEGIN")
        && run(db, "CREATE TABLE \"Appunti\" (note TEXT(50), data DATE, ricorre TEXT(10))");

    sqlite3_stmt *insert = nullptr;
    ok = ok
        && sqlite3_prepare_v2(db, "INSERT INTO \"Appunti\" (note, data, ricorre) VALUES (?, ?, ?)", -1, &insert,
                              nullptr)
            == SQLITE_OK;
    // A fixed seed, and draws always made in the same order, give the same book for the same
    // arguments.
    SplitMix random{20250314};
    const int span = 25567; // 1970-01-01 .. 2039-12-31
    for (long long i = 0; ok && i < entries; ++i) {
        const bool sparse = due >= 0;
        // One row in each step of entries/due, the middle one. With 1000 entries and 10 due, the
        // step is 100 and rows 50, 150 … 950 are due. This assumes due is at most entries, so the
        // step is at least one.
        const bool isDue = sparse && due > 0 && i % (entries / due) == entries / due / 2;
        Civil date = civilFromDays(random.below(sparse ? 20089 : span)); // sparse: before 2025
        // Even due rows move to 2030. Since 2030 is not a leap year, 29 February becomes the 28th.
        if (isDue && i % 2 == 0) {
            date.year = 2030;
            date.day = date.month == 2 && date.day == 29 ? 28 : date.day;
        }
        char iso[32], key[32];
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", date.year, date.month, date.day);
        // Key kinds are once-only dd/mm/yyyy, monthly dd and annual dd/mm, of lengths 10, 2 and 5.
        // For 2025-03-14 they are "14/03/2025", "14" and "14/03". Sparse due rows with odd i
        // become monthly.
        switch (sparse ? (isDue && i % 2 ? 1 : 0) : i % 3) {
        case 0:
            std::snprintf(key, sizeof key, "%02d/%02d/%04d", date.day, date.month, date.year);
            break;
        case 1:
            std::snprintf(key, sizeof key, "%02d", date.day);
            break;
        default:
            std::snprintf(key, sizeof key, "%02d/%02d", date.day, date.month);
            break;
        }
        const std::string text = note(random);
        // SQLITE_TRANSIENT makes SQLite copy the text, as iso, key and text are rebuilt on every
        // pass.
        sqlite3_bind_text(insert, 1, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, iso, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, key, -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    // The indexes are built once over all rows, after the inserts, instead of being updated at
    // each insert.
    ok = ok && run(db, "CREATE INDEX Appunti_ricorre ON \"Appunti\" (ricorre)")
        && run(db, "CREATE INDEX Appunti_data ON \"Appunti\" (data)")
        && run(db, "CREATE INDEX Appunti_kind ON \"Appunti\" (length(ricorre))") && run(db, "COMMIT");
    if (!ok)
        std::fprintf(stderr, "bench_makebook: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
