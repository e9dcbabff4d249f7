/*
 * Imports an iCalendar stream into the book as one transaction. readAll pulls components from
 * ComponentReader and collects VTIMEZONEs into a ZoneSet. It turns each event or to-do into a
 * Candidate, parsing again at the end those whose time zone was not yet known. settleVersions then
 * decides which candidate stands for a shared UID, and one lookup finds the UIDs the book already
 * holds. The rest are inserted with their UIDs while the summary and notices are counted, and
 * importCalendar rolls back and clears the summary on any error.
 */
#include "calendar/calendarimport.h"

#include "calendar/componentreader.h"
#include "calendar/eventmapping.h"
#include "data/store.h"
#include "data/uidtable.h"

#include "data/error.h"
#include <QCryptographicHash>
#include <QHash>
#include <QIODevice>

#include <algorithm>

namespace tivra {

namespace {

// One component of the file, as the book would take it.
struct Candidate {
    ImportedEntry entry;
    // line is where the component begins, at least 2 because BEGIN:VCALENDAR comes before it, so
    // keptLine 0 means not superseded.
    qint64 line = 0;
    QString uid; // the component's, or one made from its text
    bool recoded = false;
    qint64 keptLine = 0; // for a version another one of its UID supersedes
};

// The name on the BEGIN line of a component's text.
QString componentName(const QByteArray &text)
{
    // Text from ComponentReader starts with its BEGIN line ended by CR LF; mid(6) drops the six
    // characters of "BEGIN:".
    return QString::fromUtf8(text.left(text.indexOf('\r')).mid(6)).trimmed().toUpper();
}

Candidate candidateFrom(const QByteArray &text, qint64 line, bool recoded, const ZoneSet &zones)
{
    Candidate candidate;
    candidate.line = line;
    candidate.recoded = recoded;
    const ComponentPtr component(icalparser_parse_string(text.constData()));
    const icalcomponent_kind kind = component ? icalcomponent_isa(component.get()) : ICAL_NO_COMPONENT;
    // Only events and to-dos are mapped; any other parsed component, and text libical cannot
    // parse, get a reason instead.
    if (kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VTODO_COMPONENT)
        candidate.entry = entryFromComponent(component.get(), &zones);
    else if (component)
        candidate.entry.reason = QStringLiteral("componente %1 non gestito").arg(componentName(text));
    else
        candidate.entry.reason = QStringLiteral("componente illeggibile");
    // An event without a UID is known by its text, so the same file
    // imported again still adds nothing.
    candidate.uid = candidate.entry.uid.isEmpty() ? QStringLiteral("tivra-import-")
            + QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).left(16).toHex())
                                                  : candidate.entry.uid;
    return candidate;
}

// Higher SEQUENCE wins; on a tie only a valid, strictly later changed time wins, so equal versions
// keep the earlier one: sequences 1, 2, 2 keep the first 2.
bool later(const ImportedEntry &one, const ImportedEntry &other)
{
    if (one.sequence != other.sequence)
        return one.sequence > other.sequence;
    return one.changed.isValid() && (!other.changed.isValid() || one.changed > other.changed);
}

// Of the components sharing a UID, one stands for it: a series with changed
// occurrences is one the book cannot hold, and otherwise the latest version
// wins while the others are superseded.
void settleVersions(QList<Candidate> *candidates)
{
    // Most UIDs come once: only those seen again get a list.
    QHash<QString, qsizetype> first;
    QHash<QString, QList<qsizetype>> byUid;
    first.reserve(candidates->size());
    for (qsizetype i = 0; i < candidates->size(); ++i) {
        const QString &uid = candidates->at(i).entry.uid;
        // Components without their own UID are left out here; duplicates among them are caught by
        // the presence check in readAll.
        if (uid.isEmpty())
            continue;
        const auto found = first.constFind(uid);
        if (found == first.cend()) {
            first.insert(uid, i);
            continue;
        }
        QList<qsizetype> &versions = byUid[uid];
        if (versions.isEmpty())
            versions.append(found.value());
        versions.append(i);
    }
    for (const QList<qsizetype> &versions : std::as_const(byUid)) {
        const bool overridden = std::any_of(versions.begin(), versions.end(),
                                            [&](qsizetype i) { return candidates->at(i).entry.recurrenceId; });
        // In a series with a RECURRENCE-ID, every version without one is refused, while the
        // occurrences keep what entryFromComponent decided.
        if (overridden) {
            for (qsizetype i : versions) {
                ImportedEntry &entry = (*candidates)[i].entry;
                if (entry.recurrenceId)
                    continue;
                entry.accepted = false;
                entry.reason = QStringLiteral("serie con ripetizioni spostate o annullate (RECURRENCE-ID), che "
                                              "l'archivio non può tenere");
            }
            continue;
        }
        qsizetype kept = versions.first();
        for (qsizetype i : versions) {
            if (later(candidates->at(i).entry, candidates->at(kept).entry))
                kept = i;
        }
        // Losing versions record the winner's line, which the notice reports and which keeps them
        // out of wanted.
        for (qsizetype i : versions) {
            if (i != kept)
                (*candidates)[i].keptLine = candidates->at(kept).line;
        }
    }
}

QString readAll(Store &store, QIODevice *device, const QString &shownName, const ImportOptions &options,
                ImportSummary *summary)
{
    ComponentReader reader(device, shownName);
    ZoneSet zones;
    QList<Candidate> candidates;
    // The text is kept so the component can be parsed again once every VTIMEZONE of the file has
    // been read.
    QList<std::pair<QByteArray, Candidate>> waiting; // a TZID whose VTIMEZONE may come later
    QByteArray text;
    qint64 line = 0;
    while (true) {
        const ComponentReader::Status status = reader.next(&text, &line);
        if (status == ComponentReader::Status::End)
            break;
        if (status == ComponentReader::Status::Error)
            return reader.errorText();
        // Called once per component, with the device position in bytes.
        if (options.progress)
            options.progress(device->pos());
        if (componentName(text) == QStringLiteral("VTIMEZONE")) {
            if (ComponentPtr zone(icalparser_parse_string(text.constData())); zone)
                zones.add(std::move(zone));
            continue;
        }
        Candidate candidate = candidateFrom(text, line, reader.recoded(), zones);
        if (candidate.entry.zoneMissing)
            waiting.append({text, candidate});
        else
            candidates.append(std::move(candidate));
    }
    for (const auto &[waitingText, first] : std::as_const(waiting))
        candidates.append(candidateFrom(waitingText, first.line, first.recoded, zones));
    // Re-parsed candidates were appended last, so a stable sort by line restores file order, which
    // settleVersions and the notices follow.
    if (!waiting.isEmpty())
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate &one, const Candidate &other) { return one.line < other.line; });
    settleVersions(&candidates);

    UidTable uids(store);
    QStringList wanted;
    for (const Candidate &candidate : std::as_const(candidates)) {
        if (candidate.entry.accepted && !candidate.keptLine)
            wanted << candidate.uid;
    }
    // One lookup for all wanted UIDs instead of one query per candidate.
    QSet<QString> present;
    if (const Error error = uids.present(wanted, &present); error.isError())
        return error.text();

    const auto notice = [&options](const Candidate &candidate, const QString &what) {
        if (!options.notice)
            return;
        QString where = QStringLiteral("Riga %1").arg(candidate.line);
        if (!candidate.entry.uid.isEmpty())
            where += QStringLiteral(" (UID %1)").arg(candidate.entry.uid);
        if (!candidate.entry.summary.isEmpty())
            where += QStringLiteral(" «%1»").arg(candidate.entry.summary);
        options.notice(where + QStringLiteral(": ") + what);
    };
    for (const Candidate &candidate : std::as_const(candidates)) {
        const ImportedEntry &entry = candidate.entry;
        // Recoding is counted and noted even for components that are then superseded or skipped.
        if (candidate.recoded) {
            ++summary->recoded;
            notice(candidate, QStringLiteral("testo non UTF-8, letto come Windows-1252."));
        }
        if (candidate.keptLine) {
            ++summary->superseded;
            notice(candidate,
                   QStringLiteral("superato dalla versione alla riga %1 con lo stesso UID.").arg(candidate.keptLine));
            continue;
        }
        if (!entry.accepted) {
            ++summary->skipped;
            notice(candidate, QStringLiteral("scartato, %1.").arg(entry.reason));
            continue;
        }
        // present also gains each UID inserted in this run, so two identical components without a
        // UID, which hash to the same uid, add one entry and count the second as present.
        if (present.contains(candidate.uid)) {
            ++summary->present;
            continue;
        }
        Deadline stored;
        stored.note = entry.note;
        stored.data = isoDate(entry.date);
        stored.ricorre = entry.key;
        // A failed write returns at once; importCalendar then rolls back every row added before
        // it.
        if (const Error error = store.insertRead(stored.note, entry.date, stored.ricorre, &stored.rowid);
            error.isError())
            return error.text();
        if (const Error error = uids.keep(stored.rowid, candidate.uid, stored); error.isError())
            return error.text();
        present.insert(candidate.uid);
        ++summary->imported;
        if (entry.cut) {
            ++summary->cut;
            notice(candidate,
                   QStringLiteral("testo accorciato a %1 caratteri, «%2».").arg(kMaxNoteLength).arg(entry.note));
        }
    }
    return {};
}

} // namespace

QString importCalendar(Store &store, QIODevice *device, const QString &shownName, const ImportOptions &options,
                       ImportSummary *summary)
{
    *summary = {};
    prepareLibical();
    // Everything readAll inserts sits in this transaction, so a failure at any point, commit
    // included, adds nothing.
    if (const Error error = store.begin(); error.isError())
        return error.text();
    QString error = readAll(store, device, shownName, options, summary);
    if (error.isEmpty()) {
        if (const Error refused = store.commit(); refused.isError())
            error = refused.text();
    }
    if (!error.isEmpty()) {
        // The summary is cleared too, so its counts never describe rows that were rolled back.
        store.rollback();
        *summary = {};
    }
    return error;
}

} // namespace tivra
