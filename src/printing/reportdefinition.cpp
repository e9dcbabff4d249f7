/*
 * Reads a report definition, a JSON file, into a ReportDefinition and turns every problem into an
 * Italian message with the line it is on. QJsonDocument checks the syntax; LineMap then walks the
 * same text to learn the line of each key and list item and to catch keys given twice, which
 * QJsonDocument would merge. Checker takes the parsed object section by section, accepting only
 * known keys, the right value types and sensible ranges, and keeps the first problem only.
 * parseOnto starts from a base definition, so keys the file leaves out keep the base values; the
 * public entry points use as base the built-in default text, which writeDefaultDefinition also
 * writes to disk when no definition file exists.
 */
#include "printing/reportdefinition.h"

#include "data/filesystem.h"
#include "data/store.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace tivra {

namespace {

// The byte order mark some editors put before UTF-8 text; parseOnto strips it before parsing.
const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// How a path inside the file is written in messages: keys joined by dots,
// list positions counted from 1.
QString shownPath(const QStringList &path)
{
    // List items are written as "#index" in paths; here they become the position in brackets,
    // counted from 1, with no dot before them. For example the path dettaglio, colonne, #1,
    // larghezza is shown as «dettaglio.colonne[2].larghezza».
    QString shown;
    for (const QString &element : path) {
        if (element.startsWith(QLatin1Char('#'))) {
            shown += QStringLiteral("[%1]").arg(element.mid(1).toInt() + 1);
        } else {
            if (!shown.isEmpty())
                shown += QLatin1Char('.');
            shown += element;
        }
    }
    return QStringLiteral("«%1»").arg(shown);
}

QString pathKey(const QStringList &path)
{
    // Joining with a control character rather than a dot keeps a key that holds a dot, such as
    // "a.b", apart from the path a then b.
    return path.join(QChar(0x1f));
}

QString itemName(int index)
{
    // The same "#" spelling shownPath expects, so LineMap and Checker build equal paths for list
    // items.
    return QStringLiteral("#%1").arg(index);
}

QString mm(double value)
{
    // Italian decimal comma with up to six significant digits: 12.5 is shown as "12,5".
    return QLocale(QLocale::Italian).toString(value, 'g', 6);
}

Error problem(const QString &source, int line, const QString &what)
{
    const QString shown = QDir::toNativeSeparators(source);
    if (line > 0)
        return Error(Error::Kind::InvalidInput,
                     QStringLiteral("Modello di stampa %1, riga %2: %3").arg(shown, QString::number(line), what), line);
    return Error(Error::Kind::InvalidInput, QStringLiteral("Modello di stampa %1: %2").arg(shown, what));
}

int lineAt(const QByteArray &text, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    return int(std::count(text.constBegin(), text.constBegin() + offset, '\n')) + 1;
}

// Where the text that never closes opens: the parser only notices at the end of the file.
qsizetype unclosedQuote(const QByteArray &text)
{
    // Each quote outside a string opens one and the next unescaped quote closes it; a backslash
    // inside a string skips the character after it, so an escaped quote does not close. In {"a":
    // "b} the quotes at 1 and 3 pair up and the one at 6 is returned.
    qsizetype opening = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (opening >= 0 && text.at(i) == '\\') {
            ++i;
        } else if (text.at(i) == '"') {
            opening = opening >= 0 ? -1 : i;
        }
    }
    return opening;
}

QString syntaxProblem(QJsonParseError::ParseError error)
{
    // Each Qt parse error maps to a message telling the user what to look for; NoError, and any
    // code not listed, fall back to a generic syntax message.
    switch (error) {
    case QJsonParseError::UnterminatedObject:
        return QStringLiteral("manca una virgola tra due chiavi, o la parentesi graffa «}» che chiude l'oggetto.");
    case QJsonParseError::MissingNameSeparator:
        return QStringLiteral("manca il segno «:» dopo il nome di una chiave.");
    case QJsonParseError::UnterminatedArray:
        return QStringLiteral("manca una virgola tra due elementi, o la parentesi quadra «]» che chiude "
                              "l'elenco.");
    case QJsonParseError::MissingValueSeparator:
        return QStringLiteral("manca una virgola tra due valori, o c'è una virgola di troppo.");
    case QJsonParseError::IllegalValue:
        return QStringLiteral("valore non valido (i testi vanno tra virgolette doppie).");
    case QJsonParseError::TerminationByNumber:
        return QStringLiteral("il file finisce in mezzo a un numero.");
    case QJsonParseError::IllegalNumber:
        return QStringLiteral("numero non valido.");
    case QJsonParseError::IllegalEscapeSequence:
        return QStringLiteral("sequenza con «\\» non valida in un testo.");
    case QJsonParseError::IllegalUTF8String:
        return QStringLiteral("caratteri non validi: il file deve essere scritto in UTF-8.");
    case QJsonParseError::UnterminatedString:
        return QStringLiteral("un testo tra virgolette non è chiuso.");
    case QJsonParseError::MissingObject:
        return QStringLiteral("qui ci vuole il nome di una chiave tra virgolette doppie (c'è forse una virgola di "
                              "troppo?).");
    case QJsonParseError::DeepNesting:
        return QStringLiteral("troppi livelli di parentesi uno dentro l'altro.");
    case QJsonParseError::DocumentTooLarge:
        return QStringLiteral("il file è troppo grande.");
    case QJsonParseError::GarbageAtEnd:
        return QStringLiteral("c'è altro testo dopo la parentesi graffa finale.");
    case QJsonParseError::NoError:
        break;
    }
    return QStringLiteral("errore di sintassi.");
}

// The line of every key and list item of a JSON text that QJsonDocument has
// already accepted, so that problems found in the parsed values can name their
// line. Also notices a key given twice in one object, which QJsonDocument
// would silently merge. Every read is bounds-checked: on anything unexpected
// it stops, and the lines it has not seen are simply unknown.
class LineMap {
public:
    // The whole text is scanned once, here; afterwards the object only answers lookups.
    explicit LineMap(const QByteArray &text)
        : m_text(text)
    {
        QStringList path;
        skipSpace();
        value(path, 0);
    }

    // 0 for a path the scan never reached, which problem() treats as "no line".
    int lineOf(const QStringList &path) const { return m_lines.value(pathKey(path), 0); }

    // The first key found twice in the same object, with the line of its repetition.
    const QStringList &duplicate() const { return m_duplicate; }
    int duplicateLine() const { return m_duplicateLine; }

private:
    // Nesting deeper than this marks the text broken, which stops the recursion from running too
    // deep.
    static constexpr int kMaxDepth = 2048;

    // Numbers, true, false and null have no closing mark; they end at a separator, a bracket or
    // white space.
    static bool endsScalar(char c)
    {
        return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // Once broken, every reader sees the end of the text, so all loops unwind without reading
    // further.
    bool atEnd() const { return m_broken || m_pos >= m_text.size(); }
    char current() const { return m_text.at(m_pos); }

    void skipSpace()
    {
        while (!atEnd()) {
            const char c = current();
            // Only newlines met while skipping, or inside strings, advance m_line; every other
            // character between tokens is a scalar and contains none.
            if (c == '\n')
                ++m_line;
            else if (c != ' ' && c != '\t' && c != '\r')
                return;
            ++m_pos;
        }
    }

    void value(QStringList &path, int depth)
    {
        if (atEnd() || depth > kMaxDepth) {
            m_broken = true;
            return;
        }
        switch (current()) {
        case '{':
            object(path, depth);
            break;
        case '[':
            array(path, depth);
            break;
        case '"':
            string();
            break;
        default:
            // Scalars are skipped, not checked: QJsonDocument has already accepted them.
            while (!atEnd() && !endsScalar(current()))
                ++m_pos;
            break;
        }
    }

    void object(QStringList &path, int depth)
    {
        ++m_pos;
        skipSpace();
        if (!atEnd() && current() == '}') {
            ++m_pos;
            return;
        }
        QSet<QString> seen;
        while (!atEnd()) {
            skipSpace();
            if (atEnd() || current() != '"') {
                m_broken = true;
                return;
            }
            // Taken before reading the key, so the recorded line is the one where the key starts.
            const int keyLine = m_line;
            const QString key = string();
            skipSpace();
            if (atEnd() || current() != ':') {
                m_broken = true;
                return;
            }
            ++m_pos;
            skipSpace();
            path.append(key);
            // Only the first repetition in the whole document is kept; an object's set of seen
            // keys starts empty, so equal keys in different objects are no duplicate.
            if (seen.contains(key) && m_duplicate.isEmpty()) {
                m_duplicate = path;
                m_duplicateLine = keyLine;
            }
            seen.insert(key);
            // For a key given twice the later line overwrites the earlier, but the duplicate check
            // in parseOnto stops before any lookup uses it.
            m_lines.insert(pathKey(path), keyLine);
            value(path, depth + 1);
            path.removeLast();
            skipSpace();
            // An end of text here is not marked broken; the loop in the caller just ends.
            if (atEnd())
                return;
            if (current() == '}') {
                ++m_pos;
                return;
            }
            if (current() != ',') {
                m_broken = true;
                return;
            }
            ++m_pos;
        }
    }

    void array(QStringList &path, int depth)
    {
        ++m_pos;
        skipSpace();
        if (!atEnd() && current() == ']') {
            ++m_pos;
            return;
        }
        // The item's line is taken after skipSpace, so an item on its own line is recorded at that
        // line, not at the previous comma.
        for (int index = 0; !atEnd(); ++index) {
            skipSpace();
            path.append(itemName(index));
            m_lines.insert(pathKey(path), m_line);
            value(path, depth + 1);
            path.removeLast();
            skipSpace();
            if (atEnd())
                return;
            if (current() == ']') {
                ++m_pos;
                return;
            }
            if (current() != ',') {
                m_broken = true;
                return;
            }
            ++m_pos;
        }
    }

    // Reads a quoted text and gives it decoded, escapes included.
    QString string()
    {
        const qsizetype start = m_pos;
        ++m_pos;
        while (!atEnd() && current() != '"') {
            if (current() == '\n')
                ++m_line;
            // Steps over the character after a backslash, so \" does not end the text.
            m_pos += current() == '\\' ? 2 : 1;
        }
        if (atEnd()) {
            m_broken = true;
            return {};
        }
        ++m_pos;
        // Wrapping the quoted text in brackets makes a one-element JSON array, so QJsonDocument
        // decodes the escapes the same way it did for the real document; a key written with an
        // escape then matches the QJsonObject key.
        const QByteArray quoted = '[' + m_text.mid(start, m_pos - start) + ']';
        return QJsonDocument::fromJson(quoted).array().at(0).toString();
    }

    const QByteArray &m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
    bool m_broken = false;
    QHash<QString, int> m_lines;
    QStringList m_duplicate;
    int m_duplicateLine = 0;
};

// Checks the parsed values against what a definition may hold; stops at the
// first problem, which it keeps with its line.
class Checker {
public:
    Checker(const LineMap &lines, const QString &source)
        : m_lines(lines)
        , m_source(source)
    {
    }

    // Every reader checks this first, so after the first problem later checks do nothing and that
    // problem is the one reported.
    bool failed() const { return m_error.isError(); }
    const Error &error() const { return m_error; }

    // Returns false so a caller can write return fail(...); a second failure never replaces the
    // first.
    bool fail(const QStringList &path, const QString &what)
    {
        if (!failed())
            m_error = problem(m_source, lineOf(path), what);
        return false;
    }

    // The line of path, or of the nearest enclosing key the file mentions.
    int lineOf(QStringList path) const
    {
        // A value the file never names falls back to its parent: a missing "campo" in the first
        // column reports the line of that column's opening brace.
        while (!path.isEmpty()) {
            if (const int line = m_lines.lineOf(path))
                return line;
            path.removeLast();
        }
        return 0;
    }

    // Fails unless value is an object that uses only the allowed keys.
    bool object(const QJsonValue &value, const QStringList &path, std::initializer_list<const char *> allowed,
                QJsonObject *result)
    {
        // Even when the value is not an object, *result is left untouched and the caller must not
        // use it.
        if (failed())
            return false;
        if (!value.isObject())
            return fail(path,
                        QStringLiteral("%1 deve essere un oggetto tra parentesi graffe { }.").arg(shownPath(path)));
        *result = value.toObject();
        QStringList names;
        for (const char *name : allowed)
            names << QString::fromLatin1(name);
        // The first key not in allowed is reported at its own line, in QJsonObject's iteration
        // order.
        for (auto it = result->constBegin(); it != result->constEnd(); ++it) {
            if (!names.contains(it.key())) {
                const QString where
                    = path.isEmpty() ? QStringLiteral("nel modello") : QStringLiteral("in %1").arg(shownPath(path));
                return fail(path + QStringList{it.key()},
                            QStringLiteral("la chiave «%1» non è prevista %2 (chiavi ammesse: %3).")
                                .arg(it.key(), where, names.join(QStringLiteral(", "))));
            }
        }
        return true;
    }

    // Each member reader leaves *result alone when the key is absent.

    void text(const QJsonObject &parent, const QStringList &path, const char *key, bool mayBeEmpty, QString *result)
    {
        // The path names the key itself, so a wrong value is reported at the key's line.
        const QStringList at = path + QStringList{QString::fromLatin1(key)};
        const QJsonValue value = parent.value(QLatin1String(key));
        // An absent key leaves *result as it is, which is how base values survive.
        if (failed() || value.isUndefined())
            return;
        if (!value.isString()) {
            fail(at, QStringLiteral("%1 deve essere un testo tra virgolette doppie.").arg(shownPath(at)));
        } else if (!mayBeEmpty && value.toString().trimmed().isEmpty()) {
            fail(at, QStringLiteral("%1 non può essere vuoto.").arg(shownPath(at)));
        } else {
            *result = value.toString();
        }
    }

    void boolean(const QJsonObject &parent, const QStringList &path, const char *key, bool *result)
    {
        const QStringList at = path + QStringList{QString::fromLatin1(key)};
        const QJsonValue value = parent.value(QLatin1String(key));
        if (failed() || value.isUndefined())
            return;
        if (!value.isBool())
            fail(at, QStringLiteral("%1 deve essere true oppure false, senza virgolette.").arg(shownPath(at)));
        else
            *result = value.toBool();
    }

    // A finite number; its range is for the caller to check.
    void number(const QJsonObject &parent, const QStringList &path, const char *key, double *result)
    {
        const QStringList at = path + QStringList{QString::fromLatin1(key)};
        const QJsonValue value = parent.value(QLatin1String(key));
        if (failed() || value.isUndefined())
            return;
        // JSON numbers all arrive as doubles, so 12 and 12.0 read alike; the finiteness check is
        // kept apart from any range the caller needs.
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            fail(at, QStringLiteral("%1 deve essere un numero, senza virgolette.").arg(shownPath(at)));
        else
            *result = value.toDouble();
    }

    template <typename T>
    void choice(const QJsonObject &parent, const QStringList &path, const char *key,
                std::initializer_list<std::pair<const char *, T>> choices, T *result)
    {
        QString name;
        // Asked before text(), because text() returns silently both for an absent key and for a
        // failure, and only a present key may be matched.
        const bool present = parent.contains(QLatin1String(key));
        text(parent, path, key, true, &name);
        if (failed() || !present)
            return;
        QStringList names;
        for (const auto &[label, choiceValue] : choices) {
            // Labels match exactly, case included: "a4" for formato fails and the message lists
            // every allowed label.
            if (name == QLatin1String(label)) {
                *result = choiceValue;
                return;
            }
            names << QStringLiteral("«%1»").arg(QLatin1String(label));
        }
        const QStringList at = path + QStringList{QString::fromLatin1(key)};
        fail(at,
             QStringLiteral("%1 vale «%2», ma deve essere uno tra %3.")
                 .arg(shownPath(at), name, names.join(QStringLiteral(", "))));
    }

    void font(const QJsonObject &band, const QStringList &bandPath, ReportFont *result)
    {
        const QStringList path = bandPath + QStringList{QStringLiteral("carattere")};
        const QJsonValue value = band.value(QLatin1String("carattere"));
        if (failed() || value.isUndefined())
            return;
        QJsonObject font;
        if (!object(value, path, {"famiglia", "dimensione", "grassetto"}, &font))
            return;
        text(font, path, "famiglia", false, &result->family);
        number(font, path, "dimensione", &result->pointSize);
        boolean(font, path, "grassetto", &result->bold);
        // Checked even when "dimensione" was absent, so a base size outside the range would fail
        // too; 0.5 passes and 250 is refused.
        if (!failed() && (result->pointSize <= 0 || result->pointSize > 200)) {
            const QStringList at = path + QStringList{QStringLiteral("dimensione")};
            fail(at,
                 QStringLiteral("%1 vale %2, ma la dimensione del carattere deve essere maggiore di 0 e al "
                                "massimo 200 punti.")
                     .arg(shownPath(at), mm(result->pointSize)));
        }
    }

private:
    const LineMap &m_lines;
    QString m_source;
    Error m_error;
};

void checkPage(Checker &checker, const QJsonObject &root, ReportDefinition *definition)
{
    const QStringList pagePath{QStringLiteral("pagina")};
    // Without "pagina" the base format, orientation and margins stay, but the margin fit check
    // below still runs on them.
    if (root.contains(QLatin1String("pagina"))) {
        QJsonObject page;
        if (!checker.object(root.value(QLatin1String("pagina")), pagePath, {"formato", "orientamento", "margini"},
                            &page))
            return;
        checker.choice<QPageSize::PageSizeId>(page, pagePath, "formato",
                                              {{"A4", QPageSize::A4},
                                               {"A3", QPageSize::A3},
                                               {"A5", QPageSize::A5},
                                               {"Lettera", QPageSize::Letter},
                                               {"Legale", QPageSize::Legal}},
                                              &definition->pageSize);
        checker.choice<QPageLayout::Orientation>(
            page, pagePath, "orientamento",
            {{"verticale", QPageLayout::Portrait}, {"orizzontale", QPageLayout::Landscape}}, &definition->orientation);
        if (page.contains(QLatin1String("margini"))) {
            const QStringList marginPath = pagePath + QStringList{QStringLiteral("margini")};
            QJsonObject margins;
            if (!checker.object(page.value(QLatin1String("margini")), marginPath,
                                {"sinistro", "destro", "superiore", "inferiore"}, &margins))
                return;
            // The file names the sides left, right, top, bottom; values starts from the base
            // margins so an absent side keeps its base value.
            const char *const sides[] = {"sinistro", "destro", "superiore", "inferiore"};
            double values[4] = {definition->marginsMm.left(), definition->marginsMm.right(),
                                definition->marginsMm.top(), definition->marginsMm.bottom()};
            for (int i = 0; i < 4; ++i) {
                checker.number(margins, marginPath, sides[i], &values[i]);
                // number() gives nothing after a failure, so once one side fails the rest of the
                // loop only skips.
                if (!checker.failed() && values[i] < 0) {
                    const QStringList at = marginPath + QStringList{QString::fromLatin1(sides[i])};
                    checker.fail(at,
                                 QStringLiteral("%1 vale %2 mm, ma un margine non può essere negativo.")
                                     .arg(shownPath(at), mm(values[i])));
                }
            }
            // QMarginsF takes left, top, right, bottom, hence the order 0, 2, 1, 3 of the values
            // read as left, right, top, bottom.
            definition->marginsMm = QMarginsF(values[0], values[2], values[1], values[3]);
        }
    }
    if (checker.failed())
        return;

    // The paper size in millimetres after orientation, so landscape A4 checks its width of 297 mm.
    const QSizeF page = definition->pageLayout().fullRect(QPageLayout::Millimeter).size();
    const QMarginsF &margins = definition->marginsMm;
    const QStringList marginPath{QStringLiteral("pagina"), QStringLiteral("margini")};
    // Margins that use up the whole width are refused: on portrait A4, 100 plus 110 mm equals the
    // 210 mm width and fails.
    if (margins.left() + margins.right() >= page.width()) {
        checker.fail(marginPath,
                     QStringLiteral("i margini sinistro e destro (%1 mm in tutto) non lasciano spazio "
                                    "su una pagina larga %2 mm.")
                         .arg(mm(margins.left() + margins.right()), mm(page.width())));
    } else if (margins.top() + margins.bottom() >= page.height()) {
        checker.fail(marginPath,
                     QStringLiteral("i margini superiore e inferiore (%1 mm in tutto) non lasciano "
                                    "spazio su una pagina alta %2 mm.")
                         .arg(mm(margins.top() + margins.bottom()), mm(page.height())));
    }
}

void checkColumns(Checker &checker, const QJsonObject &detail, const QStringList &detailPath,
                  ReportDefinition *definition)
{
    const QStringList listPath = detailPath + QStringList{QStringLiteral("colonne")};
    const QJsonValue list = detail.value(QLatin1String("colonne"));
    // With no "colonne" the base column list stays in place.
    if (list.isUndefined())
        return;
    if (!list.isArray()) {
        checker.fail(listPath,
                     QStringLiteral("%1 deve essere un elenco tra parentesi quadre [ ].").arg(shownPath(listPath)));
        return;
    }
    const QJsonArray items = list.toArray();
    // An empty list is refused rather than taken as "no columns".
    if (items.isEmpty()) {
        checker.fail(listPath,
                     QStringLiteral("%1 non contiene nessuna colonna: ne serve almeno una.").arg(shownPath(listPath)));
        return;
    }
    QList<ReportColumn> columns;
    for (int i = 0; i < items.size() && !checker.failed(); ++i) {
        const QStringList path = listPath + QStringList{itemName(i)};
        QJsonObject item;
        if (!checker.object(items.at(i), path, {"campo", "intestazione", "larghezza"}, &item))
            return;
        // Required keys are checked first, so the message names the missing key and the column
        // counted from 1 instead of a type problem.
        for (const char *required : {"campo", "larghezza"}) {
            if (!item.contains(QLatin1String(required))) {
                checker.fail(
                    path,
                    QStringLiteral("manca la chiave «%1» nella colonna %2.").arg(QLatin1String(required)).arg(i + 1));
                return;
            }
        }
        ReportColumn column;
        checker.choice<ReportField>(
            item, path, "campo",
            {{"note", ReportField::Note}, {"data", ReportField::Date}, {"ricorre", ReportField::Recurrence}},
            &column.field);
        checker.text(item, path, "intestazione", true, &column.heading);
        checker.number(item, path, "larghezza", &column.widthMm);
        // Zero and negative widths are refused; the total against the page is left to checkWidth.
        if (!checker.failed() && column.widthMm <= 0) {
            const QStringList at = path + QStringList{QStringLiteral("larghezza")};
            checker.fail(at,
                         QStringLiteral("%1 vale %2 mm, ma una colonna deve essere larga più di 0 mm.")
                             .arg(shownPath(at), mm(column.widthMm)));
        }
        columns.append(column);
    }
    // The columns replace the base list only as a whole, and only when every column passed.
    if (!checker.failed())
        definition->columns = columns;
}

void checkWidth(Checker &checker, const ReportDefinition &definition)
{
    // All columns must fit between the margins: the default 28 + 117 + 35 = 180 mm exactly fills
    // A4 portrait, 210 mm less 15 mm each side.
    double total = 0;
    for (const ReportColumn &column : definition.columns)
        total += column.widthMm;
    const double room = definition.pageLayout().paintRect(QPageLayout::Millimeter).width();
    // The 0.01 mm tolerance lets widths that add up to the room apart from floating point rounding
    // pass.
    if (total > room + 0.01) {
        checker.fail({QStringLiteral("dettaglio"), QStringLiteral("colonne")},
                     QStringLiteral("le colonne sono larghe %1 mm in tutto, ma tra i margini della pagina ci sono "
                                    "solo %2 mm.")
                         .arg(mm(total), mm(room)));
    }
}

// Reads a band object with a font and, for some bands, more keys.
bool band(Checker &checker, const QJsonObject &root, const char *name, std::initializer_list<const char *> keys,
          ReportFont *font, QJsonObject *result)
{
    const QStringList path{QString::fromLatin1(name)};
    const QJsonValue value = root.value(QLatin1String(name));
    // false means the band is absent or a problem was found; callers then skip the keys of that
    // band beyond its font.
    if (checker.failed() || value.isUndefined())
        return false;
    if (!checker.object(value, path, keys, result))
        return false;
    checker.font(*result, path, font);
    return !checker.failed();
}

} // namespace

QFont ReportFont::font() const
{
    // The sans serif hint guides Qt's choice of a replacement when the named family is not
    // installed.
    QFont result(family);
    result.setStyleHint(QFont::SansSerif);
    result.setPointSizeF(pointSize);
    result.setBold(bold);
    return result;
}

QPageLayout ReportDefinition::pageLayout() const
{
    return QPageLayout(QPageSize(pageSize), orientation, marginsMm, QPageLayout::Millimeter);
}

QString ReportDefinition::databasePath() const
{
    // A relative name is taken from the definition file's folder, not the working directory:
    // source /x/modello.json with "tivra.db" gives /x/tivra.db; cleanPath folds any "..".
    if (QDir::isAbsolutePath(database))
        return QDir::cleanPath(database);
    return QDir::cleanPath(QFileInfo(source).absoluteDir().filePath(database));
}

QString defaultDefinition()
{
    // This text names every key: it is what writeDefaultDefinition puts on disk and, parsed once,
    // the base for every key a file leaves out.
    return QStringLiteral(R"({
    "archivio": "tivra.db",
    "ordine": "data",
    "pagina": {
        "formato": "A4",
        "orientamento": "verticale",
        "margini": { "sinistro": 15, "destro": 15, "superiore": 12, "inferiore": 12 }
    },
    "titolo": {
        "testo": "Elenco delle scadenze",
        "carattere": { "famiglia": "Arial", "dimensione": 16, "grassetto": true }
    },
    "intestazione": {
        "carattere": { "famiglia": "Arial", "dimensione": 10, "grassetto": true }
    },
    "dettaglio": {
        "carattere": { "famiglia": "Arial", "dimensione": 10, "grassetto": false },
        "colonne": [
            { "campo": "data", "intestazione": "Data", "larghezza": 28 },
            { "campo": "note", "intestazione": "Scadenza", "larghezza": 117 },
            { "campo": "ricorre", "intestazione": "Ricorrenza", "larghezza": 35 }
        ]
    },
    "piede": {
        "carattere": { "famiglia": "Arial", "dimensione": 8, "grassetto": false }
    }
}
)");
}

QString definitionFile(const QString &folder)
{
    return QDir(folder).filePath(QLatin1String(kDefinitionFileName));
}

Error writeDefaultDefinition(const QString &folder)
{
    const QString path = definitionFile(folder);
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    // An existing definition is never overwritten, even when it does not parse.
    if (info.isFile())
        return {};
    if (const QString other = otherThanFile(path); !other.isEmpty())
        return Error(
            Error::Kind::File,
            QStringLiteral("Impossibile creare il modello di stampa %1: al suo posto c'è %2.").arg(shown, other));
    QFile file(path);
    // NewOnly makes creation fail when the file appeared after the check above, so a file written
    // in between is not replaced.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Someone may have written it in the meantime: theirs stays.
        if (QFileInfo(path).isFile())
            return {};
        return Error(Error::Kind::File,
                     QStringLiteral("Impossibile creare il modello di stampa %1 (%2).").arg(shown, file.errorString()));
    }
    const QByteArray bytes = defaultDefinition().toUtf8();
    // A short write or failed flush removes the file, so no half-written definition is left for
    // the next load to trip on.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        QFile::remove(path);
        return Error(Error::Kind::File,
                     QStringLiteral("Impossibile scrivere il modello di stampa %1 (%2).").arg(shown, reason));
    }
    file.close();
    return {};
}

namespace {

Error parseOnto(const QByteArray &bytes, const QString &source, const ReportDefinition &base,
                ReportDefinition *definition)
{
    // A byte order mark is three bytes on the first line: lines stay as they are.
    const QByteArray text = bytes.startsWith(kUtf8Bom) ? bytes.mid(kUtf8Bom.size()) : bytes;
    // The size limit is applied after the mark is stripped, on the text that will be parsed.
    if (text.size() > kMaxDefinitionBytes)
        return problem(source, 0, QStringLiteral("il file è troppo grande per essere un modello di stampa."));
    if (text.trimmed().isEmpty())
        return problem(source, 0, QStringLiteral("il file è vuoto."));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qsizetype offset = parseError.offset;
        // For an unclosed string Qt reports where it gave up, at the end of the file; the line
        // where the last quote opens is more useful.
        if (parseError.error == QJsonParseError::UnterminatedString && unclosedQuote(text) >= 0)
            offset = unclosedQuote(text);
        return problem(source, lineAt(text, offset), syntaxProblem(parseError.error));
    }
    if (!document.isObject()) {
        qsizetype first = 0;
        while (first < text.size() && QByteArrayView(" \t\r\n").contains(text.at(first)))
            ++first;
        return problem(source, lineAt(text, first),
                       QStringLiteral("il modello deve essere un oggetto tra parentesi graffe { }."));
    }

    const LineMap lines(text);
    // Checked before any value, since QJsonDocument kept only one of the two values and checking
    // it could point the user at the wrong one.
    if (!lines.duplicate().isEmpty()) {
        return problem(source, lines.duplicateLine(),
                       QStringLiteral("la chiave %1 compare più di una volta.").arg(shownPath(lines.duplicate())));
    }

    // Starts from base so omitted keys keep base values; *definition is assigned only on success,
    // so a failed parse leaves it as the caller had it.
    ReportDefinition result = base;
    result.source = source;
    Checker checker(lines, source);
    QJsonObject root;
    // With an empty path, an unknown top-level key is described as being in the model rather than
    // inside a key.
    checker.object(document.object(), {},
                   {"archivio", "ordine", "pagina", "titolo", "intestazione", "dettaglio", "piede"}, &root);
    checker.text(root, {}, "archivio", false, &result.database);
    checker.choice<SortOrder>(
        root, {}, "ordine",
        {{"naturale", SortOrder::Natural}, {"data", SortOrder::ByDate}, {"nota", SortOrder::ByNote}}, &result.order);
    // The order of the checks below decides which problem the user sees first, as only the first
    // is kept.
    checkPage(checker, root, &result);

    // One object reused for every band; each band() call overwrites it before its keys are read.
    QJsonObject object;
    if (band(checker, root, "titolo", {"testo", "carattere"}, &result.titleFont, &object))
        checker.text(object, {QStringLiteral("titolo")}, "testo", true, &result.title);
    band(checker, root, "intestazione", {"carattere"}, &result.headingFont, &object);
    if (band(checker, root, "dettaglio", {"carattere", "colonne"}, &result.detailFont, &object))
        checkColumns(checker, object, {QStringLiteral("dettaglio")}, &result);
    band(checker, root, "piede", {"carattere"}, &result.footerFont, &object);
    // The width check needs both the final page and the final columns, so it runs only after all
    // else passed.
    if (!checker.failed())
        checkWidth(checker, result);

    if (checker.failed())
        return checker.error();
    *definition = result;
    return {};
}

// What every key a file leaves out stands for: the value in the text Tivra
// installs, which names every key.
const ReportDefinition &standardDefinition()
{
    // Built once, on first use; C++ guarantees the initialisation runs one time even with
    // concurrent callers.
    static const ReportDefinition standard = [] {
        ReportDefinition definition;
        const Error error
            = parseOnto(defaultDefinition().toUtf8(), QStringLiteral("standard"), ReportDefinition(), &definition);
        // The built-in text must always parse; if it does not, qFatal ends the program rather than
        // parse every file against a broken base.
        if (error.isError())
            qFatal("the installed report definition does not parse: %s", qPrintable(error.text()));
        return definition;
    }();
    return standard;
}

} // namespace

Error parseDefinition(const QByteArray &bytes, const QString &source, ReportDefinition *definition)
{
    return parseOnto(bytes, source, standardDefinition(), definition);
}

Error loadDefinition(const QString &path, ReportDefinition *definition)
{
    const QFileInfo info(path);
    // Checked before existence, so a folder standing where the file should be gets its own
    // message.
    if (const QString other = otherThanFile(path); !other.isEmpty())
        return problem(path, 0, QStringLiteral("al posto del file c'è %1.").arg(other));
    if (!info.exists())
        return problem(path, 0, QStringLiteral("il file non esiste."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return problem(path, 0, QStringLiteral("impossibile leggere il file (%1).").arg(file.errorString()));
    // Reads one byte beyond the largest accepted text plus mark, enough for parseOnto's size check
    // to see an oversize file without reading all of it.
    const QByteArray bytes = file.read(kMaxDefinitionBytes + kUtf8Bom.size() + 1);
    if (file.error() != QFileDevice::NoError)
        return problem(path, 0, QStringLiteral("impossibile leggere il file (%1).").arg(file.errorString()));
    return parseDefinition(bytes, path, definition);
}

} // namespace tivra
