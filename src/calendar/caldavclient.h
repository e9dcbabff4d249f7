#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <utility>

class QNetworkReply;

namespace tivra {

// One calendar object on the server: its path (percent-encoded, as the
// server names it), its ETag and, once fetched, its iCalendar text.
struct DavResource {
    QString href;
    QString etag;
    QByteArray data;
};

// The answer to one request. error is an Italian message when the request
// failed in a way no caller can mend: no answer, a refused certificate or
// login, a server error; status is then 0 or the server's code.
struct DavReply {
    int status = 0;
    QString etag;
    QByteArray body;
    QString error;
    // The failure is one no later request can avoid: the server is out of
    // reach, refuses the login or the sync was cancelled.
    bool fatal = false;

    bool failed() const { return !error.isEmpty(); }
};

// A client for one CalDAV calendar collection over QtNetwork. Every call waits
// for its answer in a local event loop, so a caller that must not block runs
// the client on a thread of its own. A 401 is answered once with the login
// that ~/.netrc (kept private) gives for the host; certificates are checked
// against the system's; redirects are followed only where the first address
// could go itself.
class CalDavClient : public QObject {
    Q_OBJECT
public:
    explicit CalDavClient(const QUrl &collection, QObject *parent = nullptr);

    // Why the client must not talk to url, in Italian, or nothing: only https,
    // or http to this machine, so a password never travels in clear.
    static QString refusal(const QUrl &url);

    void setTimeout(int milliseconds) { m_timeout = milliseconds; }
    void setNetrcPath(const QString &path) { m_netrcPath = path; }
    // A request under way, and any later one, ends when *flag turns true.
    void setCancelFlag(const std::atomic_bool *flag) { m_cancel = flag; }
    QUrl collection() const { return m_collection; }

    // Nothing when the address is a calendar collection that holds events;
    // otherwise why not, naming the calendars found under a user's home.
    QString checkCollection();
    // The objects of the collection with their ETags, without their text.
    QString list(QList<DavResource> *resources);
    // The text and ETag of each of hrefs that still exists.
    QString fetch(const QStringList &hrefs, QList<DavResource> *resources);
    DavReply get(const QString &href);
    // The events whose UID is uid, with their text.
    QString findUid(const QString &uid, QList<DavResource> *resources);
    // Writes data at href: over the version with ETag ifMatch, or, when ifMatch
    // is empty, only where nothing is. A 412 comes back as a status.
    DavReply put(const QString &href, const QByteArray &data, const QString &ifMatch);
    // Deletes href if it still has ETag ifMatch; 404 and 412 come back as a status.
    DavReply remove(const QString &href, const QString &ifMatch);

    // The href of name inside the collection.
    QString hrefFor(const QString &name) const;
    // The same path however the server spelled it.
    QString normalized(const QString &href) const;

private:
    DavReply send(const QByteArray &verb, const QString &href, const QList<std::pair<QByteArray, QByteArray>> &headers,
                  const QByteArray &body);
    QString multistatus(const DavReply &reply, QList<DavResource> *resources) const;
    void authenticate(QNetworkReply *reply, class QAuthenticator *authenticator);

    QNetworkAccessManager m_manager;
    QUrl m_collection;
    QString m_netrcPath;
    int m_timeout = 30000;
    const std::atomic_bool *m_cancel = nullptr;
    // What happened to the request under way.
    int m_logins = 0;
    QString m_loginProblem;
    QString m_redirectProblem;
    QStringList m_certificateProblems;
};

} // namespace tivra
