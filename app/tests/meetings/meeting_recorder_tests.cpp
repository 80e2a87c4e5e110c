// The meeting recorder against a scripted backend on loopback (HTTP and a real WebSocket
// stream on the same port) and a scripted audio capture: saved meetings, the recording's
// start, socket events, pause, stop, the local copy, and disposal during every wait.

#include "meeting_rig.h"

#include "core/api/api_provider.h"
#include "core/spawn.h"
#include "support/memory_secret_store.h"

#include <QSignalSpy>
#include <QTcpServer>

using namespace quillory;
using namespace quillory::testing;
using namespace std::chrono_literals;

namespace {

// A body that is not a JSON object gives an empty object here, so a lookup such as value("title")
// yields an empty string. The comparison in the test then fails with a readable difference instead
// of a crash.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// An operation left running while the test does something else.
struct Running {
    // Goes up last, after success and after failure alike. Once a test has seen it true, failure
    // holds its final value, and an empty failure means the operation ended normally.
    bool finished = false;
    QString failure;
};

// Both parameters are taken by value so that they live in the coroutine frame for as long as the
// task is suspended. A reference would point into the stack of launch, which has returned long
// before the operation ends.
QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<Running> running)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        // The text is copied out while the exception is alive. Nothing is rethrown: no caller
        // awaits this task, so the message has to travel through the shared Running.
        running->failure = QString::fromUtf8(e.what());
    }
    // Placed after the catch block and not inside the try, so a failed operation also counts as
    // finished. Otherwise a test waiting for this flag would run into its time-out and hide the
    // real failure.
    running->finished = true;
}

// Starts the task without waiting for its end and hands back the record that track fills in. The
// coroutine and the caller share ownership of it, so a test that returns early on a failed check
// leaves the coroutine with valid memory to write to. The callback is empty because track has
// already noted the result by then.
std::shared_ptr<Running> launch(QObject *context, QCoro::Task<> task)
{
    auto running = std::make_shared<Running>();
    QCoro::connect(track(std::move(task), running), context, [] {});
    return running;
}

QString failureOf(QCoro::Task<> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// A loopback port that accepts connections and never says a word.
class SilentServer : public QTcpServer {
public:
    // Port 0 lets the system choose a free port, which url() reads back afterwards. Nothing takes
    // connections out of the server's queue, so hasPendingConnections() stays true from the moment
    // a client has connected. The TCP connection stands, but the WebSocket upgrade sent over it
    // never gets an answer.
    SilentServer() { listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

// The smallest answer openMeeting accepts is a JSON object. This one also has a title and a final
// status, and opensAMeeting expects to find both in the state.
const QByteArray kMeetingM1 = R"({"id":"m1","title":"Weekly sync","status":"completed"})";

} // namespace

// Slots ending in _data supply the rows for the slot of the same name, which runs once per row. A
// test that talks to the backend builds its own MeetingRig, so scripted replies, recorded requests
// and the recorder's state never carry over from one row to the next. The object itself holds no
// state; it serves as the context for signal connections and for launch.
class MeetingRecorderTests : public QObject {
    Q_OBJECT

private slots:
    // ---- Saved meetings --------------------------------------------------------------

    void listsWithEncodedSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("target");
        QTest::newRow("empty sends no q") << ""
                                          << "/api/v1/meetings?user_id=local";
        // A blank is written as a plus in the query, while formsTheSocketUrl expects %20 for a
        // blank in the path. The two encodings are not interchangeable, since a plus in a path is
        // a literal plus.
        QTest::newRow("blank as plus") << "a b"
                                       << "/api/v1/meetings?user_id=local&q=a+b";
        // The characters that would otherwise end the value or start a fragment are &, =, / and #.
        // The é goes out as its two UTF-8 bytes, C3 A9.
        QTest::newRow("reserved and non-ASCII escaped") << "x&y=1/é#"
                                                        << "/api/v1/meetings?user_id=local&q=x%26y%3D1%2F%C3%A9%23";
    }
    void listsWithEncodedSearch()
    {
        QFETCH(QString, query);
        QFETCH(QString, target);
        MeetingRig rig;
        runTask(rig.recorder().refreshMeetings(query));
        // Comparing the whole list also proves that a refresh sends exactly one GET.
        QCOMPARE(rig.targets("GET"), QStringList{target});
    }

    void readsEveryListShape_data()
    {
        // An answer is either the list itself or an object holding it under "meetings". Whatever
        // fits neither shape counts as an empty list and not as a failure.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("array") << QByteArray(R"([{"id":"a"},{"id":"b"}])") << QStringList{"a", "b"};
        QTest::newRow("object with meetings") << QByteArray(R"({"meetings":[{"id":"c"}]})") << QStringList{"c"};
        QTest::newRow("meetings not a list") << QByteArray(R"({"meetings":"x"})") << QStringList{};
        // Elements are filtered one at a time: the 1 and the null drop out, and the object between
        // them is kept.
        QTest::newRow("non-objects skipped") << QByteArray(R"([1,{"id":"m"},null])") << QStringList{"m"};
        QTest::newRow("text") << QByteArray(R"("nothing")") << QStringList{};
    }
    void readsEveryListShape()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, ids);
        MeetingRig rig;
        rig.routes.replies["GET /api/v1/meetings?user_id=local"] = ScriptedReply::json(answer);
        runTask(rig.recorder().refreshMeetings());
        QStringList got;
        for (const MeetingSummary &m : rig.recorder().state().meetings)
            got << m.id;
        QCOMPARE(got, ids);
    }

    void failedListKeepsThePreviousOne()
    {
        MeetingRig rig;
        // The first refresh has to succeed and fill the list. Starting from an empty list, the
        // size check below could not tell a kept list from one that was never loaded.
        rig.routes.replies["GET /api/v1/meetings?user_id=local"] = ScriptedReply::json(R"([{"id":"a"}])");
        runTask(rig.recorder().refreshMeetings());
        rig.routes.replies["GET /api/v1/meetings?user_id=local"] =
            ScriptedReply::json(R"({"error":{"code":"db_down","message":"Storage is offline."}})", 503);
        // The refresh does not throw on a 503. It puts the error into state().message, built from
        // the HTTP status, the code and the message of the error body, and it takes busy down
        // again on this path too.
        runTask(rig.recorder().refreshMeetings());
        const auto &s = rig.recorder().state();
        QCOMPARE(s.meetings.size(), 1);
        QCOMPARE(s.message, QStringLiteral("ApiException(503, db_down): Storage is offline."));
        QVERIFY(!s.busy);
    }

    void opensAMeeting()
    {
        MeetingRig rig;
        auto &r = rig.routes.replies;
        r["GET /api/v1/meetings/m1?user_id=local"] = ScriptedReply::json(kMeetingM1);
        // The string "junk" is not a segment and is skipped, which is why one line is expected
        // below although the list has two elements.
        r["GET /api/v1/meetings/m1/transcript?user_id=local"] = ScriptedReply::json(
            R"([{"id":"s1","text":"Hello","speaker_label":"Ann","start_ms":1000,"end_ms":2000},"junk"])");
        r["GET /api/v1/meetings/m1/notes?user_id=local"] =
            ScriptedReply::json(R"([{"id":"n1","content":{"summary":"Old"}},{"id":"n2","content":{"summary":"New"}}])");
        r["GET /api/v1/meetings/m1/outputs?user_id=local"] =
            ScriptedReply::json(R"([{"id":"o1","app_id":"meeting_notes","content":"Minutes","version":2}])");
        auto &recorder = rig.recorder();
        // Another tab is chosen first so that the return to "Transcript" can be seen. On a fresh
        // recorder the check further down might hold even if openMeeting left the tab alone.
        recorder.selectTab(QStringLiteral("Notes"));
        runTask(recorder.openMeeting(QStringLiteral("m1")));

        const auto &s = recorder.state();
        QCOMPARE(s.page, QStringLiteral("workspace"));
        QCOMPARE(s.meeting->title, QStringLiteral("Weekly sync"));
        QCOMPARE(s.status, QStringLiteral("completed"));
        QCOMPARE(s.lines.size(), 1);
        QCOMPARE(s.lines[0].speakerLabel, QStringLiteral("Ann"));
        // The backend sends a list of notes and the last entry counts: of n1 and n2 the state
        // shows n2. Its id matters beyond display, because patchNotes puts it into the request
        // path.
        QCOMPARE(s.notes.id, QStringLiteral("n2"));
        QCOMPARE(s.notes.summary, QStringLiteral("New"));
        QCOMPARE(s.outputs.size(), 1);
        QCOMPARE(s.tab, QStringLiteral("Transcript"));
        QVERIFY(!s.busy);
        // One after the other, in this order.
        QCOMPARE(rig.targets("GET"),
                 (QStringList{"/api/v1/meetings/m1?user_id=local", "/api/v1/meetings/m1/transcript?user_id=local",
                              "/api/v1/meetings/m1/notes?user_id=local", "/api/v1/meetings/m1/outputs?user_id=local"}));

        // Notes never saved: empty notes, which cannot be patched.
        r["GET /api/v1/meetings/m1/notes?user_id=local"] = ScriptedReply::json("[]");
        // Opening the same meeting again must replace n2 with empty notes. If the old ones stayed,
        // the patch below would go to notes the backend no longer lists.
        runTask(recorder.openMeeting(QStringLiteral("m1")));
        QVERIFY(recorder.state().notes == LiveNotes());
        rig.backend.clearRequests();
        // With no stored notes there is no id to address, so the call ends quietly: no request and
        // no exception, which runTask would pass on to the test.
        runTask(recorder.patchNotes(QJsonObject{{"summary", "x"}}, true));
        QVERIFY(rig.backend.requests().isEmpty());
    }

    void failedOpenLeavesThePage_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // This fails at the second of the four reads, when the meeting itself has already arrived.
        // The state must still show no meeting and the old page, so a half-read meeting never
        // becomes visible.
        QTest::newRow("transcript fails") << "GET /api/v1/meetings/m1/transcript?user_id=local"
                                          << QByteArray(R"({"error":{"code":"boom","message":"Broken."}})") << 500
                                          << "ApiException(500, boom): Broken.";
        // Status 200 alone is not enough. A body that is not an object, here a list or nothing at
        // all, is reported with the id of the meeting that was asked for.
        QTest::newRow("meeting is a list") << "GET /api/v1/meetings/m1?user_id=local" << QByteArray("[]") << 200
                                           << "The backend did not send the meeting m1.";
        QTest::newRow("meeting empty") << "GET /api/v1/meetings/m1?user_id=local" << QByteArray() << 200
                                       << "The backend did not send the meeting m1.";
    }
    void failedOpenLeavesThePage()
    {
        QFETCH(QString, route);
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, message);
        MeetingRig rig;
        rig.routes.replies[route] = ScriptedReply::json(answer, status);
        auto &recorder = rig.recorder();
        runTask(recorder.openMeeting(QStringLiteral("m1")));
        // The page and the meeting belong together: on failure the recorder stays on "setup" with
        // no meeting, and the reason is in the message. A page switched before the reads were done
        // would show an empty workspace.
        QCOMPARE(recorder.state().page, QStringLiteral("setup"));
        QVERIFY(!recorder.state().busy);
        QVERIFY(!recorder.state().meeting);
        QCOMPARE(recorder.state().message, message);
    }

    // Identifiers from the backend are escaped: they cannot change the path they go into.
    void identifiersStayOneSegment()
    {
        MeetingRig rig;
        auto &recorder = rig.recorder();
        // The slash becomes %2F and the question mark %3F. Left as they are, the slash would add a
        // path segment and the question mark would start the query early.
        runTask(recorder.openMeeting(QStringLiteral("a/b?c")));
        QCOMPARE(rig.targets("GET").first(), QStringLiteral("/api/v1/meetings/a%2Fb%3Fc?user_id=local"));
        rig.backend.clearRequests();
        // Escaping does not help here, because dots are ordinary characters in a URL and a path
        // segment of two dots means the parent. The identifier is therefore refused before
        // anything is sent. There was no answer, so the status and the code in the message are
        // both null.
        runTask(recorder.openMeeting(QStringLiteral("..")));
        QVERIFY(rig.backend.requests().isEmpty());
        QCOMPARE(recorder.state().message,
                 QStringLiteral("ApiException(null, null): Invalid identifier \"..\" for a backend request."));
    }

    void editsSendOnlyWhatChangedThenReload_data()
    {
        // The number selects the call in the switch below. Bodies are compared byte by byte, so
        // the order of the keys is part of the expectation: "text" comes before "speaker_label",
        // although alphabetical order would be the other way round.
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("participants only")
            << 0 << "/api/v1/meetings/m1?user_id=local" << QByteArray(R"({"participants":"Ann"})");
        // An edit without any field is still sent, with an empty object as its body, and is
        // followed by the same reload as other edits.
        QTest::newRow("meeting, nothing given") << 1 << "/api/v1/meetings/m1?user_id=local" << QByteArray("{}");
        QTest::newRow("speaker only, segment escaped")
            << 2 << "/api/v1/meetings/m1/transcript/s%2F1?user_id=local" << QByteArray(R"({"speaker_label":"Bo"})");
        QTest::newRow("segment text and speaker") << 3 << "/api/v1/meetings/m1/transcript/s1?user_id=local"
                                                  << QByteArray(R"({"text":"Hi","speaker_label":"Bo"})");
        // The flag given as the second argument arrives as "provisional". The row after this one
        // leaves the argument out, and then the key is missing from the body altogether, which is
        // not the same as sending false.
        QTest::newRow("notes reviewed") << 4 << "/api/v1/meetings/m1/notes/n1?user_id=local"
                                        << QByteArray(R"({"content":{"summary":"S"},"provisional":false})");
        QTest::newRow("notes content only")
            << 5 << "/api/v1/meetings/m1/notes/n1?user_id=local" << QByteArray(R"({"content":{"summary":"S"}})");
        QTest::newRow("output") << 6 << "/api/v1/meetings/m1/outputs/o1?user_id=local"
                                << QByteArray(R"({"content":"New text"})");
    }
    void editsSendOnlyWhatChangedThenReload()
    {
        QFETCH(int, edit);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        MeetingRig rig;
        // The notes need an id before they can be patched. Without this reply, edits 4 and 5 would
        // send nothing, as opensAMeeting shows, and the request count below would be wrong.
        rig.routes.replies["GET /api/v1/meetings/m1/notes?user_id=local"] = ScriptedReply::json(R"([{"id":"n1"}])");
        auto &recorder = rig.recorder();
        // Without an open meeting nothing is sent.
        runTask(recorder.patchMeeting({.title = QStringLiteral("T")}));
        runTask(recorder.patchOutput(QStringLiteral("o1"), QStringLiteral("x")));
        QVERIFY(rig.backend.requests().isEmpty());

        runTask(recorder.openMeeting(QStringLiteral("m1")));
        // Gives the reload something to undo: it goes through the opening of the meeting, which
        // returns to the transcript tab.
        recorder.selectTab(QStringLiteral("Notes"));
        rig.backend.clearRequests();
        const QJsonObject content{{"summary", "S"}};
        switch (edit) {
        case 0:
            runTask(recorder.patchMeeting({.participants = QStringLiteral("Ann")}));
            break;
        case 1:
            runTask(recorder.patchMeeting({}));
            break;
        case 2:
            // The speaker comes before the text in the argument list. An empty optional leaves its
            // key out of the body, so a field that was not edited is not overwritten. The slash in
            // the identifier must reach the target as %2F.
            runTask(recorder.patchSegment(QStringLiteral("s/1"), QStringLiteral("Bo"), std::nullopt));
            break;
        case 3:
            runTask(recorder.patchSegment(QStringLiteral("s1"), QStringLiteral("Bo"), QStringLiteral("Hi")));
            break;
        case 4:
            runTask(recorder.patchNotes(content, false));
            break;
        case 5:
            runTask(recorder.patchNotes(content));
            break;
        case 6:
            runTask(recorder.patchOutput(QStringLiteral("o1"), QStringLiteral("New text")));
            break;
        }
        const auto &requests = rig.backend.requests();
        QCOMPARE(requests.size(), 5); // the edit, then the four reads of the reload
        QCOMPARE(requests[0].method, QByteArray("PATCH"));
        QCOMPARE(requests[0].target, target);
        // Both the target and the body must match exactly, so an extra field such as an unchanged
        // title would be caught here.
        QCOMPARE(requests[0].body, body);
        QCOMPARE(requests[1].target, QStringLiteral("/api/v1/meetings/m1?user_id=local"));
        QCOMPARE(recorder.state().tab, QStringLiteral("Transcript"));

        // A failed edit reaches the caller and changes nothing.
        rig.routes.replies["PATCH " + target] =
            ScriptedReply::json(R"({"error":{"code":"invalid_field","message":"Too long."}})", 400);
        // A full copy and not a reference, since the state it came from may change during the
        // failing call. The later comparison covers the message and busy as well as the meeting.
        const MeetingRecorderState before = recorder.state();
        QString failure;
        try {
            // The edits fall into four groups by what they patch: 0 and 1 the meeting, 2 and 3 a
            // segment, 4 and 5 the notes, 6 an output. The call must hit the route that was just
            // scripted to fail, so an escaped target (s%2F1) has to be called with "s/1" and the
            // other one with "s1".
            if (edit <= 1)
                runTask(recorder.patchMeeting({.title = QStringLiteral("T")}));
            else if (edit <= 3)
                runTask(recorder.patchSegment(target.contains(u'%') ? QStringLiteral("s/1") : QStringLiteral("s1"),
                                              std::nullopt, QStringLiteral("x")));
            else if (edit <= 5)
                runTask(recorder.patchNotes(content));
            else
                runTask(recorder.patchOutput(QStringLiteral("o1"), QStringLiteral("x")));
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        // Edits throw to their caller, unlike refreshMeetings, openMeeting and generate, which
        // write the error into state().message. A caller of an edit has to catch it.
        QCOMPARE(failure, QStringLiteral("ApiException(400, invalid_field): Too long."));
        QVERIFY(recorder.state() == before);
    }

    void deletesAndGoesBackToSetupOnlyForTheOpenMeeting()
    {
        MeetingRig rig;
        auto &recorder = rig.recorder();
        runTask(recorder.openMeeting(QStringLiteral("m1")));
        // Scripted only after the meeting was opened. The list is therefore still empty at this
        // point, and the one entry expected below can only come from the refresh that
        // deleteMeeting does after the DELETE.
        rig.routes.replies["GET /api/v1/meetings?user_id=local"] = ScriptedReply::json(R"([{"id":"m1"}])");

        // The deleted meeting is not the open one, so the workspace and its meeting must stay.
        // Going back to setup here would throw the user out of a meeting that still exists.
        runTask(recorder.deleteMeeting(QStringLiteral("other")));
        QCOMPARE(rig.targets("DELETE"), QStringList{"/api/v1/meetings/other?user_id=local"});
        QCOMPARE(recorder.state().meetings.size(), 1);
        QCOMPARE(recorder.state().page, QStringLiteral("workspace"));
        QVERIFY(recorder.state().meeting);

        rig.routes.replies["DELETE /api/v1/meetings/m1?user_id=local"] =
            ScriptedReply::json(R"({"error":{"code":"not_found","message":"Meeting not found."}})", 404);
        // A refused delete reaches the caller as an exception, and the page stays, because the
        // backend still has the meeting.
        QVERIFY(!failureOf(recorder.deleteMeeting(QStringLiteral("m1"))).isEmpty());
        QCOMPARE(recorder.state().page, QStringLiteral("workspace"));

        // Takes the scripted 404 away, so the route gives its usual answer again and the same call
        // can succeed.
        rig.routes.replies.remove("DELETE /api/v1/meetings/m1?user_id=local");
        runTask(recorder.deleteMeeting(QStringLiteral("m1")));
        QCOMPARE(recorder.state().page, QStringLiteral("setup"));
        QVERIFY(!recorder.state().meeting);
        QVERIFY(recorder.state().lines.isEmpty());
    }

    void generatesAndExports()
    {
        MeetingRig rig;
        auto &recorder = rig.recorder();
        // Without an open meeting the export gives an empty optional and sends nothing. The same
        // empty result comes back at the end of this test, when the backend answers with something
        // that is not an object.
        QVERIFY(!runTask(recorder.exportMeeting(QStringLiteral("docx"), QStringLiteral("minutes"))));
        QVERIFY(rig.backend.requests().isEmpty());
        runTask(recorder.openMeeting(QStringLiteral("m1")));
        rig.backend.clearRequests();

        QSignalSpy changes(&recorder, &StateNotifier::changed);
        runTask(recorder.generate(QStringLiteral("meeting_notes")));
        QVERIFY(changes.size() >= 2);
        QCOMPARE(bodyOf(rig.backend.requests()[0]).value("app_id").toString(), QStringLiteral("meeting_notes"));
        // One POST to generate, then the four reads of a reload, which bring the new output into
        // the state.
        QCOMPARE(rig.backend.requests().size(), 5);
        QVERIFY(!recorder.state().busy);

        rig.routes.replies["POST /api/v1/meetings/m1/generate?user_id=local"] =
            ScriptedReply::json(R"({"error":{"code":"llm_down","message":"The model is offline."}})", 502);
        // The same call again, now with a failing backend. The reason lands in the message,
        // nothing is thrown, and busy must come down, since this path skips the normal end.
        runTask(recorder.generate(QStringLiteral("meeting_notes")));
        QCOMPARE(recorder.state().message, QStringLiteral("ApiException(502, llm_down): The model is offline."));
        QVERIFY(!recorder.state().busy);

        rig.routes.replies["POST /api/v1/meetings/m1/export?user_id=local"] =
            ScriptedReply::json(R"({"id":"d1","filename":"minutes.docx"})");
        const auto exported = runTask(recorder.exportMeeting(QStringLiteral("docx"), QStringLiteral("minutes")));
        QCOMPARE(exported->value("filename").toString(), QStringLiteral("minutes.docx"));
        // The format is the first argument and the kind the second, while in the body the kind
        // comes first. Both are strings, so swapped arguments would compile without a word; this
        // comparison catches them.
        QCOMPARE(rig.backend.requests().last().body, QByteArray(R"({"kind":"minutes","format":"docx"})"));
        rig.routes.replies["POST /api/v1/meetings/m1/export?user_id=local"] = ScriptedReply::json("[]");
        QVERIFY(!runTask(recorder.exportMeeting(QStringLiteral("docx"), QStringLiteral("minutes"))));
    }

    // ---- Starting a recording ----------------------------------------------------------

    void parsesScheduledTimes_data()
    {
        QTest::addColumn<QString>("text");
        // An invalid QDateTime stands for "no time could be read", which parseWhen expresses as an
        // empty optional.
        QTest::addColumn<QDateTime>("when");
        const QDateTime local(QDate(2025, 3, 4), QTime(9, 30));
        QTest::newRow("blank") << "  " << QDateTime();
        QTest::newRow("words") << "next Tuesday" << QDateTime();
        QTest::newRow("impossible date") << "2025-13-40" << QDateTime();
        QTest::newRow("date") << "2025-03-04" << QDateTime(QDate(2025, 3, 4), QTime(0, 0));
        // A time without a zone is taken as local time. The expected value is built in local time
        // too, so the row holds in whatever zone the test runs.
        QTest::newRow("date-time") << "2025-03-04T09:30" << local;
        QTest::newRow("with a blank") << " 2025-03-04 09:30 " << local;
        QTest::newRow("UTC") << "2025-03-04T09:30:00Z" << QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC);
        // An offset is subtracted to reach UTC: 09:30 at +02:00 is 07:30 UTC. A blank instead of
        // the T between date and time is accepted in this form as well.
        QTest::newRow("offset") << "2025-03-04 09:30:00+02:00" << QDateTime(QDate(2025, 3, 4), QTime(7, 30), Qt::UTC);
    }
    void parsesScheduledTimes()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, when);
        const auto parsed = MeetingRecorder::parseWhen(text);
        QCOMPARE(parsed.has_value(), when.isValid());
        if (parsed)
            QCOMPARE(parsed->toMSecsSinceEpoch(), when.toMSecsSinceEpoch());
    }

    void buildsTheCreationBody()
    {
        RecordingRequest request;
        // A title of blanks only is trimmed to nothing and then replaced by "Untitled meeting".
        // Participants and agenda are trimmed the same way, including line breaks.
        request.title = QStringLiteral("   ");
        request.participants = QStringLiteral(" Ann, Bo ");
        request.agenda = QStringLiteral("\nPlan\n");
        request.language = QStringLiteral("auto");
        request.audioSource = QStringLiteral("both");
        request.keepAudio = true;
        request.scheduledTime = QStringLiteral("2025-03-04 09:30");
        // The scheduled time is read as local and sent as UTC. The expected text is calculated and
        // not written out, because the result depends on the zone of the machine. The check for
        // the final Z makes sure that it really is in UTC form.
        const QString utc = QDateTime(QDate(2025, 3, 4), QTime(9, 30)).toUTC().toString(Qt::ISODateWithMs);
        QVERIFY(utc.endsWith(u'Z'));
        // The body says that consent was given although this request never set it: creationBody
        // does not look at the flag. The refusal happens in startRecording, as
        // consentRefusedCallsNothing shows, so a new caller of creationBody must check consent
        // first.
        QCOMPARE(MeetingRecorder::creationBody(request).toJson(),
                 QByteArray(R"({"title":"Untitled meeting","participants":"Ann, Bo","agenda":"Plan","language":"auto",)"
                            R"("audio_source":"both","consent_acknowledged":true,"keep_audio":true,"scheduled_for":")")
                     + utc.toUtf8() + "\"}");
        // A time that cannot be read is left out instead of being sent as null or as the raw text,
        // so the meeting is created without a schedule.
        request.scheduledTime = QStringLiteral("after lunch");
        QVERIFY(!MeetingRecorder::creationBody(request).contains(QStringLiteral("scheduled_for")));
    }

    void formsTheSocketUrl_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("url");
        // The scheme follows the backend's: http gives ws and https gives wss. Host and port are
        // kept, so the stream uses the same port as the requests.
        QTest::newRow("http") << "http://127.0.0.1:8765"
                              << "m1"
                              << "ws://127.0.0.1:8765/api/v1/meetings/m1/stream?user_id=local";
        QTest::newRow("https") << "https://quillory.example.com:9443"
                               << "m1"
                               << "wss://quillory.example.com:9443/api/v1/meetings/m1/stream?user_id=local";
        // The escaped slash keeps "../a b" inside one segment: "..%2Fa%20b" is a name that
        // contains dots and not a step to the parent.
        QTest::newRow("id escaped") << "http://h"
                                    << "../a b"
                                    << "ws://h/api/v1/meetings/..%2Fa%20b/stream?user_id=local";
    }
    void formsTheSocketUrl()
    {
        QFETCH(QString, base);
        QFETCH(QString, id);
        QFETCH(QString, url);
        QCOMPARE(MeetingRecorder::socketUrl(base, id), url);
    }

    void consentRefusedCallsNothing()
    {
        MeetingRig rig;
        // Consent is left at its default, which counts as refused. The checks below cover the
        // backend, the socket and the capture, since none of them may be touched before consent is
        // given.
        RecordingRequest request;
        request.title = QStringLiteral("Secret");
        runTask(rig.recorder().startRecording(request));
        QCOMPARE(rig.recorder().state().message, QString::fromLatin1(MeetingRecorder::consentMessage));
        QVERIFY(!rig.recorder().state().busy);
        QVERIFY(rig.backend.requests().isEmpty());
        QVERIFY(rig.stream.sockets.isEmpty());
        QVERIFY(rig.capture->calls.isEmpty());
    }

    // The whole round: create, socket, ready, capture (listened to before it starts), PCM out
    // unchanged, clock and keep-alives, stop, processing, the saved meeting opened.
    void recordsAndStops()
    {
        MeetingRig rig;
        auto &recorder = rig.recorder();
        bool busySeen = false;
        // busy is only up while the start is under way, and it is down again when startRecording
        // returns. Collecting it with |= on each change keeps that short moment visible
        // afterwards.
        connect(&recorder, &StateNotifier::changed, this, [&] { busySeen |= recorder.state().busy; });
        RecordingRequest request;
        request.title = QStringLiteral(" Weekly sync ");
        request.audioSource = QStringLiteral("both");
        request.inputDeviceId = QStringLiteral("in-1");
        request.outputDeviceId = QStringLiteral("out-2");
        rig.startRecording(request);
        QVERIFY(busySeen);

        const auto &s = recorder.state();
        QCOMPARE(s.page, QStringLiteral("live"));
        QVERIFY(s.recording && !s.paused && !s.busy);
        QCOMPARE(s.status, QStringLiteral("recording"));
        QCOMPARE(s.message, QString::fromLatin1(MeetingRecorder::recordingMessage));
        QCOMPARE(s.meeting->id, QStringLiteral("m1"));
        QCOMPARE(bodyOf(rig.backend.requests()[0]).value("title").toString(), QStringLiteral("Weekly sync"));
        QCOMPARE(
            rig.stream.urls,
            QStringList{
                QStringLiteral("ws://127.0.0.1:%1/api/v1/meetings/m1/stream?user_id=local").arg(rig.backend.port())});
        // The order matters: a capture started before anyone listens could deliver its first
        // chunks to nobody. The arguments of start are the source, the input device and the output
        // device.
        QCOMPARE(rig.capture->calls, (QStringList{"listen", "start both in-1 out-2"}));

        // Each chunk goes out as one binary message, bytes unchanged.
        rig.capture->emitChunk(patternChunk(3200));
        // A chunk of a single byte is only half a 16-bit sample. It must neither be held back nor
        // joined to a neighbour, which the check of the second frame's size confirms.
        rig.capture->emitChunk(patternChunk(1, 3200));
        rig.capture->emitChunk(patternChunk(6400, 3201));
        QTRY_COMPARE(rig.stream.frames.size(), 3);
        QCOMPARE(rig.stream.frames[1].size(), 1);
        // The second argument of patternChunk continues the pattern at an offset: 3200 bytes from
        // 0, 1 byte from 3200 and 6400 bytes from 3201 make 9601 bytes without a gap. The joined
        // frames must equal one chunk of that length, so a lost, doubled or swapped piece would
        // show.
        const PcmChunk sent = patternChunk(9601);
        QCOMPARE(rig.stream.audio(), QByteArray(reinterpret_cast<const char *>(sent.data()), qsizetype(sent.size())));

        // The clock reads the level; keep-alives go out.
        QTRY_COMPARE(recorder.state().level, 42);
        // At least two, because a single one could come from the start alone; the second proves
        // that the timer repeats.
        QTRY_VERIFY(rig.stream.types().count(QStringLiteral("keepalive")) >= 2);
        // Nothing leaves the live page but a stop.
        recorder.showSetup();
        QCOMPARE(recorder.state().page, QStringLiteral("live"));

        runTask(recorder.stopRecording());
        const QStringList calls = rig.capture->calls;
        // Taken from the first "stop" to the end, the list must hold just these two calls. That
        // also rules out a level reading after the capture has been stopped.
        QCOMPARE(calls.mid(calls.indexOf(QStringLiteral("stop"))), (QStringList{"stop", "cancel"}));
        QVERIFY(rig.stream.types().contains(QStringLiteral("stop")));
        QTRY_COMPARE(rig.stream.disconnects, 1);
        const auto &done = recorder.state();
        QVERIFY(!done.recording && !done.paused && !done.busy);
        QCOMPARE(done.page, QStringLiteral("workspace"));
        QCOMPARE(done.status, QStringLiteral("completed"));
        QCOMPARE(done.message, QString()); // no local copy asked for
        QVERIFY(!QFile::exists(localWavPath(QStringLiteral("m1"))));

        // Chunks after the stop go nowhere; the clock and keep-alives have stopped.
        const int keepalives = rig.stream.types().count(QStringLiteral("keepalive"));
        const qsizetype levelCalls = rig.capture->calls.count(QStringLiteral("level"));
        rig.capture->emitChunk(patternChunk(10));
        QTest::qWait(100);
        QCOMPARE(rig.stream.frames.size(), 3);
        QCOMPARE(rig.capture->calls.count(QStringLiteral("level")), levelCalls);
        QCOMPARE(rig.stream.types().count(QStringLiteral("keepalive")), keepalives);
    }

    void streamCarriesTheAccessToken()
    {
        // A shared backend checks the token on the stream's upgrade as on every request.
        MeetingRig rig;
        rig.registry.overrideWith<BackendToken>(backendTokenProvider, [](ServiceRegistry &) {
            return std::make_shared<BackendToken>(std::make_shared<MemorySecretStore>(), QStringLiteral("team-tok"));
        });
        RecordingRequest request;
        request.title = QStringLiteral("Sync");
        rig.startRecording(request);
        QCOMPARE(rig.recorder().state().page, QStringLiteral("live"));
        QStringList upgrades;
        for (const RecordedRequest &r : rig.backend.requests()) {
            // The query is cut off first, since the target ends in "?user_id=local" and endsWith
            // would never match the path. The comparison with a one-element list then proves that
            // there was exactly one upgrade.
            if (r.target.section(u'?', 0, 0).endsWith(u"/stream"))
                upgrades << QString::fromLatin1(r.header("authorization"));
        }
        QCOMPARE(upgrades, QStringList{QStringLiteral("Bearer team-tok")});
        runTask(rig.recorder().stopRecording());
    }

    void startFailures_data()
    {
        // The kind picks the step that fails. With 0 and 1 the meeting is not created, 4 fails at
        // the socket, and 2 and 3 fail at the capture, when the socket is already open and has to
        // be closed again. Only the beginning of the message is compared, because the text after
        // the colon in the last row depends on the system.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("socketOpened");
        QTest::newRow("create fails") << 0 << "ApiException(500, boom): Broken." << false;
        QTest::newRow("create answers a list") << 1 << "The backend did not send the new meeting." << false;
        QTest::newRow("capture refuses")
            << 2 << "Bad state: Audio capture did not start. Check the microphone or system audio device." << true;
        QTest::newRow("capture channel error") << 3 << "PlatformException(capture_error, No device)" << true;
        QTest::newRow("socket refused") << 4 << "The transcription connection could not be opened: " << false;
    }
    void startFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(bool, socketOpened);
        MeetingRig rig;
        const QString create = QStringLiteral("POST /api/v1/meetings?user_id=local");
        if (kind == 0)
            rig.routes.replies[create] = ScriptedReply::json(R"({"error":{"code":"boom","message":"Broken."}})", 500);
        if (kind == 1)
            rig.routes.replies[create] = ScriptedReply::json("[]");
        rig.capture->refuseStart = kind == 2;
        if (kind == 3)
            rig.capture->failures["start"] = QStringLiteral("No device");
        if (kind == 4) {
            // The backend answers, but nothing listens where the socket goes.
            const QString backendUrl = rig.backend.baseUrl();
            rig.registry.overrideWith<QuilloryApi>(apiClientProvider, [backendUrl](ServiceRegistry &) {
                return std::make_shared<ApiClient>(configFor(backendUrl));
            });
            const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(ScriptedBackend::closedPort());
            rig.registry.overrideWith<AppConfig>(appConfigProvider, [nowhere](ServiceRegistry &) {
                return std::make_shared<AppConfig>(configFor(nowhere));
            });
        }
        auto &recorder = rig.recorder();
        rig.startRecording();
        const auto &s = recorder.state();
        QVERIFY(s.message.startsWith(message));
        QVERIFY(!s.busy && !s.recording);
        QCOMPARE(s.page, QStringLiteral("setup"));
        QCOMPARE(rig.stream.sockets.size(), socketOpened ? 1 : 0);
        if (socketOpened) {
            // The server hears of the closed socket only through the event loop, hence the waiting
            // form. The capture must no longer be listened to either, or a later recording would
            // meet an old subscription.
            QTRY_COMPARE(rig.stream.disconnects, 1);
            QVERIFY(!rig.capture->listening());
        }
    }

    void readinessFailures_data()
    {
        // The greeting is what the scripted stream sends to a newly connected client. An empty one
        // leaves the recorder waiting until its time limit; a status other than "recording" does
        // not count as ready and ends with the same message.
        QTest::addColumn<QStringList>("greeting");
        QTest::addColumn<bool>("closeOnOpen");
        QTest::addColumn<QString>("message");
        QTest::newRow("no status in time")
            << QStringList{} << false << QString::fromLatin1(MeetingRecorder::notReadyMessage);
        QTest::newRow("a status that is not recording") << QStringList{R"({"type":"status","status":"draft"})"} << false
                                                        << QString::fromLatin1(MeetingRecorder::notReadyMessage);
        QTest::newRow("error event") << QStringList{R"({"type":"error","message":"Speech-to-text is not configured."})"}
                                     << false << "Speech-to-text is not configured.";
        QTest::newRow("error event without message")
            << QStringList{R"({"type":"error"})"} << false << "Recording failed.";
        QTest::newRow("connection closed") << QStringList{} << true << "The transcription connection closed.";
    }
    void readinessFailures()
    {
        QFETCH(QStringList, greeting);
        QFETCH(bool, closeOnOpen);
        QFETCH(QString, message);
        MeetingRig rig;
        rig.stream.greeting = greeting;
        rig.stream.closeOnOpen = closeOnOpen;
        auto &recorder = rig.recorder();
        rig.startRecording();
        const auto &s = recorder.state();
        QCOMPARE(s.message, message);
        QVERIFY(!s.recording && !s.busy);
        QCOMPARE(s.page, QStringLiteral("setup"));
        QCOMPARE(s.meeting->id, QStringLiteral("m1")); // the meeting stays on the backend
        QTRY_COMPARE(rig.stream.disconnects, 1);
        // The capture is neither listened to nor started before the backend has reported that it
        // is ready, so none of these failures opens the microphone.
        QVERIFY(rig.capture->calls.isEmpty());
        // The time-out names our backend's speech-to-text settings.
        if (greeting.isEmpty() && !closeOnOpen)
            QVERIFY(s.message.contains(QLatin1String("QUILLORY_STT_ENGINE")));
    }

    // ---- While recording ---------------------------------------------------------------

    void transcriptKeepsOneInterimLineLast()
    {
        MeetingRig rig;
        auto &recorder = rig.recorder();
        rig.startRecording();
        // Reads the lines anew on each call, which QTRY_COMPARE relies on while it waits. Interim
        // lines are marked with "~", so a single comparison checks text, order and interim state
        // together.
        const auto texts = [&recorder] {
            QStringList out;
            for (const TranscriptLine &l : recorder.state().lines)
                out << l.text + (l.interim ? QStringLiteral("~") : QString());
            return out;
        };
        // Two interim texts in a row leave one line: the second replaces the first instead of
        // being added below it.
        rig.stream.send(R"({"type":"transcript","text":"Hel","interim":true})");
        rig.stream.send(R"({"type":"transcript","text":"Hello the","interim":true})");
        QTRY_COMPARE(texts(), QStringList{"Hello the~"});
        rig.stream.send(R"({"type":"transcript","segment_id":"s1","text":"Hello there.","start_ms":0,"end_ms":900})");
        QTRY_COMPARE(texts(), QStringList{"Hello there."});
        // Here "Next" is interim after the final s1. The final s2 takes its place, and "Thi" then
        // becomes the new interim line at the end, which gives two final lines and one interim
        // line.
        rig.stream.send(R"({"type":"transcript","text":"Next","interim":true})");
        rig.stream.send(R"({"type":"transcript","segment_id":"s2","text":"Second."})");
        rig.stream.send(R"({"type":"transcript","text":"Thi","interim":true})");
        QTRY_COMPARE(texts(), (QStringList{"Hello there.", "Second.", "Thi~"}));
        QCOMPARE(recorder.state().lines[1].id, QStringLiteral("s2"));
    }

    // Events are handled in order, so a later one that shows proves the earlier ones done.
    void readsNotesAndStatusEvents()
    {
        MeetingRig rig;
        auto &recorder = rig.recorder();
        rig.startRecording();
        rig.stream.send(R"({"type":"notes","notes":{"summary":"So far","topics":["Budget"]}})");
        QTRY_COMPARE(recorder.state().notes.summary, QStringLiteral("So far"));
        // The event did not say whether the notes are provisional. Notes that arrive during a
        // recording count as such until told otherwise.
        QVERIFY(recorder.state().notes.provisional);

        // Wrong types, text that is not JSON, a list, an unknown type and a status event without a
        // status must each pass without effect. There is nothing to wait for when nothing happens,
        // so the transcript sent after them serves as the marker.
        for (const char *ignored : {R"({"type":"notes","notes":"not an object"})", "not json", "[1,2]",
                                    R"({"type":"unknown"})", R"({"type":"status"})"})
            rig.stream.send(ignored);
        rig.stream.send(R"({"type":"transcript","segment_id":"s1","text":"Later."})");
        QTRY_COMPARE(recorder.state().lines.size(), 1);
        QCOMPARE(recorder.state().notes.summary, QStringLiteral("So far"));
        QCOMPARE(recorder.state().status, QStringLiteral("recording")); // kept without "status"
        QVERIFY(recorder.state().recording);

        rig.stream.send(R"({"type":"status","status":"reconnecting"})");
        // Status texts from the backend are shown as they come, even while the recording itself
        // goes on.
        QTRY_COMPARE(recorder.state().status, QStringLiteral("reconnecting"));

        // Notes that failed keep the reason until notes come again.
        rig.stream.send(R"({"type":"notes_failed","message":"model down"})");
        QTRY_COMPARE(recorder.state().notesError, QStringLiteral("model down"));
        // A failure report sets only notesError; the last good notes stay visible. The next notes
        // event replaces them and clears the error.
        QCOMPARE(recorder.state().notes.summary, QStringLiteral("So far"));
        rig.stream.send(R"({"type":"notes","notes":{"summary":"Later on"}})");
        QTRY_COMPARE(recorder.state().notes.summary, QStringLiteral("Later on"));
        QCOMPARE(recorder.state().notesError, QString());
    }

    // The clock stands still while paused and goes on from the same value after resume.
    void pauseStandsTheClockStill()
    {
        MeetingRig rig;
        auto &recorder = rig.recorder();
        std::chrono::microseconds now{0};
        // Set before the recording starts, so that the start time is read from this clock as well.
        // Mixing two clocks would make the elapsed time meaningless.
        recorder.setClock([&now] { return now; });
        rig.startRecording();
        // Moves the clock, then asks for a refresh by hand, so no real time has to pass. The
        // recorder's own periodic refresh reads the same variable and gives the same value, so it
        // cannot disturb the result.
        const auto elapsedAt = [&](std::chrono::seconds at) {
            now = at;
            runTask(recorder.refreshClock());
            return std::chrono::duration_cast<std::chrono::milliseconds>(recorder.state().elapsed).count();
        };
        QCOMPARE(elapsedAt(5s), 5000);
        runTask(recorder.pauseRecording());
        QVERIFY(recorder.state().paused);
        QCOMPARE(recorder.state().status, QStringLiteral("paused"));
        QCOMPARE(elapsedAt(10s), 5000);
        QCOMPARE(elapsedAt(15s), 5000);
        runTask(recorder.resumeRecording());
        QCOMPARE(recorder.state().status, QStringLiteral("recording"));
        // The pause began at 5 s and ended at 15 s, where the clock stood when resume was called.
        // At 17 s that leaves 5 s before it and 2 s after it, 7000 ms in all; without taking the
        // pause out it would be 17000.
        QCOMPARE(elapsedAt(17s), 7000);
        QTRY_VERIFY(rig.stream.types().contains(QStringLiteral("resume")));
        // The anchored pattern drops keep-alives and other messages. What remains must be one
        // pause followed by one resume, so order and number are checked at once.
        QCOMPARE(rig.stream.types().filter(QRegularExpression("^(pause|resume)$")), (QStringList{"pause", "resume"}));
        QVERIFY(rig.capture->calls.contains(QStringLiteral("pause"))
                && rig.capture->calls.contains(QStringLiteral("resume")));

        // Resume needs a pause; a failing pause changes nothing and reaches the caller.
        runTask(recorder.resumeRecording());
        QCOMPARE(rig.capture->calls.count(QStringLiteral("resume")), 1);
        rig.capture->failures["pause"] = QStringLiteral("Device gone");
        // The capture is asked first, and its refusal must leave paused and the status untouched.
        // Otherwise the page would say "paused" while the microphone goes on.
        QCOMPARE(failureOf(recorder.pauseRecording()), QStringLiteral("PlatformException(capture_error, Device gone)"));
        QVERIFY(!recorder.state().paused);
        QCOMPARE(recorder.state().status, QStringLiteral("recording"));
    }

    // The connection ends under a running recording: transcription pauses, the capture, the
    // local copy and the recording state go on (so Stop is never lost), and Stop still saves
    // and opens the meeting.
    void connectionEndsDuringTheRecording_data()
    {
        QTest::addColumn<int>(
            "how"); // 0 the backend closes, 1 the connection drops, 2 error event, 3 same without message
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("message");
        QTest::newRow("closed") << 0 << true << QString::fromLatin1(MeetingRecorder::transcriptionPausedMessage);
        // Whatever ended the connection, the capture runs on and Stop stays.
        QTest::newRow("dropped") << 1 << true << QString::fromLatin1(MeetingRecorder::transcriptionPausedMessage);
        QTest::newRow("error event") << 2 << true << "The speech engine stopped.";
        QTest::newRow("error event without message") << 3 << true << "Recording failed.";
    }
    void connectionEndsDuringTheRecording()
    {
        QFETCH(int, how);
        QFETCH(bool, recording);
        QFETCH(QString, message);
        MeetingRig rig;
        auto &recorder = rig.recorder();
        RecordingRequest request;
        request.keepAudio = true;
        rig.startRecording(request);
        rig.capture->emitChunk(patternChunk(3200));
        QTRY_COMPARE(rig.stream.frames.size(), 1);
        // close() ends the connection with a WebSocket closing handshake, abort() cuts it without
        // one. The recorder must treat both as paused transcription and not as the end of the
        // recording.
        if (how == 0)
            rig.stream.current()->close();
        if (how == 1)
            rig.stream.current()->abort();
        if (how == 2)
            rig.stream.send(R"({"type":"error","message":"The speech engine stopped."})");
        // A null message counts as a missing one, so the general text is shown.
        if (how == 3)
            rig.stream.send(R"({"type":"error","message":null})");
        QTRY_COMPARE(recorder.state().message, message);
        QCOMPARE(recorder.state().recording, recording);
        QCOMPARE(recorder.state().page, QStringLiteral("live"));
        // The capture and the clock go on; so does the local copy.
        QVERIFY(!rig.capture->calls.contains(QStringLiteral("stop")));
        // A further level reading after the connection ended proves that the clock still runs. The
        // count is noted first because earlier readings would satisfy a plain contains().
        const qsizetype levels = rig.capture->calls.count(QStringLiteral("level"));
        QTRY_VERIFY(rig.capture->calls.count(QStringLiteral("level")) > levels);
        // There is no socket left to carry this chunk, but the local copy must still receive it.
        rig.capture->emitChunk(patternChunk(3200, 3200));

        runTask(recorder.stopRecording());
        const auto &s = recorder.state();
        QCOMPARE(s.page, QStringLiteral("workspace"));
        QVERIFY(!s.recording);
        const QString path = localWavPath(QStringLiteral("m1"));
        QCOMPARE(s.message, QStringLiteral("Local audio saved to ") + path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // 44 bytes of WAV header and the two chunks of 3200 bytes, one from before the connection
        // ended and one from after it.
        QCOMPARE(file.size(), 44 + 6400);
    }

    // ---- Stopping --------------------------------------------------------------------

    // A backend that never finishes: the stop waits for "complete" for a bounded time, asks
    // for the status eight times, then opens the meeting anyway.
    void stopWaitsBoundedThenPollsEightTimes()
    {
        MeetingRig rig;
        // Neither way of learning about the end works here: "complete" never comes, and
        // "processing" is not a final status. The stop has to give up by its own limits, first the
        // time limit and then the number of polls.
        rig.stream.completeOnStop = false;
        rig.routes.meetingStatus = QStringLiteral("processing");
        auto &recorder = rig.recorder();
        rig.startRecording();
        rig.backend.clearRequests();
        runTask(recorder.stopRecording());
        const QString meeting = QStringLiteral("/api/v1/meetings/m1?user_id=local");
        QCOMPARE(rig.targets("GET").count(meeting), 8 + 1); // eight polls, then the open
        QCOMPARE(recorder.state().page, QStringLiteral("workspace"));
        QCOMPARE(recorder.state().status, QStringLiteral("processing"));
        QTRY_COMPARE(rig.stream.disconnects, 1);

        // Polling ends at the first final status.
        MeetingRig second;
        second.stream.completeOnStop = false;
        int polls = 0;
        // Counts the reads of the meeting and changes the status before passing the request on to
        // the usual routes. The first two polls see "processing" and the third sees "failed",
        // which ends the polling.
        second.backend.setHandler([&second, &polls](const RecordedRequest &r) {
            if (r.method == "GET" && r.target == u"/api/v1/meetings/m1?user_id=local")
                second.routes.meetingStatus = ++polls >= 3 ? QStringLiteral("failed") : QStringLiteral("processing");
            return second.routes(r);
        });
        second.startRecording();
        runTask(second.recorder().stopRecording());
        // Three polls and the read done by opening the meeting. A "failed" status is final just
        // like "completed", so no further poll may follow.
        QCOMPARE(polls, 3 + 1);
        QCOMPARE(second.recorder().state().status, QStringLiteral("failed"));
    }

    void secondStopDoesNothing()
    {
        MeetingRig rig;
        auto &recorder = rig.recorder();
        rig.startRecording();
        // Keeps the first stop suspended inside the capture call, so the second one arrives while
        // it is still at work. The third comes after everything is over; neither may stop the
        // capture or tell the backend again.
        rig.capture->held << QStringLiteral("stop");
        auto first = launch(this, recorder.stopRecording());
        QTRY_VERIFY(rig.capture->calls.contains(QStringLiteral("stop")));
        runTask(recorder.stopRecording());
        rig.capture->release(QStringLiteral("stop"));
        QTRY_VERIFY(first->finished);
        runTask(recorder.stopRecording());
        QCOMPARE(rig.capture->calls.count(QStringLiteral("stop")), 1);
        QCOMPARE(rig.stream.types().count(QStringLiteral("stop")), 1);
        QCOMPARE(recorder.state().page, QStringLiteral("workspace"));
    }

    // The capture cannot be stopped and the subscription cannot be cancelled: the recording
    // still ends, idle, and the meeting opens.
    void stopEndsIdleWhenTheCaptureFails()
    {
        MeetingRig rig;
        auto &recorder = rig.recorder();
        rig.startRecording();
        // Two failures in a row: stopping the device fails, and so does cancelling the
        // subscription. Each step must be tried regardless of the one before, since a stop that
        // gave up halfway would leave the recording running with no way to end it.
        rig.capture->failures["stop"] = QStringLiteral("Device hangs");
        rig.capture->cancelThrows = true;
        runTask(recorder.stopRecording());
        const auto &s = recorder.state();
        QVERIFY(!s.recording && !s.busy && !s.paused);
        QCOMPARE(s.page, QStringLiteral("workspace"));
        QVERIFY(rig.stream.types().contains(QStringLiteral("stop")));
        QVERIFY(rig.capture->calls.contains(QStringLiteral("cancel")));
        // Nothing more reaches the socket.
        rig.capture->emitChunk(patternChunk(100));
        QTest::qWait(50);
        QVERIFY(rig.stream.frames.isEmpty());
    }

    void localCopyWhenAsked_data()
    {
        QTest::addColumn<bool>("keepAudio");
        QTest::addColumn<int>("chunks");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("kept") << true << 3 << "m1"
                              << "m1.wav";
        // Asking for a copy is not enough: without a single chunk no file is written and no
        // message names one.
        QTest::newRow("kept, nothing recorded") << true << 0 << "m1"
                                                << "";
        QTest::newRow("not asked for") << false << 3 << "m1"
                                       << "";
        // The identifier comes from the backend and ends up in a file name, so it must not lead
        // out of the folder. The two dots and the slash each become an underscore, which turns
        // "../x" into "___x.wav".
        QTest::newRow("id with a parent step") << true << 1 << "../x"
                                               << "___x.wav";
        QTest::newRow("id with a separator") << true << 1 << "a/b"
                                             << "a_b.wav";
    }
    void localCopyWhenAsked()
    {
        QFETCH(bool, keepAudio);
        QFETCH(int, chunks);
        QFETCH(QString, id);
        QFETCH(QString, fileName);
        MeetingRig rig;
        rig.routes.replies["POST /api/v1/meetings?user_id=local"] =
            ScriptedReply::json(QJsonDocument(QJsonObject{{"id", id}}).toJson());
        auto &recorder = rig.recorder();
        RecordingRequest request;
        request.keepAudio = keepAudio;
        rig.startRecording(request);
        QByteArray sent;
        for (int i = 0; i < chunks; ++i) {
            // The sizes differ from chunk to chunk, and the offset continues the pattern. With
            // three chunks they are 12000, 12010 and 12020 bytes, 36030 in total, so a missing or
            // repeated chunk changes both the length and the content.
            const PcmChunk chunk = patternChunk(12000 + i * 10, sent.size());
            sent.append(reinterpret_cast<const char *>(chunk.data()), qsizetype(chunk.size()));
            rig.capture->emitChunk(chunk);
        }
        runTask(recorder.stopRecording());

        const QString folder = rig.home.path() + QStringLiteral("/Documents/Quillory/meetings");
        // The list is also empty when the folder does not exist, so this covers a recorder that
        // creates the folder only when it has something to write.
        const QStringList files = QDir(folder).entryList(QDir::Files);
        if (fileName.isEmpty()) {
            QVERIFY(files.isEmpty());
            QCOMPARE(recorder.state().message, QString());
            return;
        }
        QCOMPARE(files, QStringList{fileName});
        const QString path = folder + u'/' + fileName;
        QCOMPARE(recorder.state().message, QStringLiteral("Local audio saved to ") + path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pcm16Wav(sent));
        // The file is read a second time by a separate reader, because a mistake in pcm16Wav could
        // otherwise appear on both sides of the comparison above. The last number counts 16-bit
        // samples: 36030 bytes make 18015.
        QCOMPARE(readWavIndependently(path).section(u'\n', 0, 0), QStringLiteral("1 2 16000 %1").arg(sent.size() / 2));
    }

    // ---- Disposal ----------------------------------------------------------------------

    // Disposed (or destroyed) while an operation waits: once the wait ends, the operation
    // stops without touching the state, the capture, the socket or the backend.
    void disposalDuringEveryWait_data()
    {
        QTest::addColumn<QString>("wait");
        QTest::addColumn<bool>("destroy");
        // Each name stands for one point at which an operation is suspended, and each gets two
        // rows, disposed and destroyed. A new name needs a branch below that starts the operation;
        // without one, running stays null.
        for (const char *wait : {"create", "connect", "ready", "capture start", "capture stop", "session end", "status",
                                 "open", "list", "level", "generate", "pause"}) {
            QTest::addRow("%s, disposed", wait) << QString::fromLatin1(wait) << false;
            QTest::addRow("%s, destroyed", wait) << QString::fromLatin1(wait) << true;
        }
    }
    void disposalDuringEveryWait()
    {
        QFETCH(QString, wait);
        QFETCH(bool, destroy);
        MeetingRig rig;
        SilentServer silent;
        // Used for the waits on an HTTP answer: the request arrives and is recorded, but the reply
        // is held back. Such a wait ends only when the client is closed.
        const ScriptedReply hold{200, {}, "application/json", {}, true};
        // The backend client always speaks to the backend (the connect case moves only the
        // socket elsewhere), and closing it ends whatever it still waits for.
        const QString backendUrl = rig.backend.baseUrl();
        rig.registry.overrideWith<QuilloryApi>(
            apiClientProvider,
            [backendUrl](ServiceRegistry &) { return std::make_shared<ApiClient>(configFor(backendUrl)); },
            [](QuilloryApi &api) { api.close(); });
        auto &recorder = rig.recorder();
        // A second owner, so the recorder cannot vanish while the operation is being set up. It
        // has to be released before the registry lets go, or the destroyed rows would find the
        // recorder still alive.
        auto keep = rig.registry.readShared(meetingRecorderProvider);
        // These waits exist only inside a running recording, so the rig brings one up to its
        // normal state first. Opening and generating need an open meeting instead, and the
        // remaining cases start from a fresh recorder.
        const bool whileRecording = wait == u"capture stop" || wait == u"session end" || wait == u"status"
            || wait == u"level" || wait == u"pause";
        if (whileRecording)
            rig.startRecording();
        if (wait == u"open" || wait == u"generate")
            runTask(recorder.openMeeting(QStringLiteral("m1")));

        RecordingRequest request;
        // The operations below call the recorder directly, so consent must be set here. Without it
        // startRecording would return at once and there would be no wait to dispose in.
        request.consent = true;
        std::shared_ptr<Running> running;
        if (wait == u"create") {
            rig.routes.replies["POST /api/v1/meetings?user_id=local"] = hold;
            running = launch(this, recorder.startRecording(request));
            // Each branch waits for a sign that the operation has reached its wait: a recorded
            // request, an open connection or a capture call. Disposing earlier would test another
            // moment than the row's name says.
            QTRY_COMPARE(rig.targets("POST").size(), 1);
        } else if (wait == u"connect") {
            const QString url = silent.url();
            rig.registry.overrideWith<AppConfig>(
                appConfigProvider, [url](ServiceRegistry &) { return std::make_shared<AppConfig>(configFor(url)); });
            running = launch(this, recorder.startRecording(request));
            QTRY_VERIFY(silent.hasPendingConnections());
        } else if (wait == u"ready") {
            // Without a greeting the backend never reports that it is ready. The limit is raised
            // to five minutes so that the recorder's own time-out cannot end the wait before the
            // disposal does.
            rig.stream.greeting.clear();
            recorder.setTiming([] {
                auto t = shortTiming();
                t.readyLimit = std::chrono::minutes(5);
                return t;
            }());
            running = launch(this, recorder.startRecording(request));
            QTRY_COMPARE(rig.stream.sockets.size(), 1);
        } else if (wait == u"capture start") {
            rig.capture->held << QStringLiteral("start");
            running = launch(this, recorder.startRecording(request));
            // The two calls are "listen" and "start". The second one is held, so the operation
            // stands between asking for the capture and learning that it runs.
            QTRY_VERIFY(rig.capture->calls.size() == 2);
        } else if (wait == u"capture stop") {
            rig.capture->held << QStringLiteral("stop");
            running = launch(this, recorder.stopRecording());
            QTRY_VERIFY(rig.capture->calls.contains(QStringLiteral("stop")));
        } else if (wait == u"session end") {
            // The backend never answers the stop, and the longer limit keeps the recorder waiting
            // for it. With the short limit it would move on to polling, which is the "status"
            // case.
            rig.stream.completeOnStop = false;
            recorder.setTiming([] {
                auto t = shortTiming();
                t.doneLimit = std::chrono::minutes(5);
                return t;
            }());
            running = launch(this, recorder.stopRecording());
            QTRY_VERIFY(rig.stream.types().contains(QStringLiteral("stop")));
        } else if (wait == u"status") {
            // The stream still reports completion here, so the stop gets as far as reading the
            // meeting's status, and that first read is the one held back.
            rig.routes.replies["GET /api/v1/meetings/m1?user_id=local"] = hold;
            rig.backend.clearRequests();
            running = launch(this, recorder.stopRecording());
            QTRY_COMPARE(rig.targets("GET").size(), 1);
        } else if (wait == u"open") {
            rig.routes.replies["GET /api/v1/meetings/m1/transcript?user_id=local"] = hold;
            rig.backend.clearRequests();
            running = launch(this, recorder.openMeeting(QStringLiteral("m1")));
            // Two requests: the meeting itself, which is answered, and the transcript, which is
            // held. The disposal thus falls between the reads, with part of the answer already in
            // hand.
            QTRY_COMPARE(rig.targets("GET").size(), 2);
        } else if (wait == u"list") {
            rig.routes.replies["GET /api/v1/meetings?user_id=local"] = hold;
            running = launch(this, recorder.refreshMeetings());
            QTRY_COMPARE(rig.targets("GET").size(), 1);
        } else if (wait == u"level") {
            rig.capture->held << QStringLiteral("level");
            running = launch(this, recorder.refreshClock());
            QTRY_VERIFY(rig.capture->calls.contains(QStringLiteral("level")));
        } else if (wait == u"generate") {
            rig.routes.replies["POST /api/v1/meetings/m1/generate?user_id=local"] = hold;
            running = launch(this, recorder.generate(QStringLiteral("meeting_notes")));
            QTRY_COMPARE(rig.targets("POST").size(), 1);
        } else if (wait == u"pause") {
            rig.capture->held << QStringLiteral("pause");
            running = launch(this, recorder.pauseRecording());
            QTRY_VERIFY(rig.capture->calls.contains(QStringLiteral("pause")));
        }
        // Makes sure the row tests what it claims. If the operation had already ended, every check
        // after the disposal would hold for no reason.
        QVERIFY(!running->finished);

        // Shutdown as the registry does it: the recorder first, then everything else.
        const MeetingRecorderState atDispose = recorder.state();
        QPointer<MeetingRecorder> watched = &recorder;
        QSignalSpy changes(&recorder, &StateNotifier::changed);
        keep.reset();
        if (destroy) {
            rig.registry.invalidate(meetingRecorderProvider);
            // The watching pointer turns null only when the object is really deleted, so this
            // fails if the suspended operation or anyone else still owns the recorder.
            QVERIFY(!watched);
        } else {
            // The registry keeps its own share in this branch, so the reference stays valid after
            // keep has been released and the state can be inspected later.
            recorder.dispose();
            QVERIFY(recorder.isDisposed());
        }
        // Taken after the disposal and not before, because disposing may itself make calls such as
        // cancelling the subscription. From here on nothing more may be added.
        const QStringList callsAtDispose = rig.capture->calls;
        const int requestsAtDispose = int(rig.backend.requests().size());
        const QList<QByteArray> framesAtDispose = rig.stream.frames;

        // End the wait: the backend client closes, the held capture call answers, the
        // socket goes.
        rig.registry.invalidate(apiClientProvider);
        for (const char *method : {"start", "stop", "level", "pause"})
            rig.capture->release(QString::fromLatin1(method));
        // The operation must come to an end after its wait is over, not hang in a coroutine that
        // nobody resumes. Whether it ended with an exception does not matter here.
        QTRY_VERIFY(running->finished);
        // Gives late timers and queued events time to show up before the counts are compared.
        QTest::qWait(100);

        QCOMPARE(rig.capture->calls, callsAtDispose);
        QCOMPARE(int(rig.backend.requests().size()), requestsAtDispose);
        QCOMPARE(rig.stream.frames, framesAtDispose);
        QVERIFY(!rig.capture->listening());
        // Only a disposed recorder may still be read. In the destroyed rows the reference no
        // longer points to an object, so these checks must stay inside the condition.
        if (!destroy) {
            QCOMPARE(changes.size(), 0);
            QVERIFY(recorder.state() == atDispose);
        }
        // No socket stays open.
        for (QWebSocket *socket : rig.stream.sockets)
            QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    }
};

// Runs the tests with a core application, which provides the event loop that sockets and timers
// need without requiring a display. The generated file is included below because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(MeetingRecorderTests)
#include "meeting_recorder_tests.moc"
