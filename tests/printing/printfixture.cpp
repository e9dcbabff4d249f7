/*
 * Helpers for the printing tests that turn a PDF into searchable text with the external pdftotext
 * tool, split that text into pages and count phrases in it.
 */
#include "printfixture.h"

#include "data/store.h"

#include "data/error.h"
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

std::optional<QString> pdfText(const QString &pdfPath)
{
    // Missing pdftotext gives nullopt, unlike a failed run, which gives an empty string, so
    // callers can tell the two apart.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return std::nullopt;
    QProcess process;
    // The output file "-" makes pdftotext write to standard output, and -layout keeps each page's
    // lines in place.
    process.start(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdfPath, QStringLiteral("-")});
    // A timeout of -1 waits with no limit.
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
    // Counting is case-sensitive.
    return int(haystack.count(needle));
}
