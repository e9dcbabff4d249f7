/*
 * Opens the older program's Access file through libmdb and walks the table Appunti row by row,
 * turning each row into a LegacyRow. open checks the file in layers before it keeps anything.
 * First come the page-0 header (signature, engine version, size in whole pages, masked key), then
 * the catalog, the columns and their types. Last, it checks that every page the table's usage map
 * points to lies inside the file, and only then binds the two text columns and stores the Handle.
 * read depends on that Handle: it rewinds the table, fetches rows into the bound buffers, decodes
 * the date from libmdb's page buffer and compares the count read with the count declared.
 */
#include "calendar/legacybook.h"

#include "data/deadline.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <mdbtools.h>
#include <unistd.h>

namespace tivra {

namespace {

// Matched against the catalog's table names without regard to case.
const QString kTable = QStringLiteral("Appunti");

// The header of page 0: a signature, the engine's version in the byte at
// 0x14, and the key of an encoded database at 0x3e under a fixed mask.
constexpr int kVersionOffset = 0x14;
constexpr int kKeyOffset = 0x3e;
constexpr quint32 kKeyMask = 0x4ebc8afb;
// Jet 3 files, version byte 0, use 2048-byte pages; every later version uses 4096.
constexpr int kJet3PageSize = 2048;
constexpr int kPageSize = 4096;
// Version bytes above this are refused rather than read with a guessed layout.
constexpr int kNewestVersion = 6;

// Needs all 20 bytes it compares: four fixed bytes, then one of two 16-byte engine names whose
// trailing zero byte is part of the literal and of the comparison.
bool hasSignature(const QByteArray &head)
{
    return head.size() >= 20 && head.startsWith(QByteArrayLiteral("\x00\x01\x00\x00"))
        && (head.mid(4, 16) == QByteArrayLiteral("Standard Jet DB\0")
            || head.mid(4, 16) == QByteArrayLiteral("Standard ACE DB\0"));
}

// Builds the value from the highest byte down, so bytes 01 02 03 04 at offset give 0x04030201; the
// caller must supply offset + 4 bytes.
quint32 littleEndian(const QByteArray &bytes, int offset)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

// libmdb tells what it finds odd on stderr; the user hears it from us instead.
class QuietErrors {
public:
    // Flushes first so text already buffered still reaches the real stderr, then keeps a duplicate
    // of descriptor 2 and points 2 at /dev/null; if /dev/null cannot be opened, stderr stays as it
    // was.
    QuietErrors()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (sink >= 0) {
            ::dup2(sink, STDERR_FILENO);
            ::close(sink);
        }
    }
    // Flushes what was written into the sink before the saved descriptor goes back; nothing is
    // restored when the dup failed.
    ~QuietErrors()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    // A copy would restore and close the same saved descriptor twice, so copying is barred.
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;

private:
    int m_saved = -1;
};

// Gives the Italian names used in the messages about a column of the wrong type; any other type
// shows its number.
QString typeName(int type)
{
    switch (type) {
    case MDB_TEXT:
        return QStringLiteral("testo");
    case MDB_MEMO:
        return QStringLiteral("memo");
    case MDB_DATETIME:
        return QStringLiteral("data/ora");
    default:
        return QStringLiteral("tipo %1").arg(type);
    }
}

} // namespace

// Reads only the 20 bytes hasSignature needs; a directory, a missing file or an unreadable file
// gives false.
bool isAccessFile(const QString &path)
{
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) && hasSignature(file.read(20));
}

std::optional<QString> storedDateOfJet(double days)
{
    // Access keeps dates from 01/01/100 to 31/12/9999; the whole part counts
    // days from 30/12/1899, towards zero, the fraction is the time of day.
    if (!std::isfinite(days) || days < -657434.0 || days >= 2958466.0)
        return std::nullopt;
    // Truncating towards zero keeps the day for negative values as well: -1.5 becomes -1, which is
    // 29/12/1899, and 2.75 becomes 2, which is 01/01/1900, with the time of day dropped. An empty
    // result counts as no date.
    const QString stored = isoDate(QDate(1899, 12, 30).addDays(qint64(std::trunc(days))));
    if (stored.isEmpty())
        return std::nullopt;
    return stored;
}

// columns holds note, data and ricorre in that order; buffers and lengths are filled only at
// indexes 0 and 2, the bound text columns, which libmdb rewrites on each fetch.
struct LegacyBook::Handle {
    MdbHandle *mdb = nullptr;
    MdbTableDef *table = nullptr;
    MdbColumn *columns[3] = {};
    std::vector<char> buffers[3];
    int lengths[3] = {};

    // Frees the table before closing the database it came from, with stderr silenced.
    ~Handle()
    {
        QuietErrors quiet;
        if (table)
            mdb_free_tabledef(table);
        if (mdb)
            mdb_close(mdb);
    }
};

LegacyBook::LegacyBook() = default;

LegacyBook::~LegacyBook() = default;

Error LegacyBook::open(const QString &path)
{
    m_shown = QDir::toNativeSeparators(path);
    // Dropped before anything is checked, so a failed open leaves no handle even after an earlier
    // success: rowCount then gives 0 and read refuses.
    m_handle.reset();
    const auto damaged = [this](const QString &what) {
        return Error(Error::Kind::InvalidInput, QStringLiteral("Il file %1 è danneggiato: %2.").arg(m_shown, what));
    };
    const auto truncated = [this](const QString &what) {
        return Error(Error::Kind::InvalidInput, QStringLiteral("Il file %1 è troncato: %2.").arg(m_shown, what));
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error(Error::Kind::File,
                     QStringLiteral("Impossibile leggere il file %1: %2.").arg(m_shown, file.errorString()));
    // One Jet 3 page is enough to hold every header field checked below, whatever the version.
    const QByteArray head = file.read(kJet3PageSize);
    const qint64 size = file.size();
    file.close();
    if (!hasSignature(head))
        return Error(Error::Kind::InvalidInput, QStringLiteral("Il file %1 non è un archivio Access.").arg(m_shown));
    const quint32 version = quint8(head.at(kVersionOffset));
    if (version > kNewestVersion)
        return Error(Error::Kind::InvalidInput,
                     QStringLiteral("Il file %1 è un archivio Access di una versione sconosciuta (%2).")
                         .arg(m_shown)
                         .arg(version));
    const qint64 pageSize = version == 0 ? kJet3PageSize : kPageSize;
    // At least two whole pages are needed. With 4096-byte pages, 6000 bytes fails here, and 10000
    // bytes passes but fails the next check, since 10000 % 4096 is 1808.
    if (head.size() < kJet3PageSize || size < 2 * pageSize)
        return truncated(QStringLiteral("ne restano %1 byte").arg(size));
    if (size % pageSize != 0)
        return truncated(QStringLiteral("finisce a metà di una pagina (%1 byte)").arg(size));
    // Checked on the raw header before libmdb opens the file, so an encoded database gets its own
    // message instead of being reported as damaged.
    if ((littleEndian(head, kKeyOffset) ^ kKeyMask) != 0)
        return Error(Error::Kind::InvalidInput,
                     QStringLiteral("Il file %1 è un archivio Access cifrato: Tivra non lo legge. Decifrarlo con il "
                                    "vecchio programma e riprovare.")
                         .arg(m_shown));

    // Declared before handle so it outlives it: on any early return the Handle is freed while
    // stderr is still silenced.
    QuietErrors quiet;
    auto handle = std::make_unique<Handle>();
    handle->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!handle->mdb)
        return damaged(QStringLiteral("l'intestazione non si legge"));
    if (!mdb_read_catalog(handle->mdb, MDB_TABLE))
        return damaged(QStringLiteral("l'elenco delle tabelle non si legge"));
    QStringList tables;
    MdbCatalogEntry *entry = nullptr;
    // Every user table's name is kept for the message; if several names match in different case,
    // the last one found is used.
    for (unsigned int i = 0; i < handle->mdb->num_catalog; ++i) {
        auto *candidate = static_cast<MdbCatalogEntry *>(g_ptr_array_index(handle->mdb->catalog, i));
        if (candidate->object_type != MDB_TABLE || !mdb_is_user_table(candidate))
            continue;
        const QString name = QString::fromUtf8(candidate->object_name);
        tables << name;
        if (name.compare(kTable, Qt::CaseInsensitive) == 0)
            entry = candidate;
    }
    if (!entry)
        return Error(Error::Kind::InvalidInput,
                     QStringLiteral("Nel file %1 manca la tabella %2: %3.")
                         .arg(m_shown, kTable,
                              tables.isEmpty()
                                  ? QStringLiteral("non contiene tabelle")
                                  : QStringLiteral("le tabelle trovate sono ") + tables.join(QStringLiteral(", "))));
    handle->table = mdb_read_table(entry);
    if (!handle->table || !mdb_read_columns(handle->table))
        return damaged(QStringLiteral("la tabella %1 non si legge").arg(kTable));

    const QStringList wanted = {QStringLiteral("note"), QStringLiteral("data"), QStringLiteral("ricorre")};
    QStringList fields;
    // The first column whose lowercased name matches fills each slot, so slot order follows
    // wanted, not the table's column order.
    for (unsigned int i = 0; i < handle->table->num_cols; ++i) {
        auto *column = static_cast<MdbColumn *>(g_ptr_array_index(handle->table->columns, i));
        const QString name = QString::fromUtf8(column->name);
        fields << name;
        const qsizetype at = wanted.indexOf(name.toLower());
        if (at >= 0 && !handle->columns[at])
            handle->columns[at] = column;
    }
    for (const MdbColumn *column : handle->columns) {
        if (!column)
            return Error(Error::Kind::InvalidInput,
                         QStringLiteral("Nel file %1 la tabella %2 ha i campi %3 invece di note, data, ricorre.")
                             .arg(m_shown, kTable, fields.join(QStringLiteral(", "))));
    }
    // note and ricorre must be text or memo, and data must be date/time, because read decodes it
    // as an 8-byte double.
    for (const int text : {0, 2}) {
        const int type = handle->columns[text]->col_type;
        if (type != MDB_TEXT && type != MDB_MEMO)
            return Error(Error::Kind::InvalidInput,
                         QStringLiteral("Nel file %1 il campo %2 della tabella %3 è di %4 invece che di testo.")
                             .arg(m_shown, wanted.at(text), kTable, typeName(type)));
    }
    if (handle->columns[1]->col_type != MDB_DATETIME)
        return Error(Error::Kind::InvalidInput,
                     QStringLiteral("Nel file %1 il campo data della tabella %2 è di %3 invece che di data/ora.")
                         .arg(m_shown, kTable, typeName(handle->columns[1]->col_type)));

    // Every page the table lists must be in the file: a file cut at a page
    // boundary would otherwise just end early.
    const qint64 pages = size / pageSize;
    // map_sz is used only when the map pointer exists; with no map, no page is checked.
    const unsigned char *map = handle->table->usage_map;
    const size_t mapSize = map ? handle->table->map_sz : 0;
    // A map of the second kind lists the pages of its bitmaps.
    for (size_t at = 1; mapSize > 0 && map[0] == 1 && at + 4 <= mapSize; at += 4) {
        const quint32 bitmap
            = quint32(map[at]) | quint32(map[at + 1]) << 8 | quint32(map[at + 2]) << 16 | quint32(map[at + 3]) << 24;
        if (bitmap >= pages)
            return truncated(QStringLiteral("la tabella %1 continua oltre la fine del file").arg(kTable));
    }
    // Walks the pages in the order libmdb visits them. A result of 0 ends the walk and a negative
    // one is a read error. Each page must lie inside the file and above the one before: with 5
    // pages, a map listing 2 and 3 passes, while one listing 7 is reported as truncated. The
    // rising rule and the cap of pages + 1 steps both bound the loop.
    if (mapSize > 0) {
        qint64 page = 0;
        for (qint64 steps = 0; steps <= pages; ++steps) {
            const gint32 next = mdb_map_find_next(handle->mdb, handle->table->usage_map,
                                                  static_cast<unsigned int>(handle->table->map_sz), guint32(page));
            if (next < 0)
                return damaged(QStringLiteral("l'elenco delle pagine della tabella %1 non si legge").arg(kTable));
            if (next == 0)
                break;
            if (next >= pages)
                return truncated(QStringLiteral("la tabella %1 continua oltre la fine del file").arg(kTable));
            if (next <= page)
                return damaged(QStringLiteral("l'elenco delle pagine della tabella %1 non si legge").arg(kTable));
            page = next;
        }
    }

    // bind_size + 1 leaves room past the largest value libmdb copies, and libmdb numbers columns
    // from 1, hence col_num + 1. The date column stays unbound because read takes it from the page
    // buffer.
    for (const int text : {0, 2}) {
        handle->buffers[text].assign(handle->mdb->bind_size + 1, '\0');
        mdb_bind_column(handle->table, handle->columns[text]->col_num + 1, handle->buffers[text].data(),
                        &handle->lengths[text]);
    }
    // The handle is kept only once every check has passed.
    m_handle = std::move(handle);
    return {};
}

qint64 LegacyBook::rowCount() const
{
    return m_handle ? qint64(m_handle->table->num_rows) : 0;
}

Error LegacyBook::read(const std::function<Error(const LegacyRow &)> &take)
{
    if (!m_handle)
        return Error(Error::Kind::InvalidInput, QStringLiteral("Il file %1 non è aperto.").arg(m_shown));
    QuietErrors quiet;
    Handle &handle = *m_handle;
    const qint64 expected = rowCount();
    // The open file's page size, used to check that an 8-byte date lies inside the current page
    // buffer.
    const qint64 pageSize = handle.mdb->fmt->pg_size;
    mdb_rewind_table(handle.table);
    // A length of 0 or less becomes a null value rather than an empty string, and the length is
    // clamped to the buffer's size.
    const auto text = [&handle](int at) {
        const int length = handle.lengths[at];
        if (length <= 0)
            return QVariant();
        return QVariant(
            QString::fromUtf8(handle.buffers[at].data(), qMin<qsizetype>(length, handle.buffers[at].size())));
    };
    qint64 read = 0;
    // Fetches at most one row past the declared count, so a table that yields more rows than it
    // declares is caught by the count check below instead of running on.
    while (read <= expected && mdb_fetch_row(handle.table)) {
        ++read;
        LegacyRow row;
        row.note = text(0);
        row.key = text(2);
        const MdbColumn *date = handle.columns[1];
        // A zero length is a null date. Otherwise the value must be exactly 8 bytes inside the
        // page: with 4096-byte pages, a start of 4090 fails because 4090 + 8 > 4096.
        if (date->cur_value_len != 0) {
            if (date->cur_value_len != 8 || date->cur_value_start < 0 || date->cur_value_start + 8 > pageSize)
                return Error(Error::Kind::InvalidInput,
                             QStringLiteral("Il file %1 è danneggiato: la data della riga %2 non si legge.")
                                 .arg(m_shown)
                                 .arg(read));
            const double days = mdb_get_double(handle.mdb->pg_buf, date->cur_value_start);
            const std::optional<QString> stored = storedDateOfJet(days);
            if (!stored)
                return Error(Error::Kind::InvalidInput,
                             QStringLiteral("Il file %1 è danneggiato: la data della riga %2 (%3) non è una data.")
                                 .arg(m_shown)
                                 .arg(read)
                                 .arg(days));
            row.date = *stored;
        }
        // The failure from take is returned unchanged; rows already handed over stay with the
        // caller.
        if (Error failure = take(row); failure.isError())
            return failure;
    }
    // Reached both when fetching stopped early and when it went one row past the count.
    if (read != expected)
        return Error(Error::Kind::InvalidInput,
                     QStringLiteral("Il file %1 è danneggiato: la tabella %2 dichiara %3 righe, se ne leggono %4.")
                         .arg(m_shown, kTable)
                         .arg(expected)
                         .arg(read));
    return {};
}

} // namespace tivra
