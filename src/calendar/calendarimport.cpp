#include "calendar/calendarimport.h"

#include "calendar/componentreader.h"
#include "calendar/eventmapping.h"
#include "calendar/uidtable.h"
#include "data/store.h"

#include "data/error.h"
#include <QCryptographicHash>
#include <QIODevice>

namespace tivra {

namespace {

// The name on the BEGIN line of a component's text.
QString componentName(const QByteArray &text)
{
    return QString::fromUtf8(text.left(text.indexOf('\r')).mid(6)).trimmed().toUpper();
}

// Adds one component's entry, unless its UID already names one.
QString addEntry(Store &store, UidTable &uids, const ImportedEntry &entry, const QString &uid, bool *added)
{
    *added = false;
    bool present = false;
    if (const Error error = uids.contains(uid, &present); error.isError())
        return error.text();
    if (present)
        return {};
    Deadline stored;
    stored.note = entry.note;
    stored.data = isoDate(entry.date);
    stored.ricorre = entry.key;
    if (const Error error = store.insert(stored.note, dateText(entry.date), stored.ricorre, &stored.rowid);
        error.isError())
        return error.text();
    if (const Error error = uids.keep(stored.rowid, uid, stored); error.isError())
        return error.text();
    *added = true;
    return {};
}

QString readAll(Store &store, QIODevice *device, const QString &shownName, const ImportOptions &options,
                ImportSummary *summary)
{
    UidTable uids(store);
    ComponentReader reader(device, shownName);
    QByteArray text;
    qint64 line = 0;
    const auto notice = [&options](const QString &text) {
        if (options.notice)
            options.notice(text);
    };
    while (true) {
        const ComponentReader::Status status = reader.next(&text, &line);
        if (status == ComponentReader::Status::End)
            return {};
        if (status == ComponentReader::Status::Error)
            return reader.errorText();
        if (options.progress)
            options.progress(device->pos());
        const ComponentPtr component(icalparser_parse_string(text.constData()));
        const icalcomponent_kind kind = component ? icalcomponent_isa(component.get()) : ICAL_NO_COMPONENT;
        if (kind == ICAL_VTIMEZONE_COMPONENT)
            continue; // a zone's rules: events keep their own date in it
        ImportedEntry entry;
        if (kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VTODO_COMPONENT)
            entry = entryFromComponent(component.get());
        else if (component)
            entry.reason = QStringLiteral("componente %1 non gestito").arg(componentName(text));
        else
            entry.reason = QStringLiteral("componente illeggibile");
        QString where = QStringLiteral("Riga %1").arg(line);
        if (!entry.uid.isEmpty())
            where += QStringLiteral(" (UID %1)").arg(entry.uid);
        if (!entry.summary.isEmpty())
            where += QStringLiteral(" «%1»").arg(entry.summary);
        if (!entry.accepted) {
            ++summary->skipped;
            notice(QStringLiteral("%1: scartato, %2.").arg(where, entry.reason));
            continue;
        }
        // An event without a UID is known by its text, so the same file
        // imported again still adds nothing.
        const QString uid = entry.uid.isEmpty() ? QStringLiteral("tivra-import-")
                + QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).left(16).toHex())
                                                : entry.uid;
        bool added = false;
        if (QString error = addEntry(store, uids, entry, uid, &added); !error.isEmpty())
            return error;
        if (!added) {
            ++summary->present;
            continue;
        }
        ++summary->imported;
        if (entry.cut) {
            ++summary->cut;
            notice(QStringLiteral("%1: testo accorciato a %2 caratteri, «%3».")
                       .arg(where)
                       .arg(kMaxNoteLength)
                       .arg(entry.note));
        }
    }
}

} // namespace

QString importCalendar(Store &store, QIODevice *device, const QString &shownName, const ImportOptions &options,
                       ImportSummary *summary)
{
    *summary = {};
    prepareLibical();
    if (const Error error = store.begin(); error.isError())
        return error.text();
    QString error = readAll(store, device, shownName, options, summary);
    if (error.isEmpty()) {
        if (const Error refused = store.commit(); refused.isError())
            error = refused.text();
    }
    if (!error.isEmpty()) {
        store.rollback();
        *summary = {};
    }
    return error;
}

} // namespace tivra
