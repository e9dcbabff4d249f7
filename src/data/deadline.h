#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace tivra {

// Longest note the book keeps.
inline constexpr int kMaxNoteLength = 50;

enum class Recurrence { Once, Monthly, Annual };

// One entry of the book, with its database row id (0 until stored).
struct Deadline {
    qint64 rowid = 0;
    QString note;
    QString data; // as stored: yyyy-mm-dd
    QString ricorre;
    // The three stored values exactly as read, types and bytes included: a
    // change or deletion goes ahead only while the row still holds them.
    QString stamp = {};
};

// Always "dd/mm/yyyy" with zero padding and at least four year digits,
// whatever the system locale. An invalid date gives an empty text.
QString dateText(const QDate &date);

// Reads a strict "dd/mm/yyyy" text; nullopt when it is not a real date.
std::optional<QDate> parseDateText(const QString &text);

// The stored form of a date, "yyyy-mm-dd"; empty for an invalid date.
QString isoDate(const QDate &date);

// Reads a stored "yyyy-mm-dd" text; an invalid QDate when it is not one.
QDate fromIsoDate(const QString &text);

// A stored date as the user reads it, dd/mm/yyyy; a stored text that is not
// a yyyy-mm-dd date is shown as it stands.
QString shownDate(const QString &stored);

// The monthly key of a date text: its first 2 characters (all of a shorter text).
QString monthlyKey(const QString &dateText);

// The annual key of a date text: its first 5 characters (all of a shorter text).
QString annualKey(const QString &dateText);

// The key stored for an entry of the given recurrence made on dateText.
QString keyFor(Recurrence recurrence, const QString &dateText);

// The recurrence a stored key stands for, told by its length: 10 characters
// once-only, 2 monthly, 5 annual; nullopt for a key of any other length.
std::optional<Recurrence> recurrenceOfKey(const QString &key);

// The text without the halves of characters that lost their other half: a
// surrogate without its partner is dropped.
QString wholeCharacters(const QString &text);

} // namespace tivra
