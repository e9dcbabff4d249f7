#include "data/filters.h"

#include "data/deadline.h"

namespace tivra {

Filter wholeTable()
{
    return {QStringLiteral("1"), {}};
}

Filter dayFilter(const QString &dateText, const QString &monthly, const QString &annual)
{
    const QString part = QStringLiteral("ricorre=?");
    return {QStringLiteral("ricorre=? or ricorre=? or ricorre=?"),
            {dateText, monthly, annual},
            {{part, {dateText}}, {part, {monthly}}, {part, {annual}}}};
}

QString todayLiteral(const QString &todayText)
{
    return QLatin1Char('#') + todayText.mid(3, 2) + QLatin1Char('/') + todayText.mid(0, 2) + QLatin1Char('/')
        + todayText.mid(6, 4) + QLatin1Char('#');
}

Filter upcomingFilter(const QString &literal)
{
    // "#mm/dd/yyyy#" -> "dd/mm/yyyy" -> the stored yyyy-mm-dd form.
    const QString text
        = literal.mid(4, 2) + QLatin1Char('/') + literal.mid(1, 2) + QLatin1Char('/') + literal.mid(7, 4);
    const auto today = parseDateText(text);
    // Without a valid day nothing compares greater than the largest text.
    const QString bound = today ? isoDate(*today) : QStringLiteral("\U0010FFFF");
    return {QStringLiteral("data>? or length(ricorre)=2 or length(ricorre)=5"),
            {bound},
            {{QStringLiteral("length(ricorre)=2"), {}},
             {QStringLiteral("length(ricorre)=5"), {}},
             {QStringLiteral("data>?"), {bound}, true}}};
}

} // namespace tivra
