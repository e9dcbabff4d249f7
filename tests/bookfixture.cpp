/*
 * Builds a temporary book for tests: the constructor lets the real Store create it, and every
 * later write or read opens a separate SQLite connection named bookfixture and removes it again.
 * Any failure ends the test process with qFatal, so a caller never works on a half-made fixture.
 * Dates given as dd/mm/yyyy are turned into ISO form when stored, and rows() turns them back with
 * shownDate.
 */
#include "bookfixture.h"

#include "data/deadline.h"
#include "data/store.h"

#include <QDate>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>

namespace {

// Runs work on a connection of its own to the book, removed afterwards.
void withConnection(const QString &path, const std::function<void(QSqlDatabase &)> &work)
{
    // A fixed connection name, so calls must not nest.
    const QString name = QStringLiteral("bookfixture");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open the fixture book: %s", qPrintable(db.lastError().text()));
        work(db);
    }
    QSqlDatabase::removeDatabase(name);
}

// Text that parseDateText reads as a date is stored in ISO form, e.g. 19/06/2001 as 2001-06-19;
// anything else, including empty text, is stored as given.
QString storedData(const QString &data)
{
    const auto date = tivra::parseDateText(data);
    return date ? tivra::isoDate(*date) : data;
}

} // namespace

Book::Book()
{
    tivra::Store store;
    // Store::open makes the file and its table, so the fixture has exactly the schema the program
    // makes.
    const tivra::Error error = store.open(path(), QString::fromLatin1(tivra::kTableName));
    if (error.isError())
        qFatal("cannot create the fixture book: %s", qPrintable(error.text()));
}

QString Book::path() const
{
    return m_dir.filePath(QStringLiteral("tivra.db"));
}

void Book::insert(const QList<StoredRow> &rows) const
{
    withConnection(path(), [&rows](QSqlDatabase &db) {
        // All rows go in one transaction, so a failure never leaves part of them written.
        if (!db.transaction())
            qFatal("cannot write the fixture book: %s", qPrintable(db.lastError().text()));
        {
            QSqlQuery query(db);
            if (!query.prepare(QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES (?, ?, ?)")))
                qFatal("cannot prepare the fixture insert: %s", qPrintable(query.lastError().text()));
            for (const StoredRow &row : rows) {
                query.bindValue(0, row.note);
                query.bindValue(1, storedData(row.data));
                // A null ricorre is bound as a typed null string so the column gets NULL; any
                // other value is bound as it stands.
                query.bindValue(2, row.ricorre.isNull() ? QVariant(QMetaType(QMetaType::QString)) : row.ricorre);
                if (!query.exec())
                    qFatal("cannot fill the fixture book: %s", qPrintable(query.lastError().text()));
            }
        }
        if (!db.commit())
            qFatal("cannot commit the fixture book: %s", qPrintable(db.lastError().text()));
    });
}

void Book::insertNumbered(int count) const
{
    QList<StoredRow> rows;
    // Row i is dated i-1 days after this day, e.g. row 3 on 2025-01-03; every row gets the key
    // 01/01/2025.
    const QDate first(2025, 1, 1);
    for (int i = 1; i <= count; ++i)
        rows.append({numberedNote(i), first.addDays(i - 1).toString(Qt::ISODate), QStringLiteral("01/01/2025")});
    insert(rows);
}

void Book::sql(const QString &statement, const QVariantList &values) const
{
    // Values are bound by position, in the order given.
    withConnection(path(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (!query.prepare(statement))
            qFatal("cannot prepare %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec())
            qFatal("cannot run %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    });
}

QStringList Book::rows() const
{
    QStringList result;
    withConnection(path(), [&result](QSqlDatabase &db) {
        // ORDER BY rowid keeps insertion order for rows stored with ascending rowids.
        QSqlQuery query(QStringLiteral("SELECT note, data, ricorre FROM Appunti ORDER BY rowid"), db);
        while (query.next())
            result << query.value(0).toString() + QLatin1Char('|') + tivra::shownDate(query.value(1).toString())
                    + QLatin1Char('|') + query.value(2).toString();
    });
    return result;
}

QString Book::writeFile(const QString &name, const QByteArray &bytes) const
{
    QString file = m_dir.filePath(name);
    QFile out(file);
    // A short write counts as a failure, like a failed open.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        qFatal("cannot write the fixture file %s", qPrintable(file));
    return file;
}

QString numberedNote(int number)
{
    // The number is padded with zeros to at least four digits: 7 gives Voce 0007, while 12345
    // stays Voce 12345.
    return QStringLiteral("Voce %1").arg(number, 4, 10, QLatin1Char('0'));
}
