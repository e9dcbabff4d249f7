/*
 * Builds the conditions the views search with, each given both as one SQL condition and as
 * separate parts.
 */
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
    // Each alternative carries its own bound value, so a part can be run alone against its key.
    return {QStringLiteral("ricorre=? or ricorre=? or ricorre=?"),
            {dateText, monthly, annual},
            {{part, {dateText}}, {part, {monthly}}, {part, {annual}}}};
}

Filter upcomingFilter(const QDate &today)
{
    // Without a valid day nothing compares greater than the largest text.
    const QString stored = isoDate(today);
    const QString bound = stored.isEmpty() ? QStringLiteral("\U0010FFFF") : stored;
    // Only the date part is marked fewFirst, so it is counted before it is read.
    return {QStringLiteral("data>? or length(ricorre)=2 or length(ricorre)=5"),
            {bound},
            {{QStringLiteral("length(ricorre)=2"), {}},
             {QStringLiteral("length(ricorre)=5"), {}},
             {QStringLiteral("data>?"), {bound}, true}}};
}

} // namespace tivra
