/*
 * Converts dates between the shown dd/mm/yyyy text and the stored yyyy-mm-dd text. Both forms are
 * read strictly, by fixed positions and digit checks, whatever the locale. Recurrence keys are
 * derived from the shown text and told apart by their length. Notes are stripped of unpaired
 * UTF-16 surrogates.
 */
#include "data/deadline.h"

namespace tivra {

namespace {

QString padded(int value, int width)
{
    // Example: padded(7, 2) gives "07"; a wider value is not cut, so padded(12345, 4) gives
    // "12345".
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

bool allDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return !text.isEmpty();
}

} // namespace

QString dateText(const QDate &date)
{
    // Years below 1 give an empty text, matching parseDateText, which reads only digit years.
    if (!date.isValid() || date.year() < 1)
        return {};
    return padded(date.day(), 2) + QLatin1Char('/') + padded(date.month(), 2) + QLatin1Char('/')
        + padded(date.year(), 4);
}

std::optional<QDate> parseDateText(const QString &text)
{
    if (text.size() != 10 || text.at(2) != QLatin1Char('/') || text.at(5) != QLatin1Char('/'))
        return std::nullopt;
    const QStringView view(text);
    const QStringView day = view.mid(0, 2), month = view.mid(3, 2), year = view.mid(6, 4);
    if (!allDigits(day) || !allDigits(month) || !allDigits(year))
        return std::nullopt;
    // QDate refuses days out of range, so "31/04/2024" gives an invalid date and nullopt; year
    // 0000 fails the same way.
    const QDate date(year.toInt(), month.toInt(), day.toInt());
    if (!date.isValid() || date.year() < 1)
        return std::nullopt;
    return date;
}

QString isoDate(const QDate &date)
{
    // Years above 9999 are refused as well, because the stored form has exactly four year digits
    // and stored dates are compared as text.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {};
    return padded(date.year(), 4) + QLatin1Char('-') + padded(date.month(), 2) + QLatin1Char('-')
        + padded(date.day(), 2);
}

QDate fromIsoDate(const QString &text)
{
    if (text.size() != 10 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return {};
    const QStringView view(text);
    const QStringView year = view.mid(0, 4), month = view.mid(5, 2), day = view.mid(8, 2);
    if (!allDigits(day) || !allDigits(month) || !allDigits(year))
        return {};
    return QDate(year.toInt(), month.toInt(), day.toInt());
}

QString shownDate(const QString &stored)
{
    const QDate date = fromIsoDate(stored);
    return date.isValid() ? dateText(date) : stored;
}

QString monthlyKey(const QString &dateText)
{
    // Example: "15/03/2024" gives the monthly key "15" and the annual key "15/03".
    return dateText.left(2);
}

QString annualKey(const QString &dateText)
{
    return dateText.left(5);
}

QString keyFor(Recurrence recurrence, const QString &dateText)
{
    switch (recurrence) {
    case Recurrence::Monthly:
        return monthlyKey(dateText);
    case Recurrence::Annual:
        return annualKey(dateText);
    case Recurrence::Once:
        break;
    }
    // A once-only entry stores its whole 10-character date text, which recurrenceOfKey reads back
    // by its length.
    return dateText;
}

std::optional<Recurrence> recurrenceOfKey(const QString &key)
{
    switch (key.size()) {
    case 2:
        return Recurrence::Monthly;
    case 5:
        return Recurrence::Annual;
    case 10:
        return Recurrence::Once;
    default:
        return std::nullopt;
    }
}

QString wholeCharacters(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A high surrogate is kept only together with the low surrogate right after it; any other
        // surrogate is dropped.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            result += c;
            result += text.at(++i);
        } else if (!c.isSurrogate()) {
            result += c;
        }
    }
    return result;
}

} // namespace tivra
