#include "calendar/synchronizer.h"

#include "calendar/caldavclient.h"
#include "calendar/eventmapping.h"
#include "data/filters.h"
#include "data/store.h"

#include "data/error.h"
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace tivra {

namespace {

constexpr int kPageRows = 2000;

bool same(const Deadline &a, const Deadline &b)
{
    return a.note == b.note && a.data == b.data && a.ricorre == b.ricorre;
}

// The entry as the server gives it back once sent: the same days, written
// the one way the mapping writes them.
std::optional<Deadline> normalized(const Deadline &entry, QString *reason)
{
    const auto placement = placementOf(entry, reason);
    if (!placement)
        return std::nullopt;
    const ComponentPtr event
        = eventFromPlacement(*placement, entry.note, QStringLiteral("tivra"), QDateTime::currentDateTimeUtc());
    const ImportedEntry back = entryFromComponent(event.get());
    if (!back.accepted) {
        *reason = back.reason;
        return std::nullopt;
    }
    Deadline result;
    result.rowid = entry.rowid;
    result.note = back.note;
    result.data = isoDate(back.date);
    result.ricorre = back.key;
    return result;
}

bool sameDays(const Deadline &a, const Deadline &b)
{
    QString reason;
    const auto left = normalized(a, &reason);
    const auto right = normalized(b, &reason);
    return left && right ? same(*left, *right) : same(a, b);
}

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

} // namespace

Synchronizer::Synchronizer(Store &store, CalDavClient &client, SyncOptions options)
    : m_store(store)
    , m_client(client)
    , m_options(std::move(options))
    , m_state(store)
    , m_uids(store)
{
}

void Synchronizer::notice(const QString &text)
{
    if (m_options.notice)
        m_options.notice(text);
}

void Synchronizer::leftOnServer(const QString &href, const Remote &remote)
{
    ++m_summary->leftOnServer;
    notice(
        QStringLiteral("Evento %1 (%2) lasciato sul server: %3.")
            .arg(remote.summary.isEmpty() ? QStringLiteral("senza titolo") : QStringLiteral("«%1»").arg(remote.summary),
                 href, remote.reason));
}

QString Synchronizer::freshUid() const
{
    return QStringLiteral("tivra-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString Synchronizer::hrefForUid(const QString &uid) const
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,100}$"));
    const QString name = plain.match(uid).hasMatch()
        ? uid
        : QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex());
    return m_client.hrefFor(name + QStringLiteral(".ics"));
}

Synchronizer::Remote Synchronizer::mapped(const DavResource &resource) const
{
    Remote remote;
    remote.etag = resource.etag;
    remote.fetched = true;
    const ComponentPtr parsed(icalparser_parse_string(resource.data.constData()));
    if (!parsed) {
        remote.reason = QStringLiteral("testo iCalendar illeggibile");
        return remote;
    }
    icalcomponent *found = nullptr;
    int events = 0;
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
        remote.reason = QStringLiteral("nessun evento");
        return remote;
    }
    const ImportedEntry entry = entryFromComponent(found);
    remote.uid = entry.uid;
    remote.summary = entry.summary;
    if (events > 1) {
        remote.reason = QStringLiteral("più componenti nella stessa risorsa (ripetizioni modificate una per una)");
        return remote;
    }
    remote.accepted = entry.accepted;
    remote.reason = entry.reason;
    remote.entry.note = entry.note;
    remote.entry.data = isoDate(entry.date);
    remote.entry.ricorre = entry.key;
    return remote;
}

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

Error Synchronizer::stillAs(qint64 riga, const std::optional<Deadline> &expected, bool *same)
{
    QList<QVariantList> rows;
    if (Error error = m_store.execute(
            QStringLiteral("SELECT note, data, ricorre FROM %1 WHERE rowid = ?").arg(m_store.quotedTable()), {riga},
            &rows);
        error.isError())
        return error;
    if (rows.isEmpty() || !expected) {
        *same = rows.isEmpty() && !expected;
        return {};
    }
    const QVariantList &row = rows.first();
    *same = row.at(0).toString() == expected->note && row.at(1).toString() == expected->data
        && row.at(2).toString() == expected->ricorre;
    return {};
}

QString syncLockPath(const QString &bookPath)
{
    return bookPath + QStringLiteral(".sincronizza.lock");
}

QString Synchronizer::run(SyncSummary *summary)
{
    *summary = {};
    m_summary = summary;
    m_book.clear();
    m_server.clear();
    m_confirmations.clear();
    prepareLibical();

    // One sync of a book at a time, the window's and the command line's
    // included; a lock left by a program that died is taken over.
    QLockFile lock(syncLockPath(m_store.path()));
    if (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::LockFailedError) {
            summary->busy = true;
            return QStringLiteral("Un'altra sincronizzazione di questo archivio è in corso.");
        }
        return QStringLiteral("Impossibile creare il file %1 accanto all'archivio.")
            .arg(QDir::toNativeSeparators(syncLockPath(m_store.path())));
    }

    QList<DavResource> listed;
    if (QString error = m_client.list(&listed); !error.isEmpty())
        return error;
    for (const DavResource &resource : listed)
        m_server[resource.href].etag = resource.etag;

    const QString url = m_client.collection().toString(QUrl::RemoveUserInfo);
    if (QString error = inTransaction([&] { return m_state.remember(url); }); !error.isEmpty())
        return error;
    QList<SyncLink> links;
    if (const Error error = m_state.links(&links); error.isError())
        return error.text();
    QList<Deadline> rows;
    PagePosition position;
    qsizetype before = 0;
    do {
        before = rows.size();
        if (const Error error = m_store.fetch(wholeTable(), SortOrder::Natural, &position, kPageRows, &rows);
            error.isError())
            return error.text();
    } while (rows.size() - before == kPageRows);
    std::sort(rows.begin(), rows.end(), [](const Deadline &a, const Deadline &b) { return a.rowid < b.rowid; });
    for (const Deadline &row : rows)
        m_book.insert(row.rowid, row);

    // The text of every event that is new or changed since the last sync.
    QSet<QString> linkedHrefs;
    QStringList wanted;
    for (const SyncLink &link : links) {
        linkedHrefs.insert(link.href);
        const auto remote = m_server.constFind(link.href);
        if (remote != m_server.constEnd() && (!link.confirmed || remote->etag != link.etag))
            wanted << link.href;
    }
    QStringList unlinked;
    for (auto it = m_server.constBegin(); it != m_server.constEnd(); ++it) {
        if (!linkedHrefs.contains(it.key()))
            unlinked << it.key();
    }
    std::sort(unlinked.begin(), unlinked.end());
    wanted += unlinked;
    QList<DavResource> fetched;
    if (QString error = m_client.fetch(wanted, &fetched); !error.isEmpty())
        return error;
    for (DavResource &resource : fetched) {
        if (resource.etag.isEmpty())
            resource.etag = m_server.value(resource.href).etag;
        m_server[resource.href] = mapped(resource);
    }
    // Deleted between the listing and the fetch.
    for (const QString &href : std::as_const(wanted)) {
        if (!m_server.value(href).fetched)
            m_server.remove(href);
    }

    for (SyncLink link : links) {
        std::optional<Remote> remote;
        if (m_server.contains(link.href))
            remote = m_server.value(link.href);
        if (!link.confirmed) {
            // An upload never answered: the server has it or has not.
            if (remote && remote->uid == link.uid && remote->accepted) {
                link.confirmed = true;
                link.etag = remote->etag;
                link.base = remote->entry;
            } else {
                const auto local = m_book.constFind(link.riga);
                QString error;
                if (local == m_book.constEnd())
                    error = inTransaction([&] { return m_state.forget(link.riga); });
                else
                    error = upload(link.riga, *local, link.uid, remote ? hrefForUid(freshUid()) : link.href, true);
                if (!error.isEmpty())
                    return error;
                continue;
            }
        }
        if (QString error = reconcile(link, remote, true); !error.isEmpty())
            return error;
    }

    // Events new on the server; one whose UID names an entry not yet linked
    // (an exported and imported calendar) is tied to it instead of doubled.
    QList<Deadline> loose;
    for (const Deadline &row : std::as_const(rows)) {
        if (std::none_of(links.cbegin(), links.cend(), [&row](const SyncLink &link) { return link.riga == row.rowid; }))
            loose << row;
    }
    QStringList looseUids;
    if (const Error error = m_uids.uidsFor(loose, &looseUids); error.isError())
        return error.text();
    QHash<QString, qint64> rowByUid;
    for (qsizetype i = 0; i < loose.size(); ++i)
        rowByUid.insert(looseUids.at(i), loose.at(i).rowid);
    QSet<QString> takenUids;
    for (const SyncLink &link : std::as_const(links))
        takenUids.insert(link.uid);
    QSet<qint64> tied;
    for (const QString &href : std::as_const(unlinked)) {
        if (!m_server.contains(href))
            continue;
        const Remote remote = m_server.value(href);
        takenUids.insert(remote.uid);
        if (!remote.accepted) {
            leftOnServer(href, remote);
            continue;
        }
        const qint64 riga = rowByUid.value(remote.uid);
        if (riga != 0 && !tied.contains(riga)) {
            tied.insert(riga);
            SyncLink link{riga, remote.uid, href, remote.etag, true, remote.entry};
            if (QString error = inTransaction([&] { return m_state.keep(link); }); !error.isEmpty())
                return error;
            if (QString error = reconcile(link, remote, true); !error.isEmpty())
                return error;
            continue;
        }
        if (QString error = pullNew(href, remote, 0, std::nullopt); !error.isEmpty())
            return error;
    }

    // Entries new in the book: all recorded at once before any is sent, and
    // confirmed a batch at a time, so a large first sync is not a pair of
    // durable writes per entry.
    QList<SyncLink> pending;
    for (qsizetype i = 0; i < loose.size(); ++i) {
        const Deadline &row = loose.at(i);
        if (tied.contains(row.rowid))
            continue;
        QString reason;
        if (!placementOf(row, &reason)) {
            ++m_summary->postponed;
            notice(QStringLiteral("«%1» non è stata inviata: %2.").arg(row.note, reason));
            continue;
        }
        const QString uid = takenUids.contains(looseUids.at(i)) ? freshUid() : looseUids.at(i);
        takenUids.insert(uid);
        pending.append(SyncLink{row.rowid, uid, hrefForUid(uid), QString(), false, row});
    }
    if (QString error = inTransaction([&] {
            for (const SyncLink &link : std::as_const(pending)) {
                if (Error error = m_state.keep(link); error.isError())
                    return error;
                if (Error error = m_uids.keep(link.riga, link.uid, link.base); error.isError())
                    return error;
            }
            return Error();
        });
        !error.isEmpty())
        return error;
    QString error;
    for (const SyncLink &link : std::as_const(pending)) {
        error = upload(link.riga, link.base, link.uid, link.href, true, true);
        if (!error.isEmpty())
            break;
    }
    const QString confirmed = confirmUploads();
    return error.isEmpty() ? confirmed : error;
}

QString Synchronizer::confirmUploads()
{
    QString error = inTransaction([&] {
        for (const SyncLink &link : std::as_const(m_confirmations)) {
            if (Error error = m_state.keep(link); error.isError())
                return error;
        }
        return Error();
    });
    m_confirmations.clear();
    return error;
}

QString Synchronizer::reconcile(SyncLink link, std::optional<Remote> remote, bool mayRetry)
{
    const auto localFound = m_book.constFind(link.riga);
    std::optional<Deadline> local;
    if (localFound != m_book.constEnd())
        local = *localFound;
    QString reason;
    const Deadline base = normalized(link.base, &reason).value_or(link.base);
    const bool localChanged = !local || !sameDays(*local, link.base);

    enum class Server { Same, Gone, Changed } server = Server::Changed;
    if (!remote)
        server = Server::Gone;
    else if (remote->etag == link.etag || (remote->fetched && remote->accepted && same(remote->entry, base)))
        server = Server::Same;

    if (!localChanged) {
        switch (server) {
        case Server::Same:
            if (remote->etag == link.etag)
                return {};
            link.etag = remote->etag;
            return inTransaction([&] { return m_state.keep(link); });
        case Server::Gone:
            return pullDelete(link);
        case Server::Changed:
            if (remote->accepted)
                return pull(link, *remote);
            leftOnServer(link.href, *remote);
            return {};
        }
    }
    if (!local) {
        switch (server) {
        case Server::Same:
            return pushDelete(link, remote->etag, mayRetry);
        case Server::Gone:
            return inTransaction([&] { return m_state.forget(link.riga); });
        case Server::Changed:
            // Deleted here, changed there: the change is kept.
            if (remote->accepted)
                return pullNew(link.href, *remote, link.riga, std::nullopt);
            leftOnServer(link.href, *remote);
            return inTransaction([&] { return m_state.forget(link.riga); });
        }
    }
    switch (server) {
    case Server::Same:
        return push(link, *local, remote->etag, mayRetry);
    case Server::Gone:
        // Changed here, deleted there: the change is sent again.
        return upload(link.riga, *local, link.uid, link.href, mayRetry);
    case Server::Changed:
        break;
    }
    if (remote->accepted && sameDays(*local, remote->entry)) {
        link.etag = remote->etag;
        link.base = *local;
        return inTransaction([&] { return m_state.keep(link); });
    }
    // Changed on both sides: the server's version becomes an entry of its
    // own, and this one goes to the server as a new event.
    ++m_summary->conflicts;
    notice(QStringLiteral("«%1» è cambiata sia nell'archivio sia sul server: tenute entrambe le versioni%2.")
               .arg(local->note,
                    remote->accepted ? QStringLiteral(" («%1» dal server)").arg(remote->entry.note) : QString()));
    const QString uid = freshUid();
    const SyncLink moved{link.riga, uid, hrefForUid(uid), QString(), false, *local};
    QString error;
    if (remote->accepted) {
        error = pullNew(link.href, *remote, link.riga, moved);
    } else {
        leftOnServer(link.href, *remote);
        error = inTransaction([&] {
            if (Error error = m_state.forget(link.riga); error.isError())
                return error;
            return m_state.keep(moved);
        });
    }
    if (!error.isEmpty())
        return error;
    return upload(moved.riga, *local, moved.uid, moved.href, true);
}

QString Synchronizer::reread(const SyncLink &link, std::optional<Remote> *remote)
{
    const DavReply reply = m_client.get(link.href);
    if (reply.failed())
        return reply.error;
    remote->reset();
    if (reply.status == 404)
        return {};
    *remote = mapped(DavResource{link.href, reply.etag, reply.body});
    m_server[link.href] = **remote;
    return {};
}

QString Synchronizer::push(SyncLink link, const Deadline &local, const QString &ifMatch, bool mayRetry)
{
    QString reason;
    const QByteArray data = calendarText(local, link.uid, &reason);
    if (data.isEmpty()) {
        ++m_summary->postponed;
        notice(QStringLiteral("«%1» non è stata inviata: %2.").arg(local.note, reason));
        return {};
    }
    if (m_options.beforeWrite)
        m_options.beforeWrite(link.href);
    const DavReply reply = m_client.put(link.href, data, ifMatch);
    if (reply.failed())
        return reply.error;
    if (reply.status == 412)
        return afterConflict(link, mayRetry);
    if (m_options.afterWrite)
        m_options.afterWrite(link.href);
    link.etag = reply.etag;
    link.confirmed = true;
    link.base = local;
    ++m_summary->sent;
    return inTransaction([&] {
        if (Error error = m_state.keep(link); error.isError())
            return error;
        return m_uids.keep(link.riga, link.uid, local);
    });
}

// A 412: the server's copy changed meanwhile. It is read again and decided
// again, once; a second conflict leaves the entry for the next run.
QString Synchronizer::afterConflict(const SyncLink &link, bool mayRetry)
{
    if (!mayRetry) {
        ++m_summary->postponed;
        return {};
    }
    std::optional<Remote> remote;
    if (QString error = reread(link, &remote); !error.isEmpty())
        return error;
    return reconcile(link, remote, false);
}

QString Synchronizer::pushDelete(const SyncLink &link, const QString &ifMatch, bool mayRetry)
{
    if (m_options.beforeWrite)
        m_options.beforeWrite(link.href);
    const DavReply reply = m_client.remove(link.href, ifMatch);
    if (reply.failed())
        return reply.error;
    if (reply.status == 412)
        return afterConflict(link, mayRetry);
    if (m_options.afterWrite)
        m_options.afterWrite(link.href);
    if (reply.status != 404)
        ++m_summary->removedThere;
    return inTransaction([&] { return m_state.forget(link.riga); });
}

QString Synchronizer::pull(const SyncLink &link, const Remote &remote)
{
    bool unchanged = false;
    SyncLink updated = link;
    updated.etag = remote.etag;
    updated.confirmed = true;
    updated.base = remote.entry;
    QString error = inTransaction([&] {
        // An entry edited while the sync ran is left for the next run.
        if (Error error = stillAs(link.riga, m_book.value(link.riga), &unchanged); error.isError() || !unchanged)
            return error;
        if (Error error
            = m_store.replace(link.riga, remote.entry.note, shownDate(remote.entry.data), remote.entry.ricorre);
            error.isError())
            return error;
        if (Error error = m_state.keep(updated); error.isError())
            return error;
        return link.uid.isEmpty() ? Error() : m_uids.keep(link.riga, link.uid, remote.entry);
    });
    if (error.isEmpty())
        ++(unchanged ? m_summary->received : m_summary->postponed);
    return error;
}

QString Synchronizer::pullDelete(const SyncLink &link)
{
    bool unchanged = false;
    QString error = inTransaction([&] {
        if (Error error = stillAs(link.riga, m_book.value(link.riga), &unchanged); error.isError() || !unchanged)
            return error;
        if (Error error = m_store.erase(link.riga); error.isError())
            return error;
        return m_state.forget(link.riga);
    });
    if (error.isEmpty())
        ++(unchanged ? m_summary->removedHere : m_summary->postponed);
    return error;
}

QString Synchronizer::pullNew(const QString &href, const Remote &remote, qint64 replacedRiga,
                              const std::optional<SyncLink> &moved)
{
    QString error = inTransaction([&] {
        Deadline entry = remote.entry;
        if (Error error = m_store.insert(entry.note, shownDate(entry.data), entry.ricorre, &entry.rowid);
            error.isError())
            return error;
        if (replacedRiga != 0) {
            if (Error error = m_state.forget(replacedRiga); error.isError())
                return error;
        }
        if (Error error = m_state.keep(SyncLink{entry.rowid, remote.uid, href, remote.etag, true, entry});
            error.isError())
            return error;
        if (!remote.uid.isEmpty()) {
            if (Error error = m_uids.keep(entry.rowid, remote.uid, entry); error.isError())
                return error;
        }
        if (moved) {
            if (Error error = m_state.keep(*moved); error.isError())
                return error;
            return m_uids.keep(moved->riga, moved->uid, moved->base);
        }
        return Error();
    });
    if (error.isEmpty())
        ++m_summary->received;
    return error;
}

QString Synchronizer::upload(qint64 riga, const Deadline &local, const QString &uid, const QString &href, bool mayRetry,
                             bool recorded)
{
    QString reason;
    const QByteArray data = calendarText(local, uid, &reason);
    if (data.isEmpty()) {
        ++m_summary->postponed;
        notice(QStringLiteral("«%1» non è stata inviata: %2.").arg(local.note, reason));
        return {};
    }
    // Recorded before it is sent: if the run stops before the answer, the
    // next one finds the event by its UID instead of sending it twice.
    SyncLink link{riga, uid, href, QString(), false, local};
    if (QString error = recorded ? QString() : inTransaction([&] {
            if (Error error = m_state.keep(link); error.isError())
                return error;
            return m_uids.keep(riga, uid, local);
        });
        !error.isEmpty())
        return error;
    if (m_options.beforeWrite)
        m_options.beforeWrite(href);
    const DavReply reply = m_client.put(href, data, QString());
    if (reply.failed())
        return reply.error;
    if (reply.status == 412) {
        if (!mayRetry) {
            ++m_summary->postponed;
            return {};
        }
        std::optional<Remote> remote;
        if (QString error = reread(link, &remote); !error.isEmpty())
            return error;
        if (remote && remote->uid == uid && remote->accepted) {
            link.confirmed = true;
            link.etag = remote->etag;
            link.base = remote->entry;
            if (QString error = inTransaction([&] { return m_state.keep(link); }); !error.isEmpty())
                return error;
            return reconcile(link, remote, false);
        }
        // Another event holds the name: the entry goes under a name of its own.
        return upload(riga, local, uid, m_client.hrefFor(freshUid() + QStringLiteral(".ics")), false);
    }
    if (m_options.afterWrite)
        m_options.afterWrite(href);
    link.etag = reply.etag;
    link.confirmed = true;
    ++m_summary->sent;
    if (recorded) {
        constexpr qsizetype kConfirmedBatch = 100;
        m_confirmations.append(link);
        return m_confirmations.size() >= kConfirmedBatch ? confirmUploads() : QString();
    }
    return inTransaction([&] { return m_state.keep(link); });
}

} // namespace tivra
