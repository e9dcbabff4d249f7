#include "printfixture.h"

#include "data/store.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

Book::Book()
{
    tivra::Store store;
    const QSqlError error = store.open(path(), QStringLiteral("Appunti"));
    if (error.isValid())
        qFatal("cannot create the fixture book: %s", qPrintable(error.text()));
}

QString Book::path() const
{
    return m_dir.filePath(QStringLiteral("tivra.db"));
}

void Book::insert(const QList<StoredRow> &rows) const
{
    const QString name = QStringLiteral("printfixture");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path());
        if (!db.open() || !db.transaction())
            qFatal("cannot open the fixture book: %s", qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        if (!query.prepare(QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES (?, ?, ?)")))
            qFatal("cannot prepare the fixture insert: %s", qPrintable(query.lastError().text()));
        for (const StoredRow &row : rows) {
            query.bindValue(0, row.note);
            query.bindValue(1, row.data);
            query.bindValue(2, row.ricorre.isNull() ? QVariant(QMetaType(QMetaType::QString)) : row.ricorre);
            if (!query.exec())
                qFatal("cannot fill the fixture book: %s", qPrintable(query.lastError().text()));
        }
        query.finish();
        if (!db.commit())
            qFatal("cannot commit the fixture book: %s", qPrintable(db.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}

void Book::insertNumbered(int count) const
{
    QList<StoredRow> rows;
    const QDate first(2025, 1, 1);
    for (int i = 1; i <= count; ++i)
        rows.append({numberedNote(i), first.addDays(i - 1).toString(Qt::ISODate), QStringLiteral("01/01/2025")});
    insert(rows);
}

QString Book::writeFile(const QString &name, const QByteArray &bytes) const
{
    const QString file = m_dir.filePath(name);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        qFatal("cannot write the fixture file %s", qPrintable(file));
    return file;
}

QString numberedNote(int number)
{
    return QStringLiteral("Voce %1").arg(number, 4, 10, QLatin1Char('0'));
}

std::optional<QString> pdfText(const QString &pdfPath)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdfPath, QStringLiteral("-")});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QStringList pagesOf(const QString &text)
{
    QStringList pages = text.split(QLatin1Char('\f'));
    // pdftotext ends every page with a form feed, so the last piece is empty.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

int occurrences(const QString &haystack, const QString &needle)
{
    return int(haystack.count(needle));
}
