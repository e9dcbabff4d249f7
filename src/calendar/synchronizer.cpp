/*
 * Runs one two-way sync of a book with a CalDAV collection. run holds a lock file for the whole
 * run. readServer lists the collection and fetches the events it needs, and readBook pages every
 * row and gives unlinked rows their UIDs. planSync turns both into steps, applyToBook writes the
 * book-side steps in transactions of up to kBatch, and upload performs the server writes one at a
 * time, queueing each outcome in m_records to be committed kRecordBatch at a time. Counters go to
 * m_summary, a fatal failure sets m_stopped, and a 412 is decided again once through afterRefusal.
 */
#include "calendar/synchronizer.h"

#include "calendar/caldavclient.h"
#include "calendar/componentreader.h"
#include "calendar/eventmapping.h"
#include "calendar/eventpatch.h"
#include "data/filters.h"
#include "data/store.h"

#include "data/error.h"
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QLockFile>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace tivra {

namespace {

// Rows read per page in readBook. A page shorter than this ends the reading, so 4500 rows take
// pages of 2000, 2000 and 500, and exactly 4000 rows take a third, empty page.
constexpr int kPageRows = 2000;
// Steps written to the book in one transaction, and records of the server's
// answers kept before they are written.
constexpr qsizetype kBatch = 500;
// record flushes the queue as soon as it holds this many.
constexpr qsizetype kRecordBatch = 100;

// Builds a whole VCALENDAR holding a version, a product id and one event for the entry under uid,
// stamped with the current UTC time. When the entry has no placement it returns an empty array,
// with reason filled by placementOf, and callers take empty as not sendable. release() passes
// ownership of the event to the calendar, and the string from libical is copied before its buffer
// is freed.
QByteArray calendarText(const Deadline &entry, const QString &uid, QString *reason)
{
    const auto placement = placementOf(entry, reason);
    if (!placement)
        return {};
    ComponentPtr calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Tivra//Tivra 1.00//IT"));
    icalcomponent_add_component(
        calendar.get(), eventFromPlacement(*placement, entry.note, uid, QDateTime::currentDateTimeUtc()).release());
    char *text = icalcomponent_as_ical_string_r(calendar.get());
    QByteArray result(text);
    icalmemory_free_buffer(text);
    return result;
}

// Name used in notices: the summary in guillemets, or "senza titolo" when it is empty.
QString shownSummary(const QString &summary)
{
    return summary.isEmpty() ? QStringLiteral("senza titolo") : QStringLiteral("«%1»").arg(summary);
}

// True for every action except the three that write only to the server.
bool changesBook(SyncAction action)
{
    return action != SyncAction::Send && action != SyncAction::SendNew && action != SyncAction::RemoveThere;
}

} // namespace

Synchronizer::Synchronizer(Store &store, CalDavClient &client, SyncOptions options)
    : m_store(store)
    , m_client(client)
    , m_options(std::move(options))
    , m_links(store)
    , m_uids(store)
{
}

// Without a notice callback, messages are dropped.
void Synchronizer::notice(const QString &text)
{
    if (m_options.notice)
        m_options.notice(text);
}

// Counts one undone operation and keeps only the first message, which run reports. A fatal failure
// sets m_stopped, so upload stops before its next step, and it is not passed to notice. A
// non-fatal failure is shown at once. Only valid during run, which sets m_summary.
void Synchronizer::failed(const QString &message, bool fatal)
{
    ++m_summary->undone;
    if (m_firstFailure.isEmpty())
        m_firstFailure = message;
    if (fatal)
        m_stopped = true;
    else
        notice(message);
}

// Takes the message, and whether it is fatal, from the reply.
void Synchronizer::failed(const DavReply &reply)
{
    failed(reply.error, reply.fatal);
}

// "tivra-" followed by a random UUID without braces, so each call gives a new UID.
QString Synchronizer::freshUid() const
{
    return QStringLiteral("tivra-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Builds the resource name for a UID. A UID of 1 to 100 letters, digits, dots, underscores or
// hyphens is used as it stands. Any other UID is replaced by the 40 hex digits of its SHA-1, so a
// UID holding "@" or "/" still yields a name of those characters. ".ics" is appended, and the
// client turns the name into an href in the collection.
QString Synchronizer::hrefForUid(const QString &uid) const
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,100}$"));
    const QString name = plain.match(uid).hasMatch()
        ? uid
        : QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex());
    return m_client.hrefFor(name + QStringLiteral(".ics"));
}

// Turns a resource into a ServerEvent. fetched is set even when the text cannot be read, so the
// event is known to exist but carries only a reason. Text that is not UTF-8 is converted from
// Windows-1252 and flagged in recoded.
ServerEvent Synchronizer::mapped(const DavResource &resource) const
{
    ServerEvent event;
    event.href = resource.href;
    event.etag = resource.etag;
    event.fetched = true;
    event.text = utf8FromWindows1252(resource.data, &event.recoded);
    const ComponentPtr parsed(icalparser_parse_string(event.text.constData()));
    if (!parsed) {
        event.reason = QStringLiteral("testo iCalendar illeggibile");
        return event;
    }
    icalcomponent *found = nullptr;
    int events = 0;
    // Inside a calendar, every component except a time zone counts and the last one is kept. A
    // text that is a bare component counts as one event.
    if (icalcomponent_isa(parsed.get()) == ICAL_VCALENDAR_COMPONENT) {
        for (icalcomponent *inner = icalcomponent_get_first_component(parsed.get(), ICAL_ANY_COMPONENT); inner;
             inner = icalcomponent_get_next_component(parsed.get(), ICAL_ANY_COMPONENT)) {
            if (icalcomponent_isa(inner) == ICAL_VTIMEZONE_COMPONENT)
                continue;
            found = inner;
            ++events;
        }
    } else {
        found = parsed.get();
        events = 1;
    }
    if (events == 0) {
        event.reason = QStringLiteral("nessun evento");
        return event;
    }
    // uid and summary are filled before the multi-component check. Such a resource can then still
    // be matched by UID and named in notices, while none of its other fields are taken.
    const ImportedEntry entry = entryFromComponent(found);
    event.uid = entry.uid;
    event.summary = entry.summary;
    if (events > 1) {
        event.reason = QStringLiteral("più componenti nella stessa risorsa (ripetizioni modificate una per una)");
        return event;
    }
    event.accepted = entry.accepted;
    event.reason = entry.reason;
    event.cut = entry.cut;
    event.entry.note = entry.note;
    event.entry.data = isoDate(entry.date);
    event.entry.ricorre = entry.key;
    return event;
}

// Runs work between begin and commit. An error from work or from commit rolls back and returns its
// text, and success returns an empty string. A failed begin returns without a rollback.
QString Synchronizer::inTransaction(const std::function<Error()> &work)
{
    if (const Error error = m_store.begin(); error.isError())
        return error.text();
    Error error = work();
    if (!error.isError())
        error = m_store.commit();
    if (error.isError()) {
        m_store.rollback();
        return error.text();
    }
    return {};
}

// The book's path with ".sincronizza.lock" appended, e.g. "a.db" gives "a.db.sincronizza.lock".
QString syncLockPath(const QString &bookPath)
{
    return bookPath + QStringLiteral(".sincronizza.lock");
}

// Resets all per-run state, so a Synchronizer can run more than once. m_summary points to the
// caller's summary for the whole run.
QString Synchronizer::run(SyncSummary *summary)
{
    *summary = {};
    m_summary = summary;
    m_book.clear();
    m_records.clear();
    m_firstFailure.clear();
    m_stopped = false;
    prepareLibical();

    // One sync of a book at a time, the window's and the command line's
    // included; a lock left by a program that died is taken over.
    QLockFile lock(syncLockPath(m_store.path()));
    // tryLock(0) does not wait. LockFailedError means another holder has the lock, which is
    // reported as busy. Any other error means the file could not be created. The lock is released
    // when lock leaves scope at any return.
    if (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::LockFailedError) {
            summary->busy = true;
            return QStringLiteral("Un'altra sincronizzazione di questo archivio è in corso.");
        }
        return QStringLiteral("Impossibile creare il file %1 accanto all'archivio.")
            .arg(QDir::toNativeSeparators(syncLockPath(m_store.path())));
    }

    // Phases run in this order, and each returns on its first error. readBook needs the links that
    // readServer loaded.
    SyncInputs inputs;
    if (QString error = readServer(&inputs); !error.isEmpty())
        return error;
    if (QString error = readBook(&inputs); !error.isEmpty())
        return error;
    QList<SyncStep> steps = planSync(inputs);
    // Called after planning and before the book or the server changes.
    if (m_options.beforeApply)
        m_options.beforeApply();
    if (QString error = applyToBook(&steps); !error.isEmpty())
        return error;
    if (QString error = upload(steps); !error.isEmpty())
        return error;
    // Postponed steps alone are no error. After a fatal failure only its message is returned;
    // otherwise the count of failures and the first of them.
    if (summary->undone == 0)
        return {};
    if (m_stopped)
        return m_firstFailure;
    return QStringLiteral("%1 operazioni non riuscite (la prima: %2); la prossima sincronizzazione le riproverà.")
        .arg(summary->undone)
        .arg(m_firstFailure);
}

QString Synchronizer::readServer(SyncInputs *inputs)
{
    // Nothing is written or remembered for an address that is not a calendar.
    if (QString error = m_client.checkCollection(); !error.isEmpty())
        return error;
    // The listing gives only href and etag, so these entries stay unfetched until fetch fills
    // them.
    QList<DavResource> listed;
    if (QString error = m_client.list(&listed); !error.isEmpty())
        return error;
    for (const DavResource &resource : listed) {
        ServerEvent &event = inputs->server[resource.href];
        event.href = resource.href;
        event.etag = resource.etag;
    }

    // The collection is remembered without user info, in its own transaction, before the links are
    // read.
    const QString url = m_client.collection().toString(QUrl::RemoveUserInfo);
    if (QString error = inTransaction([&] { return m_links.remember(url); }); !error.isEmpty())
        return error;
    if (const Error error = m_links.links(&inputs->links); error.isError())
        return error.text();
    if (const Error error = m_links.deletions(&inputs->deletions); error.isError())
        return error.text();

    // hrefsToRead picks the listed events whose text is needed.
    const QStringList wanted = hrefsToRead(inputs->server, inputs->links, inputs->deletions);
    QList<DavResource> fetched;
    if (QString error = m_client.fetch(wanted, &fetched); !error.isEmpty())
        return error;
    for (DavResource &resource : fetched) {
        // A resource that has no etag in the fetch answer keeps the one from the listing.
        if (resource.etag.isEmpty())
            resource.etag = inputs->server.value(resource.href).etag;
        // Text that was not UTF-8 does not survive the XML of a multiget:
        // it is read again as it stands.
        if (resource.data.contains("\xEF\xBF\xBD")) {
            // Any failure of this GET ends the read. Only a 200 replaces the text; any other
            // status keeps the multiget's.
            const DavReply reply = m_client.get(resource.href);
            if (reply.failed())
                return reply.error;
            if (reply.status == 200)
                resource.data = reply.body;
        }
        inputs->server[resource.href] = mapped(resource);
    }
    // Deleted between the listing and the fetch.
    for (const QString &href : wanted) {
        // A wanted href that the fetch did not return is still unfetched. It is dropped here, so
        // planSync treats the event as gone.
        if (!inputs->server.value(href).fetched)
            inputs->server.remove(href);
    }
    return {};
}

// Loads every row into inputs->rows and into m_book, the snapshot applyStep compares against, and
// gives each unlinked row a UID.
QString Synchronizer::readBook(SyncInputs *inputs)
{
    PagePosition position;
    qsizetype before = 0;
    // Reads pages until one comes back shorter than kPageRows.
    do {
        before = inputs->rows.size();
        if (const Error error = m_store.fetch(wholeTable(), SortOrder::Natural, &position, kPageRows, &inputs->rows);
            error.isError())
            return error.text();
    } while (inputs->rows.size() - before == kPageRows);
    // Sorted by rowid, so loose rows and their UIDs come in rowid order.
    std::sort(inputs->rows.begin(), inputs->rows.end(),
              [](const Deadline &a, const Deadline &b) { return a.rowid < b.rowid; });
    QList<Deadline> loose;
    for (const Deadline &row : std::as_const(inputs->rows)) {
        m_book.insert(row.rowid, row);
        // A row is loose when no link names it; the links come from readServer.
        if (std::none_of(inputs->links.cbegin(), inputs->links.cend(),
                         [&row](const SyncLink &link) { return link.riga == row.rowid; }))
            loose << row;
    }
    QStringList uids;
    // uidsFor gives one UID per loose row, matched by index.
    if (const Error error = m_uids.uidsFor(loose, &uids); error.isError())
        return error.text();
    for (qsizetype i = 0; i < loose.size(); ++i)
        inputs->looseUids.insert(loose.at(i).rowid, uids.at(i));
    return {};
}

// The server's changes, a batch of steps per transaction; new entries are
// recorded here before they are sent.
QString Synchronizer::applyToBook(QList<SyncStep> *steps)
{
    // Collects every step except RemoveThere, because SendNew and Send also write link state here
    // before upload sends them. Pointers into *steps let a skipped step be rewritten in place.
    QList<SyncStep *> pending;
    for (SyncStep &step : *steps) {
        if (changesBook(step.action) || step.action == SyncAction::SendNew || step.action == SyncAction::Send)
            pending << &step;
    }
    // Works in batches of kBatch: 1200 steps make transactions of 500, 500 and 200. Batches
    // already committed stay when a later one fails.
    for (qsizetype first = 0; first < pending.size(); first += kBatch) {
        const QList<SyncStep *> batch = pending.mid(first, kBatch);
        // The counters are restored when a batch rolls back, so they count only committed steps.
        const SyncSummary before = *m_summary;
        QList<bool> skipped(batch.size(), false);
        QString error = inTransaction([&] {
            for (qsizetype i = 0; i < batch.size(); ++i) {
                bool skip = false;
                if (Error error = applyStep(batch.at(i), &skip); error.isError())
                    return error;
                skipped[i] = skip;
            }
            return Error();
        });
        if (!error.isEmpty()) {
            *m_summary = before;
            return error;
        }
        // Skips take effect only after commit. A skipped step becomes Forget, which upload does
        // not send.
        for (qsizetype i = 0; i < batch.size(); ++i) {
            if (skipped.at(i))
                batch.at(i)->action = SyncAction::Forget; // nothing left to send
        }
    }
    return {};
}

// Writes one step inside applyToBook's transaction, and a returned error rolls back the whole
// batch. *skip is set when the step was postponed or must not be sent.
Error Synchronizer::applyStep(SyncStep *step, bool *skip)
{
    SyncLink &link = step->link;
    // Asks m_links.rowIs whether the row still matches the copy read by readBook. A row missing
    // from m_book is compared against a default Deadline.
    const auto unchanged = [&](bool *same) { return m_links.rowIs(link.riga, m_book.value(link.riga), same); };
    const auto received = [&](const ServerEvent &server) {
        if (server.cut)
            notice(QStringLiteral("Evento %1 (%2): la nota è stata accorciata a %3 caratteri.")
                       .arg(shownSummary(server.summary), server.href)
                       .arg(kMaxNoteLength));
        if (server.recoded)
            notice(QStringLiteral("Evento %1 (%2): testo non UTF-8, letto come Windows-1252.")
                       .arg(shownSummary(server.summary), server.href));
    };
    switch (step->action) {
    case SyncAction::Refresh:
    case SyncAction::Adopt:
    case SyncAction::Tie: {
        // The etag and text are taken only from a fetched event. The step's own link is updated as
        // well.
        SyncLink updated = link;
        if (step->server && step->server->fetched) {
            updated.etag = step->server->etag;
            updated.copy = step->server->text;
        }
        updated.confirmed = true;
        link = updated;
        return m_links.keep(updated);
    }
    case SyncAction::Receive: {
        const ServerEvent &server = *step->server;
        bool same = false;
        // An entry edited while the sync ran is left for the next run.
        if (Error error = unchanged(&same); error.isError() || !same) {
            *skip = !same;
            // Only a real edit counts as postponed; on a store error the batch rolls back anyway.
            m_summary->postponed += same ? 0 : 1;
            return error;
        }
        if (Error error
            = m_store.replace(link.riga, server.entry.note, shownDate(server.entry.data), server.entry.ricorre);
            error.isError())
            return error;
        // The new link is confirmed, with the server's entry as base, its text as copy and no
        // pending sent edit.
        SyncLink updated{link.riga, link.uid, link.href, server.etag, true, server.entry, server.text, {}};
        if (Error error = m_links.keep(updated); error.isError())
            return error;
        // The UID table is written only for a link that has a UID.
        if (!link.uid.isEmpty()) {
            if (Error error = m_uids.keep(link.riga, link.uid, server.entry); error.isError())
                return error;
        }
        ++m_summary->received;
        received(server);
        return {};
    }
    case SyncAction::ReceiveNew: {
        const ServerEvent &server = *step->server;
        Deadline entry = server.entry;
        // The new row's rowid comes back in entry.rowid and keys both the link and the UID record.
        if (Error error = m_store.insert(entry.note, shownDate(entry.data), entry.ricorre, &entry.rowid);
            error.isError())
            return error;
        if (Error error
            = m_links.keep(SyncLink{entry.rowid, server.uid, server.href, server.etag, true, entry, server.text, {}});
            error.isError())
            return error;
        if (!server.uid.isEmpty()) {
            if (Error error = m_uids.keep(entry.rowid, server.uid, entry); error.isError())
                return error;
        }
        // The conflict notice names the book's version and the server's version kept beside it.
        if (step->conflict) {
            ++m_summary->conflicts;
            notice(QStringLiteral("«%1» è cambiata sia nell'archivio sia sul server: tenute entrambe le versioni "
                                  "(«%2» dal server).")
                       .arg(step->local ? step->local->note : QString(), entry.note));
        }
        ++m_summary->received;
        received(server);
        return {};
    }
    case SyncAction::RemoveHere:
    case SyncAction::LeaveBook: {
        bool same = false;
        if (Error error = unchanged(&same); error.isError() || !same) {
            *skip = !same;
            m_summary->postponed += same ? 0 : 1;
            return error;
        }
        // The link goes first, so the deletion is not sent back.
        if (Error error = m_links.forget(link.riga); error.isError())
            return error;
        if (Error error = m_store.erase(link.riga); error.isError())
            return error;
        ++m_summary->removedHere;
        // A LeaveBook is counted both as removed here and as left on the server. It uses the
        // server event's reason, so its step must carry a server event.
        if (step->action == SyncAction::LeaveBook) {
            ++m_summary->leftOnServer;
            notice(QStringLiteral("«%1» (%2) è stata tolta dall'archivio: cambiata altrove in una forma che "
                                  "l'archivio non può tenere: resta sul server (%3).")
                       .arg(step->local ? step->local->note : QString(), link.href, step->server->reason));
        }
        return {};
    }
    case SyncAction::Forget:
        // A deletion record is dropped by href, a link by row.
        return step->deletion ? m_links.forgetDeletion(link.href) : m_links.forget(link.riga);
    case SyncAction::LeftOnServer:
        // Nothing is written to the book; the event is only counted and reported.
        if (step->conflict) {
            ++m_summary->conflicts;
            notice(QStringLiteral("«%1» è cambiata sia nell'archivio sia sul server: tenute entrambe le versioni.")
                       .arg(step->local ? step->local->note : QString()));
        }
        ++m_summary->leftOnServer;
        notice(QStringLiteral("Evento %1 (%2) lasciato sul server: %3.")
                   .arg(shownSummary(step->server->summary), step->server->href, step->server->reason));
        return {};
    case SyncAction::SendNew: {
        QString reason;
        // An entry with no placement is postponed and skipped, so upload does not send it.
        if (!placementOf(*step->local, &reason)) {
            ++m_summary->postponed;
            notice(QStringLiteral("«%1» non è stata inviata: %2.").arg(step->local->note, reason));
            *skip = true;
            return {};
        }
        // Recorded before it is sent: if the run stops before the answer, the
        // next one finds the event by its UID instead of sending it twice.
        if (step->freshUid)
            link.uid = freshUid();
        // A fresh UID, or a link without an href, gets the href derived from the UID; otherwise
        // the href is kept.
        link.href = step->freshUid || link.href.isEmpty() ? hrefForUid(link.uid) : link.href;
        link.etag.clear();
        // The link stays unconfirmed until the server answers. decideLink's unconfirmed branch
        // then either adopts the event or sends it again.
        link.confirmed = false;
        link.base = *step->local;
        link.copy.clear();
        if (Error error = m_links.keep(link); error.isError())
            return error;
        // The UID table gets the UID now, so sendNew's record writes only the link.
        return m_uids.keep(link.riga, link.uid, link.base);
    }
    case SyncAction::Send:
        // Recorded before it is sent, so an answer lost on the way is known
        // for our own edit when the server shows it.
        link.sent = *step->local;
        return m_links.keep(link);
    // applyToBook never passes RemoveThere here. Its link is dropped only after the server
    // answers, in sendStep.
    case SyncAction::RemoveThere:
        break;
    }
    return {};
}

// Queues a write of link state. When the queue reaches kRecordBatch it is flushed, and a failed
// flush is fatal.
void Synchronizer::record(const std::function<Error()> &work)
{
    m_records << work;
    if (m_records.size() >= kRecordBatch) {
        if (const QString error = flushRecords(); !error.isEmpty())
            failed(error, true);
    }
}

QString Synchronizer::flushRecords()
{
    if (m_records.isEmpty())
        return {};
    // All queued writes go in one transaction, and the first error rolls back the whole batch.
    QString error = inTransaction([&] {
        for (const auto &work : std::as_const(m_records)) {
            if (Error error = work(); error.isError())
                return error;
        }
        return Error();
    });
    // The queue is emptied even when the transaction failed.
    m_records.clear();
    return error;
}

QString Synchronizer::upload(const QList<SyncStep> &steps)
{
    // Sends in plan order. Only SendNew, Send and RemoveThere go to the server, each with one
    // retry allowed. The remaining records are flushed at the end.
    for (const SyncStep &step : steps) {
        if (m_stopped)
            break;
        if (step.action == SyncAction::SendNew)
            sendNew(step, true);
        else if (step.action == SyncAction::Send || step.action == SyncAction::RemoveThere)
            sendStep(step, true);
    }
    return flushRecords();
}

bool Synchronizer::reread(const QString &href, std::optional<ServerEvent> *server)
{
    // Reads href again. A failed request is counted and returns false. A 404 leaves *server empty,
    // meaning the event is gone, and any other answer is mapped.
    const DavReply reply = m_client.get(href);
    if (reply.failed()) {
        failed(reply);
        return false;
    }
    server->reset();
    if (reply.status != 404)
        *server = mapped(DavResource{href, reply.etag, reply.body});
    return true;
}

// A 412: the server's copy changed meanwhile. It is decided again with what
// the server holds now, once; a second refusal leaves it for the next run.
void Synchronizer::afterRefusal(const SyncStep &step, const std::optional<ServerEvent> &server)
{
    // Queued records are committed before the new steps' transactions.
    if (const QString error = flushRecords(); !error.isEmpty()) {
        failed(error, true);
        return;
    }
    // Calls decideLink with the server as it is now. The deletion flag is carried over, so a
    // Forget drops the deletion record.
    QList<SyncStep> decided = decideLink(step.link, step.local, server);
    for (SyncStep &again : decided)
        again.deletion = step.deletion;
    if (QString error = applyToBook(&decided); !error.isEmpty()) {
        failed(error, true);
        return;
    }
    // Sent with mayRetry false, so a second 412 only postpones.
    for (const SyncStep &again : std::as_const(decided)) {
        if (again.action == SyncAction::SendNew)
            sendNew(again, false);
        else if (again.action == SyncAction::Send || again.action == SyncAction::RemoveThere)
            sendStep(again, false);
    }
}

void Synchronizer::sendStep(SyncStep step, bool mayRetry)
{
    const SyncLink &link = step.link;
    // The condition is the etag of the event planSync saw, or the link's stored etag when the step
    // has no server event.
    const QString ifMatch = step.server ? step.server->etag : link.etag;
    if (m_options.beforeWrite)
        m_options.beforeWrite(link.href);
    QByteArray data;
    DavReply reply;
    if (step.action == SyncAction::RemoveThere) {
        reply = m_client.remove(link.href, ifMatch);
    } else {
        // Patches the server's text, or the stored copy when the event was not fetched, with the
        // change from base to the entry. When the patch gives nothing, a new calendar text under
        // the link's UID is built instead.
        const QByteArray copy = step.server && step.server->fetched ? step.server->text : link.copy;
        data = patchedEvent(copy, link.base, *step.local);
        QString reason;
        if (data.isEmpty())
            data = calendarText(*step.local, link.uid, &reason);
        if (data.isEmpty()) {
            ++m_summary->postponed;
            notice(QStringLiteral("«%1» non è stata inviata: %2.").arg(step.local->note, reason));
            return;
        }
        reply = m_client.put(link.href, data, ifMatch);
    }
    if (reply.failed()) {
        failed(reply);
        return;
    }
    // A 412 means the server's copy no longer has that etag.
    if (reply.status == 412) {
        if (!mayRetry) {
            ++m_summary->postponed;
            return;
        }
        std::optional<ServerEvent> server;
        // A failed re-read has already been counted by reread.
        if (reread(link.href, &server))
            afterRefusal(step, server);
        return;
    }
    // afterWrite fires only once the server has taken the write.
    if (m_options.afterWrite)
        m_options.afterWrite(link.href);
    if (step.action == SyncAction::RemoveThere) {
        // A 404 means the event was already gone. It is not counted, but the link or deletion
        // record is still dropped.
        if (reply.status != 404)
            ++m_summary->removedThere;
        const bool deletion = step.deletion;
        // The link is captured by value because step is gone before the record is flushed.
        record([this, link, deletion] {
            return deletion ? m_links.forgetDeletion(link.href) : m_links.forget(link.riga);
        });
        return;
    }
    ++m_summary->sent;
    // After the send, the link is confirmed, with the reply's etag, the entry as base and the sent
    // text as copy.
    const SyncLink sent{link.riga, link.uid, link.href, reply.etag, true, *step.local, data, {}};
    record([this, sent] {
        if (Error error = m_links.keep(sent); error.isError())
            return error;
        return m_uids.keep(sent.riga, sent.uid, sent.base);
    });
}

void Synchronizer::sendNew(SyncStep step, bool mayRetry)
{
    SyncLink &link = step.link;
    QString reason;
    const QByteArray data = calendarText(*step.local, link.uid, &reason);
    if (data.isEmpty()) {
        ++m_summary->postponed;
        notice(QStringLiteral("«%1» non è stata inviata: %2.").arg(step.local->note, reason));
        return;
    }
    if (m_options.beforeWrite)
        m_options.beforeWrite(link.href);
    // Creates the event at link.href with an empty etag condition.
    const DavReply reply = m_client.put(link.href, data, QString());
    // The UID is on the server under another name (Xandikos tells it in a 207).
    const bool uidTaken = reply.status == 409 || (reply.status == 207 && reply.body.contains("no-uid-conflict"));
    // A 409, or a 207 of that kind, is handled below even when the reply counts as failed.
    if (reply.failed() && !uidTaken) {
        failed(reply);
        return;
    }
    if (reply.status == 412 || uidTaken) {
        // Something is there already: our own upload whose answer was lost,
        // the same UID under another name, or another event.
        std::optional<ServerEvent> server;
        // After a 412 the href is read again. After a UID clash the collection is searched for the
        // UID, the last matching resource is taken, and the link moves to its href.
        if (reply.status == 412) {
            if (!reread(link.href, &server))
                return;
        } else {
            QList<DavResource> found;
            if (const QString error = m_client.findUid(link.uid, &found); !error.isEmpty()) {
                failed(error);
                return;
            }
            for (const DavResource &resource : std::as_const(found)) {
                const ServerEvent event = mapped(resource);
                if (event.uid == link.uid)
                    server = event;
            }
            if (!server) {
                failed(reply);
                return;
            }
            link.href = server->href;
        }
        // The server holds our UID, so the step is decided again through afterRefusal, where an
        // unconfirmed link whose UID matches is adopted.
        if (server && server->uid == link.uid) {
            if (!mayRetry) {
                ++m_summary->postponed;
                return;
            }
            afterRefusal(step, server);
            return;
        }
        // Covers three cases: no retry is left, nothing could be read, or the event there has no
        // UID. The entry is postponed if something is there, and counted as failed otherwise.
        if (!mayRetry || !server || server->uid.isEmpty()) {
            if (server)
                ++m_summary->postponed;
            else
                failed(reply);
            return;
        }
        // Another event holds the name: the entry goes under a name of its own.
        step.freshUid = true;
        QList<SyncStep> again{step};
        if (QString error = applyToBook(&again); !error.isEmpty()) {
            failed(error, true);
            return;
        }
        if (again.first().action == SyncAction::SendNew)
            sendNew(again.first(), false);
        return;
    }
    if (m_options.afterWrite)
        m_options.afterWrite(link.href);
    ++m_summary->sent;
    const SyncLink sent{link.riga, link.uid, link.href, reply.etag, true, *step.local, data, {}};
    // Only the link is written, because the UID was recorded when the step was applied.
    record([this, sent] { return m_links.keep(sent); });
}

} // namespace tivra
