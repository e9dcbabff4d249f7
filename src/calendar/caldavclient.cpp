/*
 * Talks CalDAV to one calendar collection. Each public call builds a WebDAV or CalDAV request and
 * runs it through send, which blocks in a local event loop and turns every transport, certificate,
 * login and server failure into an Italian message with a fatal flag; the caller then parses the
 * multistatus XML that comes back. send is the only place requests leave: it vets every address
 * and every redirect target with refusal, answers a login challenge once from the netrc file, and
 * polls the cancel flag. The per-request members are reset by send and filled by slots that fire
 * while its loop runs, so they describe only the request under way. Paths handed back go through
 * normalized, so they compare equal however the server spelled them.
 */
#include "calendar/caldavclient.h"

#include "calendar/netrc.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QXmlStreamReader>

namespace tivra {

namespace {

// Compared with namespaceUri(), so elements match whatever prefix a server binds to DAV: or to the
// CalDAV namespace.
const QString kDav = QStringLiteral("DAV:");
const QString kCalDav = QStringLiteral("urn:ietf:params:xml:ns:caldav");
// Applies per request and is passed to Qt, which stops following redirects after this many.
constexpr int kMaxRedirects = 5;

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString shownUrl(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// What is wrong with a certificate, in the user's words where a user may meet it.
QString certificateProblem(const QSslError &error)
{
    // Only turns errors into text. send never ignores them, so any certificate error still fails
    // the connection; this text just explains why.
    switch (error.error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return QStringLiteral("certificato autofirmato");
    case QSslError::CertificateExpired:
        return QStringLiteral("certificato scaduto");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("certificato non ancora valido");
    case QSslError::HostNameMismatch:
        return QStringLiteral("certificato rilasciato per un altro nome");
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::UnableToGetIssuerCertificate:
        return QStringLiteral("certificato emesso da un'autorità non riconosciuta");
    case QSslError::CertificateRevoked:
        return QStringLiteral("certificato revocato");
    default:
        return error.errorString();
    }
}

// Escapes &, <, > and double quotes, so a UID or href can sit as text inside the XML request
// bodies without breaking them.
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// What a PROPFIND tells of one collection.
struct CollectionInfo {
    // The response's own href, kept as the server wrote it, not normalized.
    QString href;
    QString name;
    bool calendar = false;
    bool addressBook = false;
    bool principal = false;
    // Set when the server reported supported-calendar-component-set; without that, an empty
    // components list says nothing.
    bool componentsGiven = false;
    QStringList components;
    QString home; // calendar-home-set
    QString principalHref; // current-user-principal

    // A calendar that states no component set is taken to accept events. One that states a set
    // must list VEVENT, so a VTODO-only set fails.
    bool holdsEvents() const { return calendar && (!componentsGiven || components.contains(QLatin1String("VEVENT"))); }
};

// Flattens a PROPFIND multistatus into one CollectionInfo per response, in document order.
// *readable becomes false on malformed XML, yet the responses parsed before the error are still
// returned.
QList<CollectionInfo> collections(const QByteArray &body, bool *readable)
{
    QList<CollectionInfo> result;
    QXmlStreamReader xml(body);
    CollectionInfo current;
    // found collects one propstat, and reaches current only when that propstat's status is 200.
    bool inResponse = false, okStatus = true;
    CollectionInfo found;
    // Holds "home" or "principal" while inside calendar-home-set or current-user-principal; empty
    // means an href belongs to the response itself.
    QString context; // the property whose inner href is read
    while (!xml.atEnd()) {
        xml.readNext();
        const auto name = xml.name();
        const auto ns = xml.namespaceUri();
        if (xml.isStartElement()) {
            if (ns == kDav && name == QLatin1String("response")) {
                inResponse = true;
                // Each response starts from empty, so nothing leaks from one member to the next.
                current = {};
            } else if (!inResponse) {
                // Elements outside any response, such as the multistatus root, are skipped.
                continue;
            } else if (ns == kDav && name == QLatin1String("propstat")) {
                okStatus = true;
                found = {};
            } else if (ns == kDav && name == QLatin1String("status")) {
                // A status line such as "HTTP/1.1 404 Not Found" marks this propstat's properties
                // as missing, so they are dropped when it closes.
                okStatus = xml.readElementText().contains(QLatin1String(" 200"));
            } else if (ns == kDav && name == QLatin1String("href")) {
                const QString href = xml.readElementText().trimmed();
                if (context == QLatin1String("home"))
                    found.home = href;
                else if (context == QLatin1String("principal"))
                    found.principalHref = href;
                else if (context.isEmpty())
                    current.href = href;
            } else if (ns == kDav && name == QLatin1String("displayname")) {
                found.name = xml.readElementText().trimmed();
            } else if (ns == kCalDav && name == QLatin1String("calendar")) {
                found.calendar = true;
            } else if (name == QLatin1String("addressbook")) {
                // Matched by local name only, in whatever namespace it comes.
                found.addressBook = true;
            } else if (ns == kDav && name == QLatin1String("principal")) {
                found.principal = true;
            } else if (ns == kCalDav && name == QLatin1String("supported-calendar-component-set")) {
                found.componentsGiven = true;
            } else if (ns == kCalDav && name == QLatin1String("comp")) {
                // Component names are upper-cased so "vevent" and "VEVENT" compare equal in
                // holdsEvents.
                found.components << xml.attributes().value(QLatin1String("name")).toString().toUpper();
            } else if (ns == kCalDav && name == QLatin1String("calendar-home-set")) {
                context = QStringLiteral("home");
            } else if (ns == kDav && name == QLatin1String("current-user-principal")) {
                context = QStringLiteral("principal");
            }
        } else if (xml.isEndElement()) {
            if (!inResponse)
                continue;
            if ((ns == kCalDav && name == QLatin1String("calendar-home-set"))
                || (ns == kDav && name == QLatin1String("current-user-principal"))) {
                // Leaving the property sends later hrefs back to the response itself.
                context.clear();
            } else if (ns == kDav && name == QLatin1String("propstat")) {
                // Flags are OR-ed and texts kept only when non-empty, so a response split over
                // several 200 propstats keeps what each of them gave.
                if (okStatus) {
                    current.calendar = current.calendar || found.calendar;
                    current.addressBook = current.addressBook || found.addressBook;
                    current.principal = current.principal || found.principal;
                    if (found.componentsGiven) {
                        current.componentsGiven = true;
                        // A later component set replaces an earlier one rather than adding to it.
                        current.components = found.components;
                    }
                    if (!found.name.isEmpty())
                        current.name = found.name;
                    if (!found.home.isEmpty())
                        current.home = found.home;
                    if (!found.principalHref.isEmpty())
                        current.principalHref = found.principalHref;
                }
            } else if (ns == kDav && name == QLatin1String("response")) {
                inResponse = false;
                // Appended even when no property was usable, so the caller sees every response.
                result << current;
            }
        }
    }
    *readable = !xml.hasError();
    return result;
}

// Asks, in one PROPFIND, for everything checkCollection needs: enough to tell a calendar from an
// address book, a principal or a home, and to know where to look next.
const QByteArray kCollectionProperties
    = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                        "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop>"
                        "<d:resourcetype/><d:displayname/><c:supported-calendar-component-set/>"
                        "<c:calendar-home-set/><d:current-user-principal/>"
                        "</d:prop></d:propfind>");

} // namespace

CalDavClient::CalDavClient(const QUrl &collection, QObject *parent)
    : QObject(parent)
    , m_collection(collection)
    , m_netrcPath(defaultNetrcPath())
{
    // The trailing slash makes paths land inside the collection. Without it, "/cal/work" plus
    // "x.ics" would give "/cal/workx.ics", and resolving "x.ics" against it would give
    // "/cal/x.ics".
    QString path = m_collection.path();
    if (!path.endsWith(QLatin1Char('/')))
        m_collection.setPath(path + QLatin1Char('/'));
    // Credentials never ride in the stored address; logins come only from the netrc file, through
    // authenticate.
    m_collection.setUserInfo({});
    m_collection.setFragment({});
    // Under this policy Qt waits at each redirect for redirectAllowed, which the slot in send
    // emits only after refusal accepts the target.
    m_manager.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    // send reads the reply after its loop ends and then releases it itself with deleteLater.
    m_manager.setAutoDeleteReplies(false);
    connect(&m_manager, &QNetworkAccessManager::authenticationRequired, this, &CalDavClient::authenticate);
}

QString CalDavClient::refusal(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("«%1» non è l'indirizzo di un calendario (serve https://server/percorso/).")
            .arg(url.toString(QUrl::RemoveUserInfo));
    // Checked before the scheme, so even an https address carrying a password is refused.
    if (!url.password().isEmpty())
        return QStringLiteral("L'indirizzo contiene una password: toglierla e scriverla in ~/.netrc "
                              "(«machine %1 login NOME password PASSWORD», file leggibile solo da te).")
            .arg(url.host());
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    if (scheme == QLatin1String("http")) {
        if (isLoopback(url.host()))
            return {};
        return QStringLiteral("L'indirizzo %1 non è cifrato (http://): la password viaggerebbe in chiaro. "
                              "Usare https://.")
            .arg(shownUrl(url));
    }
    return QStringLiteral("L'indirizzo %1 non è http:// né https://.").arg(shownUrl(url));
}

// Percent-encodes name and appends it to the collection path, so "a b.ics" under "/cal/work/"
// becomes "/cal/work/a%20b.ics".
QString CalDavClient::hrefFor(const QString &name) const
{
    return normalized(m_collection.path(QUrl::FullyEncoded) + QString::fromLatin1(QUrl::toPercentEncoding(name)));
}

QString CalDavClient::normalized(const QString &href) const
{
    const QUrl url = m_collection.resolved(QUrl::fromEncoded(href.toUtf8()));
    return QString::fromLatin1(QUrl::toPercentEncoding(url.path(QUrl::FullyDecoded), "/"));
}

// Connected to the manager's authenticationRequired. It fills the authenticator at most once per
// request, and records in m_loginProblem why it did not, for send's 401 message.
void CalDavClient::authenticate(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // A second request for the same reply means the login was refused:
    // leaving the authenticator empty ends the reply with the 401.
    if (++m_logins > 1)
        return;
    // The check is repeated on the reply's own address, so a login is never handed to an address
    // that refusal rejects.
    const QUrl url = reply->url();
    if (!refusal(url).isEmpty())
        return;
    Credentials credentials;
    bool found = false;
    // A non-empty result from netrcCredentials is a reason the file could not be used; it stops
    // the login just as a missing entry does.
    m_loginProblem = netrcCredentials(m_netrcPath, url.host(), &credentials, &found);
    if (!m_loginProblem.isEmpty())
        return;
    if (!found) {
        m_loginProblem = QStringLiteral("Il server %1 chiede nome utente e password, ma %2 non ne ha per «%3».")
                             .arg(shownUrl(m_collection), m_netrcPath, url.host());
        return;
    }
    authenticator->setUser(credentials.login);
    authenticator->setPassword(credentials.password);
}

// Vets the address, checks cancellation, sends, blocks in a local event loop until the reply ends,
// then maps the outcome to a DavReply. fatal starts true and is cleared only for failures a later
// request may not meet again (a cut answer, a 5xx, an unclassified network error). It is also
// cleared for any other status, which carries no error and is left to the caller.
DavReply CalDavClient::send(const QByteArray &verb, const QString &href,
                            const QList<std::pair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    DavReply result;
    const QUrl url = m_collection.resolved(QUrl::fromEncoded(href.toUtf8()));
    if (const QString refused = refusal(url); !refused.isEmpty()) {
        result.error = refused;
        result.fatal = true;
        return result;
    }
    // Checked before sending, so a cancellation between requests costs no round trip.
    if (m_cancel && m_cancel->load()) {
        result.error = QStringLiteral("Sincronizzazione annullata.");
        result.fatal = true;
        return result;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeout);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // Reset before the request because authenticate and the slots below write these fields while
    // the loop runs.
    m_logins = 0;
    m_loginProblem.clear();
    m_redirectProblem.clear();
    m_certificateProblems.clear();

    QNetworkReply *reply = m_manager.sendCustomRequest(request, verb, body);
    // The target is vetted like the first address. abort ends the reply, and m_redirectProblem
    // later takes precedence over the cut this causes.
    connect(reply, &QNetworkReply::redirected, reply, [this, reply](const QUrl &target) {
        if (const QString refused = refusal(target); !refused.isEmpty()) {
            m_redirectProblem = QStringLiteral("Il server rimanda a un altro indirizzo, rifiutato: %1").arg(refused);
            reply->abort();
            return;
        }
        emit reply->redirectAllowed();
    });
    // Errors are only recorded; since they are never ignored, Qt fails the handshake, and the
    // recorded words explain it.
    connect(reply, &QNetworkReply::sslErrors, reply, [this](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            m_certificateProblems << certificateProblem(error);
    });
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    bool cancelled = false;
    QTimer watch;
    if (m_cancel) {
        constexpr int kCancelCheckMilliseconds = 100;
        watch.setInterval(kCancelCheckMilliseconds);
        // An atomic flag cannot signal, so it is polled every 100 ms. abort ends the reply,
        // finished quits the loop, and cancelled picks the message.
        connect(&watch, &QTimer::timeout, reply, [this, reply, &cancelled] {
            if (m_cancel->load()) {
                cancelled = true;
                reply->abort();
            }
        });
        watch.start();
    }
    // A reply that had already finished emitted finished before the loop could hear it, and exec
    // would then never return.
    if (!reply->isFinished())
        loop.exec();
    watch.stop();

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.etag = QString::fromUtf8(reply->rawHeader("ETag"));
    const QNetworkReply::NetworkError error = reply->error();
    // A transfer cut short: whatever came is not the answer. Qt does not
    // always tell (a 207 cut before its length passes as finished).
    if (reply->isOpen())
        result.body = reply->readAll();
    // The first two ranges are Qt's blocks of connection/proxy and protocol errors, which include
    // OperationCanceledError from any abort. The third catches a body shorter than announced, e.g.
    // a Content-Length of 5000 with only 3000 bytes read.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool cut = (error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownProxyError)
        || (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure)
        || (length.isValid() && result.body.size() < length.toLongLong());
    // A partial body is never handed on, so no caller parses half an answer.
    if (cut)
        result.body.clear();
    const QString errorText = reply->errorString();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // Everything needed has been copied out; deleteLater frees the reply once control returns to
    // an event loop.
    reply->deleteLater();

    const QString where = shownUrl(m_collection);
    // Branch order decides the message. Cancellation and a refused redirect come first, because
    // both abort and would otherwise read as a cut or a timeout. Then come timeouts and cuts that
    // arrived with a status, then certificates, login, access and server errors, and last the bare
    // network errors.
    result.fatal = true;
    if (cancelled) {
        result.error = QStringLiteral("Sincronizzazione annullata.");
    } else if (!m_redirectProblem.isEmpty()) {
        result.error = m_redirectProblem;
    } else if (result.status != 0 && error == QNetworkReply::TimeoutError) {
        result.error = QStringLiteral("Il server %1 non ha risposto in tempo.").arg(where);
    } else if (result.status != 0 && cut) {
        result.error
            = QStringLiteral("La risposta del server %1 si è interrotta (%2).")
                  .arg(where,
                       error == QNetworkReply::NoError ? QStringLiteral("meno dati di quelli annunciati") : errorText);
        // Not fatal, since a later request may arrive whole.
        result.fatal = false;
    } else if (!m_certificateProblems.isEmpty()) {
        result.error = QStringLiteral("Il certificato del server %1 non è valido (%2): connessione rifiutata.")
                           .arg(where, m_certificateProblems.join(QStringLiteral(", ")));
    } else if (result.status == 401) {
        // m_loginProblem, set by authenticate, says why no login was offered; empty means one was
        // offered and refused.
        result.error = !m_loginProblem.isEmpty()
            ? m_loginProblem
            : QStringLiteral("Il server %1 ha rifiutato nome utente e password presi da %2.").arg(where, m_netrcPath);
    } else if (result.status == 403) {
        result.error = QStringLiteral("Il server %1 nega l'accesso al calendario.").arg(where);
    } else if (result.status >= 500) {
        result.error = QStringLiteral("Il server %1 ha risposto con un errore (%2 %3). Riprovare più tardi.")
                           .arg(where)
                           .arg(result.status)
                           .arg(reason);
        // Not fatal, since the server may recover for later requests.
        result.fatal = false;
    } else if (result.status == 0) {
        switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            result.error = QStringLiteral("Il server %1 non risponde: connessione rifiutata.").arg(where);
            break;
        case QNetworkReply::HostNotFoundError:
            result.error = QStringLiteral("Il server %1 non è stato trovato.").arg(where);
            break;
        case QNetworkReply::TimeoutError:
        // Reached only by aborts not caused by the cancel flag or a redirect refusal, which
        // earlier branches take, so a cancelled operation here is read as a timeout.
        case QNetworkReply::OperationCanceledError:
            result.error = QStringLiteral("Il server %1 non ha risposto in tempo.").arg(where);
            break;
        case QNetworkReply::SslHandshakeFailedError:
            result.error = QStringLiteral("Connessione sicura con %1 non riuscita: %2.").arg(where, errorText);
            break;
        default:
            result.error = QStringLiteral("Comunicazione con il server %1 non riuscita: %2.").arg(where, errorText);
            // Unclassified network failures stay non-fatal, so the caller may try again later.
            result.fatal = false;
            break;
        }
    } else {
        // Any other status, such as 404, 412 or 207, carries no error; the caller decides.
        result.fatal = false;
    }
    return result;
}

// Appends to *resources the multistatus members that carry an ETag, skipping the collection itself
// and any sub-collection. A Depth 1 listing of "/cal/work/" that names "/cal/work/" and
// "/cal/work/x.ics" yields only the latter. It appends without clearing, so fetch can gather
// several batches into one list.
QString CalDavClient::multistatus(const DavReply &reply, QList<DavResource> *resources) const
{
    // Normalized once, so the collection's own response is recognized however the server wrote its
    // href.
    const QString collection = normalized(m_collection.path(QUrl::FullyEncoded));
    QXmlStreamReader xml(reply.body);
    DavResource current;
    bool inResponse = false, okStatus = true, isCollection = false;
    QString propstatStatus;
    QString etag;
    QByteArray data;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            const auto ns = xml.namespaceUri();
            if (ns == kDav && name == QLatin1String("response")) {
                inResponse = true;
                current = {};
                isCollection = false;
                etag.clear();
                data.clear();
            } else if (inResponse && ns == kDav && name == QLatin1String("href")) {
                // hrefs are normalized here, so callers can compare them directly with hrefFor
                // results.
                current.href = normalized(xml.readElementText().trimmed());
            } else if (inResponse && ns == kDav && name == QLatin1String("propstat")) {
                okStatus = true;
            } else if (inResponse && ns == kDav && name == QLatin1String("status")) {
                const QString status = xml.readElementText();
                okStatus = status.contains(QLatin1String(" 200"));
            } else if (inResponse && ns == kDav && name == QLatin1String("getetag")) {
                etag = xml.readElementText().trimmed();
            } else if (inResponse && ns == kDav && name == QLatin1String("collection")) {
                isCollection = true;
            } else if (inResponse && ns == kCalDav && name == QLatin1String("calendar-data")) {
                // The iCalendar text arrives as element text, unescaped by the reader, and is kept
                // as UTF-8.
                data = xml.readElementText().toUtf8();
            }
        } else if (xml.isEndElement()) {
            const auto name = xml.name();
            const auto ns = xml.namespaceUri();
            if (inResponse && ns == kDav && name == QLatin1String("propstat")) {
                if (okStatus) {
                    if (!etag.isEmpty())
                        current.etag = etag;
                    if (!data.isEmpty())
                        current.data = data;
                }
                // Cleared after every propstat, so values from one reported as missing never reach
                // the next.
                etag.clear();
                data.clear();
            } else if (ns == kDav && name == QLatin1String("response")) {
                inResponse = false;
                // A member without an ETag is dropped, as when a multiget names an href the server
                // no longer has; that is how fetch returns only what still exists.
                if (!current.href.isEmpty() && current.href != collection && !isCollection && !current.etag.isEmpty())
                    resources->append(current);
            }
        }
    }
    // The members before the malformed point are already appended when this message is returned.
    if (xml.hasError())
        return QStringLiteral("Risposta illeggibile dal server %1 (%2).")
            .arg(shownUrl(m_collection), xml.errorString());
    return {};
}

// Classifies the address with a Depth 0 PROPFIND. A calendar for events passes, while a calendar
// for other components or an address book is refused by name. Anything else is taken for a user's
// home or principal, and the event calendars one level below are listed so the user can pick one.
QString CalDavClient::checkCollection()
{
    const QString where = shownUrl(m_collection);
    // Wraps the shared PROPFIND: any failure send reports becomes the returned text, while a plain
    // status is left for the caller.
    const auto propfind = [this](const QString &path, const char *depth, DavReply *reply) {
        *reply = send("PROPFIND", path, {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}},
                      kCollectionProperties);
        return reply->failed() ? reply->error : QString();
    };
    DavReply reply;
    if (QString error = propfind(m_collection.path(QUrl::FullyEncoded), "0", &reply); !error.isEmpty())
        return error;
    if (reply.status == 404)
        return QStringLiteral("Il calendario %1 non esiste sul server.").arg(where);
    bool readable = false;
    const QList<CollectionInfo> self
        = reply.status == 207 ? collections(reply.body, &readable) : QList<CollectionInfo>();
    if (self.isEmpty())
        return QStringLiteral("Il server %1 non ha descritto l'indirizzo (risposta %2): è l'indirizzo di un "
                              "calendario CalDAV?")
            .arg(where)
            .arg(reply.status);
    const CollectionInfo &info = self.first();
    if (info.holdsEvents())
        return {};
    if (info.calendar)
        return QStringLiteral("Il calendario %1 non accetta eventi (solo %2): indicarne uno che li accetti.")
            .arg(where, info.components.join(QStringLiteral(", ")));
    if (info.addressBook)
        return QStringLiteral("L'indirizzo %1 è una rubrica, non un calendario.").arg(where);

    // A user's home or principal: the calendars under it are listed.
    QString home = info.home;
    // Follows current-user-principal only when no home was given, the address is not itself a
    // principal, and the principal is a different path, so the same address is never asked twice.
    // A failed lookup is silent and falls back to the address.
    if (home.isEmpty() && !info.principal && !info.principalHref.isEmpty()
        && normalized(info.principalHref) != normalized(m_collection.path(QUrl::FullyEncoded))) {
        DavReply principal;
        if (propfind(info.principalHref, "0", &principal).isEmpty() && principal.status == 207) {
            const QList<CollectionInfo> found = collections(principal.body, &readable);
            if (!found.isEmpty())
                home = found.first().home;
        }
    }
    if (home.isEmpty())
        home = m_collection.path(QUrl::FullyEncoded);
    QStringList calendars;
    DavReply children;
    // A failed listing is not reported; it ends in the "no calendar" message.
    if (propfind(home, "1", &children).isEmpty() && children.status == 207) {
        for (const CollectionInfo &child : collections(children.body, &readable)) {
            if (!child.holdsEvents())
                continue;
            // Child hrefs are resolved against the collection, so the user sees full addresses to
            // paste.
            const QUrl url = m_collection.resolved(QUrl::fromEncoded(child.href.toUtf8()));
            calendars << QStringLiteral("  %1: %2")
                             .arg(child.name.isEmpty() ? QStringLiteral("(senza nome)") : child.name,
                                  url.toDisplayString(QUrl::RemoveUserInfo));
        }
    }
    const QString what
        = QStringLiteral("L'indirizzo %1 non è un calendario ma la cartella che li raccoglie.").arg(where);
    if (calendars.isEmpty())
        return what + QStringLiteral(" Non vi si trova alcun calendario di eventi.");
    return what + QStringLiteral(" Calendari trovati (indicarne uno):\n") + calendars.join(QLatin1Char('\n'));
}

// Sends a calendar-query REPORT for events whose UID matches uid under the case-sensitive i;octet
// collation, asking for their text and ETag.
QString CalDavClient::findUid(const QString &uid, QList<DavResource> *resources)
{
    const QByteArray body = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                              "<c:calendar-query xmlns:d=\"DAV:\" "
                                              "xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
                                              "<d:prop><d:getetag/><c:calendar-data/></d:prop>"
                                              "<c:filter><c:comp-filter name=\"VCALENDAR\">"
                                              "<c:comp-filter name=\"VEVENT\"><c:prop-filter name=\"UID\">"
                                              "<c:text-match collation=\"i;octet\">")
        + escaped(uid)
        + QByteArrayLiteral("</c:text-match></c:prop-filter></c:comp-filter></c:comp-filter>"
                            "</c:filter></c:calendar-query>");
    // Depth 1, so the query covers the members of the collection.
    const DavReply reply = send("REPORT", m_collection.path(QUrl::FullyEncoded),
                                {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}}, body);
    if (reply.failed())
        return reply.error;
    if (reply.status != 207)
        return QStringLiteral("Il server %1 non ha cercato l'evento %2 (risposta %3).")
            .arg(shownUrl(m_collection), uid)
            .arg(reply.status);
    return multistatus(reply, resources);
}

// A Depth 1 PROPFIND for resourcetype and getetag only; multistatus then drops the collection and
// sub-collections by that resourcetype.
QString CalDavClient::list(QList<DavResource> *resources)
{
    const QByteArray body = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                              "<d:propfind xmlns:d=\"DAV:\"><d:prop>"
                                              "<d:resourcetype/><d:getetag/>"
                                              "</d:prop></d:propfind>");
    const DavReply reply = send("PROPFIND", m_collection.path(QUrl::FullyEncoded),
                                {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}}, body);
    if (reply.failed())
        return reply.error;
    if (reply.status == 404)
        return QStringLiteral("Il calendario %1 non esiste sul server.").arg(shownUrl(m_collection));
    if (reply.status != 207)
        return QStringLiteral("Il server %1 non ha elencato il calendario (risposta %2): è l'indirizzo di un "
                              "calendario CalDAV?")
            .arg(shownUrl(m_collection))
            .arg(reply.status);
    return multistatus(reply, resources);
}

QString CalDavClient::fetch(const QStringList &hrefs, QList<DavResource> *resources)
{
    // At most 200 hrefs go per multiget, so 450 hrefs become requests of 200, 200 and 50. The
    // first failure stops the loop, with earlier batches already in *resources.
    constexpr qsizetype kBatch = 200;
    for (qsizetype first = 0; first < hrefs.size(); first += kBatch) {
        QByteArray body = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                            "<c:calendar-multiget xmlns:d=\"DAV:\" "
                                            "xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
                                            "<d:prop><d:getetag/><c:calendar-data/></d:prop>");
        for (const QString &href : hrefs.mid(first, kBatch))
            body += "<d:href>" + escaped(href) + "</d:href>";
        body += "</c:calendar-multiget>";
        const DavReply reply = send("REPORT", m_collection.path(QUrl::FullyEncoded),
                                    {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}}, body);
        if (reply.failed())
            return reply.error;
        if (reply.status != 207)
            return QStringLiteral("Il server %1 non ha dato gli eventi chiesti (risposta %2).")
                .arg(shownUrl(m_collection))
                .arg(reply.status);
        if (QString error = multistatus(reply, resources); !error.isEmpty())
            return error;
    }
    return {};
}

// A 404 comes back as a plain status, other non-200 codes become an error, and a 200 whose text
// does not end with END:VCALENDAR is treated as cut short.
DavReply CalDavClient::get(const QString &href)
{
    DavReply reply = send("GET", href, {}, {});
    // A body in chunks cut between two of them looks finished to Qt.
    if (!reply.failed() && reply.status == 200 && !reply.body.trimmed().toUpper().endsWith("END:VCALENDAR")) {
        reply.error = QStringLiteral("La risposta del server %1 si è interrotta (evento %2 incompleto).")
                          .arg(shownUrl(m_collection), href);
        reply.body.clear();
        return reply;
    }
    if (!reply.failed() && reply.status != 200 && reply.status != 404)
        reply.error = QStringLiteral("Il server %1 non ha dato l'evento %2 (risposta %3).")
                          .arg(shownUrl(m_collection), href)
                          .arg(reply.status);
    return reply;
}

DavReply CalDavClient::put(const QString &href, const QByteArray &data, const QString &ifMatch)
{
    QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "text/calendar; charset=utf-8"}};
    // If-None-Match "*" lets the server create only where nothing exists; If-Match overwrites only
    // the version the caller last saw. Either way, a change made meanwhile gives 412 instead of
    // being lost.
    if (ifMatch.isEmpty())
        headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", "*"));
    else
        headers.append(std::pair<QByteArray, QByteArray>("If-Match", ifMatch.toUtf8()));
    DavReply reply = send("PUT", href, headers, data);
    // 200, 201 and 204 mean success and 412 a lost race; any other status send passed on becomes
    // an error.
    if (!reply.failed() && reply.status != 200 && reply.status != 201 && reply.status != 204 && reply.status != 412)
        reply.error = QStringLiteral("Il server %1 ha rifiutato l'evento %2 (risposta %3).")
                          .arg(shownUrl(m_collection), href)
                          .arg(reply.status);
    return reply;
}

DavReply CalDavClient::remove(const QString &href, const QString &ifMatch)
{
    // If-Match makes the delete apply only to the version with that ETag.
    DavReply reply = send("DELETE", href, {{"If-Match", ifMatch.toUtf8()}}, {});
    // 404 means already gone and 412 changed meanwhile; both stay plain statuses for the caller.
    if (!reply.failed() && reply.status != 200 && reply.status != 204 && reply.status != 404 && reply.status != 412)
        reply.error = QStringLiteral("Il server %1 non ha cancellato l'evento %2 (risposta %3).")
                          .arg(shownUrl(m_collection), href)
                          .arg(reply.status);
    return reply;
}

} // namespace tivra
