/*
 * Gives each row of the book its iCalendar UID and records UIDs that were given from outside.
 * readState looks once at sqlite_master for the side table and its trigger and caches both
 * answers; uidsFor, present and keep all start from it. uidsFor pairs rows with their records in
 * one merge pass and falls back to derivedUid for the rest. present checks UIDs first against the
 * records, then checks derived ones by recomputing the UID of the row they name. keep writes a
 * record, and only where the trigger exists.
 */
#include "data/uidtable.h"

#include "data/error.h"
#include "data/store.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace tivra {

namespace {

// Marks a derived UID; present reads the rowid that follows it, up to the next '-'.
const QString kPrefix = QStringLiteral("tivra-");

// A null field and an empty one are told apart.
void addField(QCryptographicHash *hash, const QString &field)
{
    // The marker byte and the trailing zero keep fields apart: a null note hashes as 0x01 0x00 and
    // an empty one as 0x02 0x00, and ("ab", "c") hashes differently from ("a", "bc").
    hash->addData(field.isNull() ? QByteArrayView("\x01", 1) : QByteArrayView("\x02", 1));
    hash->addData(field.toUtf8());
    hash->addData(QByteArrayView("\x00", 1));
}

QVariant nullable(const QString &text)
{
    // A null text binds as SQL NULL rather than as an empty string, so sameContent and the IS
    // comparisons in present can later tell the two apart.
    return text.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

// Compares the three content columns, starting at index first of record, with the row. A stored
// NULL matches only a null field, and a stored text matches only an equal non-null one.
bool sameContent(const QVariantList &record, int first, const Deadline &row)
{
    const auto same = [](const QVariant &stored, const QString &value) {
        return stored.isNull() ? value.isNull() : !value.isNull() && stored.toString() == value;
    };
    return same(record.at(first), row.note) && same(record.at(first + 1), row.data)
        && same(record.at(first + 2), row.ricorre);
}

// The texts as one JSON array, bound as a single value.
QString jsonList(const QStringList &texts)
{
    // json_each in present reads this back as one row per text, so any number of UIDs needs a
    // single bound parameter.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

} // namespace

UidTable::UidTable(Store &store)
    : m_store(store)
{
}

// Hashes the rowid in decimal, a zero byte and the three fields, then keeps the first 12 bytes of
// the SHA-256 as 24 hex digits. Rowid 42 gives "tivra-42-" followed by 24 hex digits. Any change
// of note, data or ricorre, null to empty included, gives another UID.
QString UidTable::derivedUid(qint64 rowid, const Deadline &content)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(rowid));
    hash.addData(QByteArrayView("\x00", 1));
    addField(&hash, content.note);
    addField(&hash, content.data);
    addField(&hash, content.ricorre);
    return kPrefix + QString::number(rowid) + QLatin1Char('-') + QString::fromLatin1(hash.result().left(12).toHex());
}

Error UidTable::readState()
{
    // The state is read once per object; later calls reuse it without asking the book again.
    if (m_checked)
        return {};
    QList<QVariantList> rows;
    if (Error error = m_store.execute(QStringLiteral("SELECT name FROM sqlite_master WHERE name IN "
                                                     "('TivraUid', 'TivraUid_unlink')"),
                                      {}, &rows);
        error.isError())
        return error;
    // Each flag only ever turns on, so the order in which the names come back does not matter.
    for (const QVariantList &row : rows) {
        m_exists = m_exists || row.at(0).toString() == QStringLiteral("TivraUid");
        m_linked = m_linked || row.at(0).toString() == QStringLiteral("TivraUid_unlink");
    }
    m_checked = true;
    return {};
}

Error UidTable::uidsFor(const QList<Deadline> &rows, QStringList *uids)
{
    if (Error error = readState(); error.isError())
        return error;
    QList<QVariantList> records;
    // The range comes from the first and last row, so rows must be in ascending rowid order.
    // Records inside the range that belong to none of the rows are passed over by the walk below.
    if (m_exists && !rows.isEmpty()) {
        if (Error error = m_store.execute(QStringLiteral("SELECT riga, uid, note, data, ricorre FROM TivraUid "
                                                         "WHERE riga BETWEEN ? AND ? ORDER BY riga"),
                                          {rows.first().rowid, rows.last().rowid}, &records);
            error.isError())
            return error;
    }
    qsizetype next = 0;
    // Both lists are sorted by rowid, so next only moves forward and each row costs a step or two
    // instead of a search.
    for (const Deadline &row : rows) {
        while (next < records.size() && records.at(next).at(0).toLongLong() < row.rowid)
            ++next;
        // Without the trigger, a record may belong to a deleted row whose rowid was reused. It
        // counts only while the row still has the content stored with it.
        const bool recorded = next < records.size() && records.at(next).at(0).toLongLong() == row.rowid
            && (m_linked || sameContent(records.at(next), 2, row));
        uids->append(recorded ? records.at(next).at(1).toString() : derivedUid(row.rowid, row));
    }
    return {};
}

Error UidTable::contains(const QString &uid, bool *found)
{
    QSet<QString> present;
    // found holds whatever present gathered before any failure, and the error comes back alongside
    // it.
    Error error = this->present({uid}, &present);
    *found = present.contains(uid);
    return error;
}

Error UidTable::present(const QStringList &uids, QSet<QString> *found)
{
    if (Error error = readState(); error.isError())
        return error;
    // Only UIDs with the derived prefix can name a row without a record; every other UID is looked
    // for in TivraUid alone.
    const QString table = m_store.quotedTable();
    QStringList derived;
    for (const QString &uid : uids) {
        if (uid.startsWith(kPrefix))
            derived << uid;
    }
    QList<QVariantList> rows;
    if (m_exists && !uids.isEmpty()) {
        // Without the trigger, a record counts only while its row keeps the stored content. IS
        // treats two NULLs as equal, as sameContent does.
        const QString content = m_linked ? QString()
                                         : QStringLiteral(" AND a.note IS t.note AND a.data IS t.data "
                                                          "AND a.ricorre IS t.ricorre");
        if (Error error = m_store.execute(QStringLiteral("SELECT t.uid FROM json_each(?) j "
                                                         "JOIN TivraUid t ON t.uid = j.value "
                                                         "JOIN %1 a ON a.rowid = t.riga%2")
                                              .arg(table, content),
                                          {jsonList(uids)}, &rows);
            error.isError())
            return error;
        for (const QVariantList &row : rows)
            found->insert(row.at(0).toString());
    }
    // A derived UID names its row while the row keeps the content it was
    // derived from and no record gives the row another UID.
    QList<Deadline> candidates;
    for (const QString &uid : derived) {
        bool numeric = false;
        // For "tivra-42-<hash>" this reads 42. A part that is not a number is skipped, and so is a
        // UID a record already matched.
        const qint64 rowid = QStringView(uid).mid(kPrefix.size()).split(QLatin1Char('-')).first().toLongLong(&numeric);
        if (!numeric || found->contains(uid))
            continue;
        rows.clear();
        // A derived UID must match the row's current content, so the row is read back. A rowid
        // with no row means the UID names nothing.
        if (Error error = m_store.execute(QStringLiteral("SELECT note, data, ricorre FROM %1 WHERE rowid=?").arg(table),
                                          {rowid}, &rows);
            error.isError())
            return error;
        if (rows.isEmpty())
            continue;
        Deadline content;
        content.note = rows.first().at(0).toString();
        content.data = rows.first().at(1).toString();
        content.ricorre = rows.first().at(2).toString();
        content.rowid = rowid;
        QStringList current;
        // uidsFor also applies any record of the row, so a derived UID never counts for a row that
        // holds a record giving it another UID.
        if (Error error = uidsFor({content}, &current); error.isError())
            return error;
        if (current.first() == uid)
            found->insert(uid);
    }
    return {};
}

Error UidTable::keep(qint64 rowid, const QString &uid, const Deadline &content)
{
    if (Error error = readState(); error.isError())
        return error;
    // Records are written only in a book whose trigger drops them together with their rows;
    // otherwise this returns a Database error.
    if (!m_linked)
        return Error(Error::Kind::Database, QStringLiteral("Nell'archivio manca la tabella degli identificativi."));
    // REPLACE removes the record of this rowid and any other holding uid.
    return m_store.execute(
        QStringLiteral("INSERT OR REPLACE INTO TivraUid (riga, uid, note, data, ricorre) VALUES (?, ?, ?, ?, ?)"),
        {rowid, uid, nullable(content.note), nullable(content.data), nullable(content.ricorre)});
}

} // namespace tivra
