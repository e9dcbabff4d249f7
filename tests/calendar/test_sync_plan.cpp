/*
 * Checks two calendar-sync functions without any server. planSync turns the book's rows, the
 * server's events and what the last sync recorded into an ordered list of steps. patchedEvent
 * rewrites a stored calendar text so it carries an edited entry and keeps everything else. The
 * helpers at the top build those inputs from a few Deadline constants that differ only in their
 * note, so each row of plan_data changes one side at a time. plan compares step names joined by
 * commas, patch compares bytes, and windows1252 checks the recoding helper.
 */
#include "calendar/componentreader.h"
#include "calendar/eventmapping.h"
#include "calendar/eventpatch.h"
#include "calendar/syncplan.h"

#include <QTest>

using namespace tivra;

namespace {

// Builds a Deadline from its four fields. The last argument goes into ricorre, which the rows
// below fill with a full dd/mm/yyyy date or, in the monthly patch rows, a day number such as "14".
Deadline entry(qint64 rowid, const QString &note, const QString &data, const QString &key)
{
    Deadline result;
    result.rowid = rowid;
    result.note = note;
    result.data = data;
    result.ricorre = key;
    return result;
}

// kBollo, kMoto and kRinviato share row 1, the date and the key, and differ only in the note.
// kBollo serves as the last agreed base, kMoto as the book's edit and kRinviato as the server's
// edit.
const Deadline kBollo
    = entry(1, QStringLiteral("Bollo auto"), QStringLiteral("2025-03-14"), QStringLiteral("14/03/2025"));
const Deadline kMoto
    = entry(1, QStringLiteral("Bollo moto"), QStringLiteral("2025-03-14"), QStringLiteral("14/03/2025"));
const Deadline kRinviato
    = entry(1, QStringLiteral("Bollo rinviato"), QStringLiteral("2025-03-14"), QStringLiteral("14/03/2025"));
// Used with cutToLength further down to stand for a server summary that had to be shortened to fit
// a note.
const QString kLong = QStringLiteral("Riunione condominiale per il rifacimento della facciata nord");

// Stands for one fetched, accepted event at the single href every helper uses, so make() can hold
// at most one server event per row. The copy's rowid is zeroed because a server event has no book
// row. Its text wraps the etag, so a new etag also means new text.
ServerEvent serverEvent(const QString &etag, const Deadline &content, const QString &uid = QStringLiteral("u-1"))
{
    ServerEvent result;
    result.href = QStringLiteral("/cal/u-1.ics");
    result.etag = etag;
    result.fetched = true;
    result.accepted = true;
    result.entry = content;
    result.entry.rowid = 0;
    result.uid = uid;
    result.summary = content.note;
    // Has the same shape as link()'s copy: for etag "e1" both give
    // "BEGIN:VCALENDAR\r\ne1\r\nEND:VCALENDAR\r\n".
    result.text = "BEGIN:VCALENDAR\r\n" + etag.toUtf8() + "\r\nEND:VCALENDAR\r\n";
    return result;
}

// Stands for a server event the book cannot take in: accepted is false, reason says why, and the
// content is still kBollo.
ServerEvent weekly(const QString &etag)
{
    ServerEvent result = serverEvent(etag, kBollo);
    result.accepted = false;
    result.reason = QStringLiteral("ripetizione settimanale");
    return result;
}

// Stands for what the last sync left for a book row: its row number, the shared uid and href, the
// etag and the content agreed on in base. confirmed false with an empty etag stands for an upload
// whose answer never came.
SyncLink link(const Deadline &base, const QString &etag, bool confirmed = true)
{
    SyncLink result;
    result.riga = base.rowid;
    result.uid = QStringLiteral("u-1");
    result.href = QStringLiteral("/cal/u-1.ics");
    result.etag = etag;
    result.confirmed = confirmed;
    result.base = base;
    result.copy = "BEGIN:VCALENDAR\r\n" + etag.toUtf8() + "\r\nEND:VCALENDAR\r\n";
    return result;
}

// Stands for a row deleted in the book since the last sync, still carrying the server etag and the
// content last agreed on.
SyncDeletion deletion(const Deadline &base, const QString &etag)
{
    SyncDeletion result;
    result.href = QStringLiteral("/cal/u-1.ics");
    result.uid = QStringLiteral("u-1");
    result.etag = etag;
    result.confirmed = true;
    result.base = base;
    return result;
}

// Gathers one row of plan_data. Server events are keyed by href, so a second event with the same
// href would replace the first. Each book row without a link gets a loose UID "loose-<rowid>": row
// 1 unlinked gets "loose-1", which the "tied" case places on the server.
SyncInputs make(const QList<Deadline> &rows, const QList<ServerEvent> &server, const QList<SyncLink> &links,
                const QList<SyncDeletion> &deletions = {})
{
    SyncInputs inputs;
    inputs.rows = rows;
    for (const ServerEvent &one : server)
        inputs.server.insert(one.href, one);
    inputs.links = links;
    inputs.deletions = deletions;
    for (const Deadline &row : rows) {
        if (std::none_of(links.cbegin(), links.cend(), [&row](const SyncLink &l) { return l.riga == row.rowid; }))
            inputs.looseUids.insert(row.rowid, QStringLiteral("loose-%1").arg(row.rowid));
    }
    return inputs;
}

// Gives the name the data rows use, so a whole plan compares as one comma-joined string. A value
// outside the switch gives an empty name.
QString actionName(SyncAction action)
{
    switch (action) {
    case SyncAction::Refresh:
        return QStringLiteral("Refresh");
    case SyncAction::Adopt:
        return QStringLiteral("Adopt");
    case SyncAction::Tie:
        return QStringLiteral("Tie");
    case SyncAction::Receive:
        return QStringLiteral("Receive");
    case SyncAction::ReceiveNew:
        return QStringLiteral("ReceiveNew");
    case SyncAction::RemoveHere:
        return QStringLiteral("RemoveHere");
    case SyncAction::LeaveBook:
        return QStringLiteral("LeaveBook");
    case SyncAction::Forget:
        return QStringLiteral("Forget");
    case SyncAction::LeftOnServer:
        return QStringLiteral("LeftOnServer");
    case SyncAction::Send:
        return QStringLiteral("Send");
    case SyncAction::SendNew:
        return QStringLiteral("SendNew");
    case SyncAction::RemoveThere:
        return QStringLiteral("RemoveThere");
    }
    return {};
}

} // namespace

// Needed so QTest can hold these types in data columns and QFETCH can read them back.
Q_DECLARE_METATYPE(SyncInputs)
Q_DECLARE_METATYPE(Deadline)

// The decisions of a sync, with no server: each row is the book, the server
// and what the last sync left, and the steps the plan makes of them.
class TestSyncPlan : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first data row of any test.
    void initTestCase() { prepareLibical(); }
    void plan_data();
    void plan();
    void patch_data();
    void patch();
    void windows1252();
};

void TestSyncPlan::plan_data()
{
    QTest::addColumn<SyncInputs>("inputs");
    QTest::addColumn<QString>("steps");

    // Listed with the link's own etag but not fetched, so it has no text and only the etags can be
    // compared. Paired with link(kBollo, "e1"), it stands for "no change on the server".
    ServerEvent unfetched = serverEvent(QStringLiteral("e1"), kBollo);
    unfetched.fetched = false;
    unfetched.text.clear();

    QTest::newRow("unchanged on both sides: nothing")
        << make({kBollo}, {unfetched}, {link(kBollo, QStringLiteral("e1"))}) << "";
    QTest::newRow("edited on the server: received")
        << make({kBollo}, {serverEvent(QStringLiteral("e2"), kRinviato)}, {link(kBollo, QStringLiteral("e1"))})
        << "Receive";
    // The etag moved but the content still equals the base, so the plan only records the new etag
    // and text and sends nothing.
    QTest::newRow("another device added a description: new text kept, nothing sent")
        << make({kBollo}, {serverEvent(QStringLiteral("e2"), kBollo)}, {link(kBollo, QStringLiteral("e1"))})
        << "Refresh";
    QTest::newRow("deleted on the server: deleted here")
        << make({kBollo}, {}, {link(kBollo, QStringLiteral("e1"))}) << "RemoveHere";
    QTest::newRow("turned weekly on the server: leaves the book")
        << make({kBollo}, {weekly(QStringLiteral("e2"))}, {link(kBollo, QStringLiteral("e1"))}) << "LeaveBook";
    // The server turned the event into one the book cannot hold while the book edited it. The
    // server copy stays there and the edit goes up as a new event, which needs a fresh UID.
    QTest::newRow("turned weekly there, edited here: both kept")
        << make({kMoto}, {weekly(QStringLiteral("e2"))}, {link(kBollo, QStringLiteral("e1"))})
        << "LeftOnServer,SendNew";
    QTest::newRow("edited in the book: sent")
        << make({kMoto}, {unfetched}, {link(kBollo, QStringLiteral("e1"))}) << "Send";
    QTest::newRow("edited in the book, deleted on the server: sent again")
        << make({kMoto}, {}, {link(kBollo, QStringLiteral("e1"))}) << "SendNew";
    QTest::newRow("edited differently on both: both kept")
        << make({kMoto}, {serverEvent(QStringLiteral("e2"), kRinviato)}, {link(kBollo, QStringLiteral("e1"))})
        << "ReceiveNew,SendNew";
    QTest::newRow("edited alike on both: recorded")
        << make({kMoto}, {serverEvent(QStringLiteral("e2"), kMoto)}, {link(kBollo, QStringLiteral("e1"))}) << "Refresh";
    QTest::newRow("deleted in the book: deleted there")
        << make({}, {unfetched}, {}, {deletion(kBollo, QStringLiteral("e1"))}) << "RemoveThere";
    QTest::newRow("deleted in the book, edited on the server: the edit comes back")
        << make({}, {serverEvent(QStringLiteral("e2"), kRinviato)}, {}, {deletion(kBollo, QStringLiteral("e1"))})
        << "ReceiveNew";
    QTest::newRow("deleted on both: forgotten")
        << make({}, {}, {}, {deletion(kBollo, QStringLiteral("e1"))}) << "Forget";
    // Row number 1 was reused. The deletion still names the old event, while the new row has no
    // link, gets a loose UID and is sent as new after the removal.
    QTest::newRow("deleted, and a new entry took its row number: the old event goes, the new one is sent")
        << make({entry(1, QStringLiteral("Tagliando"), QStringLiteral("2025-10-10"), QStringLiteral("10/10/2025"))},
                {unfetched}, {}, {deletion(kBollo, QStringLiteral("e1"))})
        << "RemoveThere,SendNew";
    QTest::newRow("new on the server: received")
        << make({}, {serverEvent(QStringLiteral("e1"), kBollo, QStringLiteral("altro"))}, {}) << "ReceiveNew";
    QTest::newRow("new in the book: sent") << make({kBollo}, {}, {}) << "SendNew";
    QTest::newRow("on the server under an unlinked entry's UID: tied")
        << make({kBollo}, {serverEvent(QStringLiteral("e1"), kBollo, QStringLiteral("loose-1"))}, {}) << "Tie";
    // The link is unconfirmed with an empty etag, and the server already holds the same content at
    // its href, so the event is adopted rather than sent twice.
    QTest::newRow("upload never answered, stored: adopted")
        << make({kBollo}, {serverEvent(QStringLiteral("e1"), kBollo)}, {link(kBollo, {}, false)}) << "Adopt";
    QTest::newRow("upload never answered, not stored: sent")
        << make({kBollo}, {}, {link(kBollo, {}, false)}) << "SendNew";
    // The href is held by an event under another UID ("altro") with other content, so the
    // unconfirmed row goes up again under a fresh UID.
    QTest::newRow("upload never answered, another event at its name: sent under a name of its own") << make(
        {kBollo}, {serverEvent(QStringLiteral("e1"), kRinviato, QStringLiteral("altro"))}, {link(kBollo, {}, false)})
                                                                                                    << "SendNew";

    // An edit sent whose answer was lost: the server shows our own version.
    const Deadline kPagato
        = entry(1, QStringLiteral("Bollo pagato"), QStringLiteral("2025-03-14"), QStringLiteral("14/03/2025"));
    // waiting.sent records the version whose answer was lost. When the server shows exactly that
    // version (kMoto at e2), the plan treats it as its own and only records it.
    SyncLink waiting = link(kBollo, QStringLiteral("e1"));
    waiting.sent = kMoto;
    QTest::newRow("an edit whose answer was lost: recorded, not received")
        << make({kMoto}, {serverEvent(QStringLiteral("e2"), kMoto)}, {waiting}) << "Refresh";
    // The book moved on from the lost edit (kPagato). After recording the server copy, the plan
    // sends the newer edit, in that order, and there is no conflict.
    QTest::newRow("an edit whose answer was lost, edited again: sent, no conflict")
        << make({kPagato}, {serverEvent(QStringLiteral("e2"), kMoto)}, {waiting}) << "Refresh,Send";
    // Deleted in the book after the lost edit. Since the server still shows that sent version, the
    // deletion goes through instead of the edit coming back.
    SyncDeletion gone = deletion(kBollo, QStringLiteral("e1"));
    gone.sent = kMoto;
    QTest::newRow("deleted after an edit whose answer was lost: deleted there")
        << make({}, {serverEvent(QStringLiteral("e2"), kMoto)}, {}, {gone}) << "RemoveThere";

    // A summary cut to fit is never sent back unless the note is edited.
    const Deadline cut
        = entry(1, cutToLength(kLong, kMaxNoteLength), QStringLiteral("2025-03-14"), QStringLiteral("14/03/2025"));
    // The server's summary is the full kLong and cut marks it as shortened, while the book and the
    // link hold the cut note, so neither side counts as edited.
    ServerEvent longOne = serverEvent(QStringLiteral("e1"), cut);
    longOne.summary = kLong;
    longOne.cut = true;
    QTest::newRow("a cut note, received and unchanged: nothing sent")
        << make({cut}, {longOne}, {link(cut, QStringLiteral("e1"))}) << "";
}

// Runs each data row once through planSync. The step names must match in order, and freshUid
// becomes true when any step asks for one.
void TestSyncPlan::plan()
{
    QFETCH(SyncInputs, inputs);
    QFETCH(QString, steps);

    QStringList names;
    bool freshUid = false;
    for (const SyncStep &step : planSync(inputs)) {
        names << actionName(step.action);
        freshUid = freshUid || step.freshUid;
    }
    QCOMPARE(names.join(QLatin1Char(',')), steps);
    // A new name only where another event holds the UID or both versions are kept.
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QCOMPARE(freshUid, tag.contains(QLatin1String("both kept")) || tag.contains(QLatin1String("another event")));
}

// Each row gives a stored calendar text, the edited entry and the exact bytes patchedEvent must
// return. An empty expected array means the text is left unpatched. patch() picks the base the
// edit is measured against.
void TestSyncPlan::patch_data()
{
    QTest::addColumn<QByteArray>("copy");
    QTest::addColumn<Deadline>("edited");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefono//IT\r\n";
    const QByteArray zone = "BEGIN:VTIMEZONE\r\nTZID:Europe/Rome\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
                            "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    const QByteArray alarm = "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Bollo auto\r\nTRIGGER:-PT15M\r\n"
                             "END:VALARM\r\n";
    // A timed event with a zone, a LANGUAGE parameter, an escaped comma in DESCRIPTION, an X-
    // property and an alarm, all of which must come through a patch byte for byte.
    const QByteArray timed = head + zone
        + "BEGIN:VEVENT\r\nUID:u-1\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;TZID=Europe/Rome:20250314T100000\r\n"
          "DTEND;TZID=Europe/Rome:20250314T110000\r\nSUMMARY;LANGUAGE=it:Bollo auto\r\nDESCRIPTION:Portare il "
          "libretto\\, la carta\r\nX-TELEFONO-COLORE:rosso\r\n"
        + alarm + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    QByteArray timedNote = timed;
    // The note's comma comes out escaped as "\," and the LANGUAGE parameter stays. The alarm's
    // DESCRIPTION keeps "Bollo auto".
    timedNote.replace("SUMMARY;LANGUAGE=it:Bollo auto", "SUMMARY;LANGUAGE=it:Bollo moto\\, pagato");
    QTest::newRow("note edited: only SUMMARY changes, the alarm's text stays")
        << timed
        << entry(1, QStringLiteral("Bollo moto, pagato"), QStringLiteral("2025-03-14"), QStringLiteral("14/03/2025"))
        << timedNote;
    QByteArray timedDate = timed;
    // Moving 14 March to 20 March shifts both DTSTART and DTEND by six days and keeps 10:00 to
    // 11:00 in Europe/Rome.
    timedDate.replace("20250314T100000", "20250320T100000").replace("20250314T110000", "20250320T110000");
    QTest::newRow("date edited: the time of day, the hour's length and the zone stay")
        << timed << entry(1, QStringLiteral("Bollo auto"), QStringLiteral("2025-03-20"), QStringLiteral("20/03/2025"))
        << timedDate;
    QByteArray timedMonthly = timed;
    // An edit whose key is "14", against the base's full date, must add
    // RRULE:FREQ=MONTHLY;BYMONTHDAY=14 right after DTSTART.
    timedMonthly.replace("DTSTART;TZID=Europe/Rome:20250314T100000\r\n",
                         "DTSTART;TZID=Europe/Rome:20250314T100000\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=14\r\n");
    QTest::newRow("made monthly: RRULE added, nothing else")
        << timed << entry(1, QStringLiteral("Bollo auto"), QStringLiteral("2025-03-14"), QStringLiteral("14"))
        << timedMonthly;

    const QByteArray days = head
        + "BEGIN:VEVENT\r\nUID:u-1\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;VALUE=DATE:20250314\r\n"
          "DTEND;VALUE=DATE:20250317\r\nSUMMARY:Bollo auto\r\nLOCATION:Ufficio ACI\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    QByteArray daysMoved = days;
    // 14 to 17 March becomes 1 to 4 April, so the exclusive DTEND keeps its three-day distance.
    daysMoved.replace("20250314", "20250401").replace("20250317", "20250404");
    QTest::newRow("a three-day event moved: still three days")
        << days << entry(1, QStringLiteral("Bollo auto"), QStringLiteral("2025-04-01"), QStringLiteral("01/04/2025"))
        << daysMoved;

    const QByteArray todo = head
        + "BEGIN:VTODO\r\nUID:u-1\r\nDTSTAMP:20250101T000000Z\r\nDUE;VALUE=DATE:20250314\r\nSUMMARY:Bollo auto\r\n"
          "PRIORITY:1\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    QByteArray todoMoved = todo;
    todoMoved.replace("DUE;VALUE=DATE:20250314", "DUE;VALUE=DATE:20250315");
    QTest::newRow("a to-do stays a to-do: its DUE moves")
        << todo << entry(1, QStringLiteral("Bollo auto"), QStringLiteral("2025-03-15"), QStringLiteral("15/03/2025"))
        << todoMoved;

    const QByteArray ruled = head
        + "BEGIN:VEVENT\r\nUID:u-1\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;VALUE=DATE:20250305\r\n"
          "RRULE:FREQ=MONTHLY;BYMONTHDAY=5\r\nSUMMARY:Affitto\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    QByteArray once = ruled;
    // Here the base is the monthly Affitto entry with key "05". An edit with the full date key
    // "05/03/2025" drops the RRULE line and nothing else.
    once.replace("RRULE:FREQ=MONTHLY;BYMONTHDAY=5\r\n", "");
    QTest::newRow("made once-only: RRULE removed")
        << ruled << entry(1, QStringLiteral("Affitto"), QStringLiteral("2025-03-05"), QStringLiteral("05/03/2025"))
        << once;
    // Five two-byte letters and a space take 11 octets, so "SUMMARY:" (8 octets) plus six groups
    // is 74 octets and ends on a space. The next octet starts a two-byte "à", so folding after 75
    // octets would split it.
    const QString longNote = QStringLiteral("Àèìòù àèìòù àèìòù àèìòù àèìòù àèìòù àèìòù àèìòù àè");
    QByteArray folded = ruled;
    const QByteArray line = "SUMMARY:" + longNote.toUtf8();
    // The expected fold is the first 74 octets, then CRLF, then a single space before the rest.
    folded.replace("SUMMARY:Affitto\r\n", line.left(74) + "\r\n " + line.mid(74) + "\r\n");
    QTest::newRow("a long summary folded at 75 octets, never inside a character")
        << ruled << entry(1, longNote, QStringLiteral("2025-03-05"), QStringLiteral("05")) << folded;
    QTest::newRow("two events in one resource: not patched")
        << QByteArray(head
                      + "BEGIN:VEVENT\r\nUID:a\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:b\r\nEND:VEVENT\r\n"
                        "END:VCALENDAR\r\n")
        << kMoto << QByteArray();
}

void TestSyncPlan::patch()
{
    QFETCH(QByteArray, copy);
    QFETCH(Deadline, edited);
    QFETCH(QByteArray, expected);

    // The base is chosen from the data tag. Tags starting "made once" or "a long" are measured
    // against the monthly Affitto entry and all others against kBollo, so renaming a tag changes
    // the base.
    const Deadline base = QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("made once"))
            || QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("a long"))
        ? entry(1, QStringLiteral("Affitto"), QStringLiteral("2025-03-05"), QStringLiteral("05"))
        : kBollo;
    QCOMPARE(patchedEvent(copy, base, edited), expected);
}

void TestSyncPlan::windows1252()
{
    bool recoded = false;
    // Bytes that are not valid UTF-8 are recoded and set recoded. Text that is already valid UTF-8
    // passes unchanged and clears the flag.
    QCOMPARE(utf8FromWindows1252("Citt\xe0 \x80 5", &recoded), QStringLiteral("Città € 5").toUtf8());
    QVERIFY(recoded);
    QCOMPARE(utf8FromWindows1252(QStringLiteral("Città").toUtf8(), &recoded), QStringLiteral("Città").toUtf8());
    QVERIFY(!recoded);
}

QTEST_GUILESS_MAIN(TestSyncPlan)
#include "test_sync_plan.moc"
