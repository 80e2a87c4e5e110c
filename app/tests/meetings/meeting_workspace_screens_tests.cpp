// The meeting notetaker's panel on screen, driven by object name over the real recorder, a
// scripted backend (HTTP and the live stream on loopback) and a scripted audio capture: the
// setup form with its devices and the saved meetings, the live page while recording, and the
// workspace of a saved meeting with its edits, outputs, copy and export.

#include "meeting_rig.h"

#include "features/meeting_notetaker/screens/meeting_workspace_view_model.h"
#include "features/office_tools/desktop_files.h"
#include "office/scripted_desktop_files.h"

#include "support/screen_fixture.h"

#include <QFile>
#include <QUrlQuery>

using namespace quillory;
using namespace quillory::testing;

namespace {

// A capture with one microphone and two speakers.
class DeviceCapture : public ScriptedCapture {
public:
    // The third value is the kind. One "input" and two "output" entries cover both ways the form
    // shows devices: a single device as a text summary, several as a drop-down. The setup test
    // expects mic-1 and spk-1 to be selected before anyone chooses, so the order of the two
    // speakers matters.
    QList<AudioDevice> devices{
        {QStringLiteral("mic-1"), QStringLiteral("Desk microphone"), QStringLiteral("input")},
        {QStringLiteral("spk-1"), QStringLiteral("Speakers"), QStringLiteral("output")},
        {QStringLiteral("spk-2"), QStringLiteral("Headset"), QStringLiteral("output")},
    };
    // Notes the call in the inherited call log and answers at once with the member list, so a test
    // can change `devices` before the panel asks.
    QCoro::Task<QList<AudioDevice>> listDevices() override
    {
        calls << QStringLiteral("listDevices");
        co_return devices;
    }
};

// Qt builds a JSON document from an array or an object, not from a bare value, hence the two
// branches. A value that is neither comes out as an empty object.
QByteArray compact(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Key of the list reply in `routes.replies`: the method, a space, then the full target with its
// query. A search adds "&q=..." and so has a different target, which is why the handler in
// MeetingScreen answers searches itself.
const QString listTarget = QStringLiteral("GET /api/v1/meetings?user_id=local");

// The panel over the scripted services, in a window tall enough to show a whole page.
struct MeetingScreen {
    // The members, the fixture `f` included, are already built when this body runs, but the panel
    // is not loaded until load(). The home folder, the handler and the service overrides are
    // therefore in place before the panel's first request.
    MeetingScreen()
    {
        // The local audio copies go to the documents folder of a home of the test's own.
        useHomeFolder(home.path());
        // The lambda keeps `this` and reads `routes` on every request, so replies a test inserts
        // later take effect at once. It also ties the handler to this object's address: a
        // MeetingScreen is built in place and not copied.
        f.backend.setHandler([this](const RecordedRequest &r) {
            // A search answers with the saved meetings whose title holds the text.
            const QUrlQuery query(QUrl(r.target).query());
            if (r.method == "GET" && query.hasQueryItem(QStringLiteral("q"))) {
                // FullyDecoded resolves percent codes but leaves a plus sign alone, while the
                // panel sends spaces as plus signs. "q=Budget+review" becomes "Budget review"
                // here; without the replacement no title would match.
                const QString text = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).replace(u'+', u' ');
                QJsonArray found;
                // The search filters whatever the plain list reply holds at that moment, so both
                // answers come from one set of meetings. With no list reply the body is empty, and
                // the result is an empty array.
                for (const QJsonValue &m : QJsonDocument::fromJson(routes.replies.value(listTarget).body).array()) {
                    // Case is ignored, and an empty search text is contained in every title.
                    // "Budget review" leaves m2 alone, "zz" leaves nothing.
                    if (m.toObject().value("title").toString().contains(text, Qt::CaseInsensitive))
                        found.append(m);
                }
                return ScriptedReply::json(compact(found));
            }
            return routes(r);
        });
        // Has to come before load(), which reads the recorder from this same registry. The test
        // keeps its own pointer to the capture it hands over, so it can inspect calls and change
        // the level later.
        useTestServices(f.app->registry(), f.backend.baseUrl(), capture);
        // Files "saved" through the scripted dialog land in this temporary folder, where the
        // export test looks for them.
        files->saveFolder = folder.path();
        f.app->registry().overrideWithValue<DesktopFiles>(desktopFilesProvider, files);
        // Two meetings with different statuses and line counts. load() waits for exactly this
        // number, so a change here needs a change there.
        routes.replies.insert(
            listTarget,
            ScriptedReply::json(compact(QJsonArray{
                QJsonObject{{"id", "m1"}, {"title", "Weekly sync"}, {"status", "completed"}, {"segment_count", 2}},
                QJsonObject{{"id", "m2"}, {"title", "Budget review"}, {"status", "failed"}, {"segment_count", 0}},
            })));
    }

    // Loads the panel and waits until it shows the saved meetings.
    void load()
    {
        // A failing QVERIFY in here records the failure and returns from load(), not from the test
        // function that called it.
        root = f.load(QStringLiteral("MeetingWorkspace"));
        QVERIFY(root);
        auto &recorder = f.app->registry().read(meetingRecorderProvider);
        // Shortened timings go in before any test can start a recording, so clock ticks and waits
        // come quickly enough for the polling checks.
        recorder.setTiming(shortTiming());
        // The view model is found by its type below the root item, so the tests reach the same
        // instance the screen is bound to.
        vm = root->findChild<MeetingWorkspaceViewModel *>();
        QVERIFY(vm);
        // The list arrives over loopback after the panel has loaded, so this polls. After load() a
        // test can rely on both saved meetings being present.
        QTRY_COMPARE(vm->savedMeetings()->count(), 2);
    }

    MeetingRecorder &recorder() { return f.app->registry().read(meetingRecorderProvider); }
    // Reads the `text` property by object name. A missing item gives "(not shown)" instead of a
    // crash, so a failed comparison tells absence from wrong text. Visibility is not checked here;
    // shown() does that.
    QString text(const QString &name)
    {
        QQuickItem *item = f.find(name);
        return item ? item->property("text").toString() : QStringLiteral("(not shown)");
    }
    bool shown(const QString &name)
    {
        QQuickItem *item = f.find(name);
        // isVisible() is the effective visibility: an item inside a hidden parent counts as not
        // shown. It says nothing about whether the item is scrolled into view.
        return item && item->isVisible();
    }
    // Lists the targets for one method in the order recorded, query included and repeats kept.
    // Because the backend goes on collecting, a test calls clearRequests() first when it needs to
    // know that a request is new.
    QStringList targets(const QByteArray &method) const
    {
        QStringList out;
        for (const RecordedRequest &r : f.backend.requests()) {
            if (r.method == method)
                out << r.target;
        }
        return out;
    }
    // Runs through the whole record without stopping at the first hit, so the latest matching
    // request wins. With no match the result is an empty object, which lets QTRY_COMPARE poll it
    // until the request arrives.
    QJsonObject lastBody(const QByteArray &method, const QString &target) const
    {
        QJsonObject body;
        for (const RecordedRequest &r : f.backend.requests()) {
            if (r.method == method && r.target == target)
                body = QJsonDocument::fromJson(r.body).object();
        }
        return body;
    }

    // Opens meeting m1 with two lines, saved draft notes and two versions of its minutes.
    void openSavedMeeting()
    {
        // All three replies are set before the click that opens the meeting. The second line has
        // no speaker and starts at 75500 ms, which the copy test later expects as "01:15" with an
        // empty name.
        routes.replies.insert(
            QStringLiteral("GET /api/v1/meetings/m1/transcript?user_id=local"),
            ScriptedReply::json(compact(QJsonArray{
                QJsonObject{{"id", "s1"}, {"text", "We ship on Friday."}, {"speaker_label", "Ana"}, {"start_ms", 0}},
                QJsonObject{{"id", "s2"}, {"text", "QA signs off first."}, {"speaker_label", ""}, {"start_ms", 75500}},
            })));
        // The saved notes carry no `provisional` key, yet the edit test expects them to be shown
        // as a draft. Ben as the owner of the action gives the "· Ben" ending of its line.
        routes.replies.insert(
            QStringLiteral("GET /api/v1/meetings/m1/notes?user_id=local"),
            ScriptedReply::json(compact(QJsonArray{QJsonObject{
                {"id", "n1"},
                {"content",
                 QJsonObject{{"summary", "Release plan agreed."},
                             {"topics", QJsonArray{"Release"}},
                             {"decisions", QJsonArray{QJsonObject{{"text", "Ship Friday"}}}},
                             {"actions", QJsonArray{QJsonObject{{"text", "Book QA"}, {"owner", "Ben"}}}}}},
            }})));
        // Both outputs belong to the same generator, so the Minutes tab has to pick one by
        // version. Version 2 is also the stale one, which lets a single output cover both checks.
        routes.replies.insert(
            QStringLiteral("GET /api/v1/meetings/m1/outputs?user_id=local"),
            ScriptedReply::json(compact(QJsonArray{
                QJsonObject{{"id", "o1"}, {"app_id", "meeting_notes"}, {"content", "Minutes one"}, {"version", 1}},
                QJsonObject{{"id", "o2"},
                            {"app_id", "meeting_notes"},
                            {"content", "Minutes two"},
                            {"version", 2},
                            {"stale", true}},
            })));
        f.click(f.require(QStringLiteral("meeting-saved-m1")));
        // The page can change before the transcript is there, so the wait for the first line
        // follows. After this method the meeting's lines can be clicked and edited.
        QTRY_COMPARE(vm->page(), QStringLiteral("workspace"));
        QTRY_VERIFY(shown(QStringLiteral("meeting-text-s1")));
    }

    // Declared first, so the folder exists before the fixture is built and is removed only after
    // the fixture is gone.
    QTemporaryDir home;
    ScreenFixture f{QSize(400, 1100)};
    MeetingRoutes routes;
    // Built on the fixture's backend, so it has to be declared after `f`: members are initialised
    // in the order of declaration.
    ScriptedStream stream{f.backend};
    std::shared_ptr<DeviceCapture> capture = std::make_shared<DeviceCapture>();
    std::shared_ptr<ScriptedDesktopFiles> files = std::make_shared<ScriptedDesktopFiles>();
    QTemporaryDir folder;
    // Both pointers are null until load() sets them. They point into the loaded panel and own
    // nothing.
    QQuickItem *root = nullptr;
    MeetingWorkspaceViewModel *vm = nullptr;
};

} // namespace

// Every screen test builds its own MeetingScreen, so no requests, saved files or form values pass
// from one test to the next. Results that arrive through the event loop are polled with QTRY
// macros; plain QCOMPARE is for what must already hold. The last tests call static rules of the
// view model and need no screen.
class MeetingWorkspaceScreensTests : public QObject {
    Q_OBJECT

private slots:
    void setupPageShowsTheFormDevicesAndSavedMeetings()
    {
        MeetingScreen s;
        s.load();
        QCOMPARE(s.text(QStringLiteral("overlay-title")), QStringLiteral("Meeting Notetaker"));
        QVERIFY(s.shown(QStringLiteral("meeting-start")));
        QVERIFY(!s.shown(QStringLiteral("meeting-record-again")));
        QCOMPARE(s.text(QStringLiteral("meeting-title")), QStringLiteral("Team meeting"));

        // The devices: the one microphone by name, the two speakers in a drop-down.
        QTRY_COMPARE(s.text(QStringLiteral("meeting-mic-device-summary")), QStringLiteral("Mic · Desk microphone"));
        QVERIFY(s.shown(QStringLiteral("meeting-system-device")));
        // Nothing has been chosen yet, so these are the defaults: the single microphone and the
        // first of the two speakers.
        QCOMPARE(s.vm->microphoneId(), QStringLiteral("mic-1"));
        QCOMPARE(s.vm->systemId(), QStringLiteral("spk-1"));
        // The choice is made by the visible label, while the view model must end up with the
        // device's id: "Headset" becomes spk-2.
        s.f.choose(s.f.require(QStringLiteral("meeting-system-device")), QStringLiteral("Headset"));
        QTRY_COMPARE(s.vm->systemId(), QStringLiteral("spk-2"));
        // A source hides the other source's device.
        s.f.click(s.f.require(QStringLiteral("meeting-source-system")));
        QTRY_VERIFY(!s.shown(QStringLiteral("meeting-mic-device-summary")));
        QVERIFY(s.shown(QStringLiteral("meeting-system-device")));
        s.f.click(s.f.require(QStringLiteral("meeting-source-microphone")));
        QTRY_VERIFY(!s.shown(QStringLiteral("meeting-system-device")));
        QVERIFY(s.shown(QStringLiteral("meeting-mic-device-summary")));

        // The details.
        QVERIFY(!s.shown(QStringLiteral("meeting-participants")));
        QCOMPARE(s.text(QStringLiteral("meeting-details-toggle")), QStringLiteral("Add people, agenda, time"));
        s.f.click(s.f.require(QStringLiteral("meeting-details-toggle")));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-participants")));
        QCOMPARE(s.text(QStringLiteral("meeting-details-toggle")), QStringLiteral("Hide details"));
        QVERIFY(s.shown(QStringLiteral("meeting-agenda")) && s.shown(QStringLiteral("meeting-time")));

        // The saved meetings: title and "status · N lines"; a search lists again; a search
        // that finds nothing hides the whole group.
        QCOMPARE(s.vm->savedMeetings()->get(1).value("detail").toString(), QStringLiteral("failed · 0 lines"));
        s.f.type(s.f.require(QStringLiteral("meeting-search")), QStringLiteral("Budget review"));
        QTRY_COMPARE(s.vm->savedMeetings()->count(), 1);
        // The search has to reach the backend, not just filter the rows already loaded. The space
        // in the text travels as a plus sign.
        QTRY_VERIFY(s.targets("GET").contains(QStringLiteral("/api/v1/meetings?user_id=local&q=Budget+review")));
        // No match: the search box stays, so the search can be changed back, and says so.
        s.f.type(s.f.require(QStringLiteral("meeting-search")), QStringLiteral("zz"));
        QTRY_COMPARE(s.vm->savedMeetings()->count(), 0);
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-search-empty")));
        QCOMPARE(s.text(QStringLiteral("meeting-search-empty")), QStringLiteral("No meeting matches"));
        QVERIFY(s.shown(QStringLiteral("meeting-search")));

        // Delete takes the meeting off the list and offers Undo for a few seconds: undone,
        // nothing is deleted; left alone, the meeting is deleted and the list read again.
        s.recorder().showSetup();
        // The search still holds text that matches nothing. Clearing it brings m2 back, so there
        // is a row to delete.
        s.vm->setSearch(QString());
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-delete-m2")));
        // Drops the requests made so far, so that the list request looked for at the end cannot be
        // the one from load().
        s.f.backend.clearRequests();
        s.f.click(s.f.require(QStringLiteral("meeting-delete-m2")));
        QTRY_VERIFY(!s.shown(QStringLiteral("meeting-delete-m2")));
        QVERIFY(s.shown(QStringLiteral("meeting-undo-delete")));
        QVERIFY(s.text(QStringLiteral("meeting-deleted")).endsWith(QStringLiteral(" deleted.")));
        s.f.click(s.f.require(QStringLiteral("meeting-undo-delete")));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-delete-m2")));
        QVERIFY(!s.shown(QStringLiteral("meeting-undo-delete")));
        // This second deletion is left to run out, after the first was undone.
        s.f.click(s.f.require(QStringLiteral("meeting-delete-m2")));
        // A fixed wait, because the absence of a request cannot be polled for. Half a second later
        // the meeting is off the list, but neither the undone deletion nor the pending one has
        // been sent.
        QTest::qWait(500);
        QVERIFY(s.targets("DELETE").isEmpty());
        // Compares the whole list, so exactly one DELETE may appear: a second would mean that the
        // undone deletion still ran. The timeout is the undo time plus three seconds for the
        // request itself.
        QTRY_COMPARE_WITH_TIMEOUT(s.targets("DELETE"), QStringList{QStringLiteral("/api/v1/meetings/m2?user_id=local")},
                                  MeetingWorkspaceViewModel::undoDeleteMs + 3000);
        QTRY_VERIFY(s.targets("GET").contains(QStringLiteral("/api/v1/meetings?user_id=local")));
    }

    void startNeedsConsentAndShowsTheLivePage()
    {
        MeetingScreen s;
        s.load();
        // Without consent nothing starts.
        s.f.click(s.f.require(QStringLiteral("meeting-consent")));
        // The consent box starts ticked, so one click clears it. That is also why other tests can
        // start a recording without touching it.
        QTRY_VERIFY(!s.vm->consent());
        s.f.click(s.f.require(QStringLiteral("meeting-start")));
        QTRY_COMPARE(s.text(QStringLiteral("meeting-message")), QString::fromLatin1(MeetingRecorder::consentMessage));
        // The refusal comes from the panel's side: no meeting is created on the backend when
        // consent is missing.
        QVERIFY(s.targets("POST").isEmpty());

        // With consent: busy until the backend transcribes, then the live page.
        s.stream.greeting.clear();
        // The second click ticks the box again. With the greeting cleared, the stream does not
        // report a recording by itself, which holds the panel in its busy state until the test
        // sends the status below.
        s.f.click(s.f.require(QStringLiteral("meeting-consent")));
        s.f.click(s.f.require(QStringLiteral("meeting-source-system")));
        s.f.click(s.f.require(QStringLiteral("meeting-language-en")));
        s.f.click(s.f.require(QStringLiteral("meeting-start")));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-busy")));
        QVERIFY(!s.shown(QStringLiteral("meeting-start")));
        QTRY_COMPARE(s.targets("POST").size(), 1);
        // The body shows the form as sent: the title the field started with, the source and
        // language just clicked, and `keep_audio`, which is on without anyone setting it.
        const QJsonObject created = s.lastBody("POST", QStringLiteral("/api/v1/meetings?user_id=local"));
        QCOMPARE(created.value("title").toString(), QStringLiteral("Team meeting"));
        QCOMPARE(created.value("audio_source").toString(), QStringLiteral("system"));
        QCOMPARE(created.value("language").toString(), QStringLiteral("en"));
        QCOMPARE(created.value("keep_audio").toBool(), true);
        // Wait for the panel to connect before sending; the status message needs a socket to
        // travel on.
        QTRY_COMPARE(s.stream.sockets.size(), 1);
        s.stream.send(R"({"type":"status","status":"recording"})");
        QTRY_COMPARE(s.vm->page(), QStringLiteral("live"));
        // Both device ids are handed to the capture even though only system audio is recorded. The
        // source in front is what tells them apart.
        QVERIFY(s.capture->calls.contains(QStringLiteral("start system mic-1 spk-1")));
        QVERIFY(!s.shown(QStringLiteral("meeting-busy")) && !s.shown(QStringLiteral("meeting-start")));
        QCOMPARE(s.text(QStringLiteral("meeting-message")), QString::fromLatin1(MeetingRecorder::recordingMessage));
        QVERIFY(s.shown(QStringLiteral("meeting-live-chip")) && s.shown(QStringLiteral("meeting-minimise")));
        QVERIFY(s.shown(QStringLiteral("meeting-live-waiting")));
        QVERIFY(s.shown(QStringLiteral("meeting-notes-empty")));
        QCOMPARE(s.text(QStringLiteral("meeting-notes-empty")),
                 QStringLiteral("Notes appear here as the meeting goes on."));
        // The clock's ticks bring the input level.
        QTRY_COMPARE(s.text(QStringLiteral("meeting-level")), QStringLiteral("Input 42%"));
        // Only the start is compared because the clock is running: "00:0" leaves the last digit
        // open and accepts the first ten seconds.
        QVERIFY(s.text(QStringLiteral("meeting-clock")).startsWith(QStringLiteral("Recording 00:0")));
        // The fill is the level as a share of the bar: on a bar 200 wide, 42 percent is 84.
        QCOMPARE(s.f.require(QStringLiteral("meeting-level-fill"))->width(),
                 s.f.require(QStringLiteral("meeting-level-bar"))->width() * 0.42);
        // A level above 100 must stop at the full width of the bar. Unlimited, 130 would draw the
        // fill 1.3 times as wide as the bar.
        s.capture->levelValue = 130;
        QTRY_COMPARE(s.f.require(QStringLiteral("meeting-level-fill"))->width(),
                     s.f.require(QStringLiteral("meeting-level-bar"))->width());
    }

    void liveTranscriptFollowsTheNewestLineUnlessScrolledBack()
    {
        MeetingScreen s;
        s.load();
        // The untouched form is enough here: consent is on, and the stream's greeting is left in
        // place, so the live page comes without a status sent by hand.
        s.f.click(s.f.require(QStringLiteral("meeting-start")));
        QTRY_COMPARE(s.vm->page(), QStringLiteral("live"));

        // An interim line is marked live and replaced by its final line.
        s.stream.send(R"({"type":"transcript","text":"hello every","speaker":"","start_ms":0,"interim":true})");
        QTRY_COMPARE(s.vm->liveLines()->count(), 1);
        // An empty speaker is shown as "Speaker", and the "live" ending marks text that may still
        // change.
        QCOMPARE(s.vm->liveLines()->get(0).value("heading").toString(), QStringLiteral("00:00  Speaker · live"));
        // The final line has the same start time as the interim one and brings a segment id. It
        // must take over the existing row, so the count below stays at 1.
        s.stream.send(
            R"({"type":"transcript","segment_id":"s0","text":"hello everyone","speaker":"Ana","start_ms":0})");
        QTRY_COMPARE(s.vm->liveLines()->get(0).value("heading").toString(), QStringLiteral("00:00  Ana"));
        QCOMPARE(s.vm->liveLines()->count(), 1);

        QTRY_VERIFY(s.shown(QStringLiteral("meeting-live-transcript")));
        // The list is read through its `contentY` and `atYEnd` properties, so the test does not
        // depend on a particular list class.
        auto *list = s.f.require<QQuickItem>(QStringLiteral("meeting-live-transcript"));
        auto send = [&s](int from, int to) {
            for (int i = from; i < to; ++i) {
                s.stream.send(QStringLiteral(R"({"type":"transcript","segment_id":"s%1","text":"Line %1 of a long )"
                                             R"(meeting that goes on and on.","start_ms":%2})")
                                  .arg(i)
                                  .arg(i * 1000)
                                  .toUtf8());
            }
        };
        auto atEnd = [list] { return list->property("atYEnd").toBool(); };
        // Adds s1 to s39 to the line s0 already there, which makes 40.
        send(1, 40);
        QTRY_COMPARE(s.vm->liveLines()->count(), 40);
        // A list shorter than its view is at its end whatever it does. Requiring a position above
        // 0 proves that the lines overflow and that the view really moved.
        QTRY_VERIFY(list->property("contentY").toReal() > 0 && atEnd());

        // Scrolled back to read: new lines do not move the view.
        QTest::qWait(50);
        // A wheel event goes to the item under the pointer, so it has to lie on the list.
        QPoint centre = s.f.centreOf(list);
        // A wheel notch counts as 120, so 240 is two notches, and a positive value scrolls back
        // towards older lines.
        QWheelEvent up(centre, s.f.window.mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&s.f.window, &up);
        QTRY_VERIFY(!atEnd());
        // Taken once the view has left the end; this position must survive the next five lines.
        const qreal readingAt = list->property("contentY").toReal();
        send(40, 45);
        QTRY_COMPARE(s.vm->liveLines()->count(), 45);
        // Gives the view time to jump if it were going to. Compared at once, the position would
        // match even when the list was about to follow the new lines.
        QTest::qWait(100);
        QCOMPARE(list->property("contentY").toReal(), readingAt);

        // Back at the end, it follows again.
        QWheelEvent down(centre, s.f.window.mapToGlobal(centre), QPoint(), QPoint(0, -100000), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        // The wheel step of -100000 is far more than the list is long, so the view stops at its
        // end whatever the height of the lines.
        QCoreApplication::sendEvent(&s.f.window, &down);
        QTRY_VERIFY(atEnd());
        send(45, 50);
        QTRY_COMPARE(s.vm->liveLines()->count(), 50);
        QTRY_VERIFY(atEnd());

        // Notes that could not be written say why, instead of looking like none were due yet.
        s.stream.send(R"({"type":"notes_failed","message":"the language model is not reachable"})");
        QTRY_COMPARE(s.text(QStringLiteral("meeting-notes-empty")),
                     QStringLiteral("Live notes could not be written: the language model is not reachable"));

        // Notes update in place.
        s.stream.send(R"({"type":"notes","notes":{"summary":"Kick-off","topics":["Scope"],"provisional":true}})");
        QTRY_VERIFY(!s.shown(QStringLiteral("meeting-notes-empty")));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-notes-summary-text")));
        QCOMPARE(s.text(QStringLiteral("meeting-notes-summary-text")), QStringLiteral("Kick-off"));
        // The summary has its own item and is not repeated among the lines. The `provisional` flag
        // in the message produces the first line, and each topic gets its "Topic: " prefix.
        QCOMPARE(s.vm->noteLines(),
                 (QStringList{QStringLiteral("Draft until you mark them reviewed."), QStringLiteral("Topic: Scope")}));

        // Audio for the local copy, then pause, resume and stop.
        QTRY_VERIFY(s.capture->listening());
        // The chunk is sent only once the capture is being listened to; sent earlier it could go
        // unheard and leave nothing for the local copy.
        s.capture->emitChunk(patternChunk(32000));
        s.f.click(s.f.require(QStringLiteral("meeting-pause")));
        QTRY_COMPARE(s.text(QStringLiteral("meeting-clock")), QStringLiteral("Paused"));
        // Pausing has two sides, and both are checked: the clock on screen and the message sent to
        // the backend over the stream. Resuming below is checked the same way.
        QTRY_VERIFY(s.stream.types().contains(QStringLiteral("pause")));
        s.f.click(s.f.require(QStringLiteral("meeting-resume")));
        QTRY_VERIFY(s.text(QStringLiteral("meeting-clock")).startsWith(QStringLiteral("Recording ")));
        QTRY_VERIFY(s.stream.types().contains(QStringLiteral("resume")));
        s.f.click(s.f.require(QStringLiteral("meeting-stop")));
        QTRY_COMPARE(s.vm->page(), QStringLiteral("workspace"));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-record-again")));
        QVERIFY(!s.shown(QStringLiteral("meeting-minimise")));
        // Only the fixed beginning of the message is compared; the rest is not fixed by this test.
        QVERIFY(s.text(QStringLiteral("meeting-message"))
                    .startsWith(QString::fromLatin1(MeetingRecorder::localAudioPrefix)));
    }

    void workspaceEditsTheMeeting()
    {
        MeetingScreen s;
        s.load();
        s.openSavedMeeting();
        QCOMPARE(s.vm->statusLabel(), QStringLiteral("Completed"));
        QCOMPARE(s.text(QStringLiteral("meeting-line-count")), QStringLiteral("2 lines"));
        QCOMPARE(s.text(QStringLiteral("meeting-title-field")), QStringLiteral("Weekly sync"));
        QCOMPARE(s.text(QStringLiteral("meeting-speaker-s1")), QStringLiteral("Ana"));
        QCOMPARE(s.text(QStringLiteral("meeting-text-s2")), QStringLiteral("QA signs off first."));

        // Enter in the speaker field saves the speaker only.
        auto *speaker = s.f.require(QStringLiteral("meeting-speaker-s2"));
        // Typing goes to the focused field, so the click comes first.
        s.f.click(speaker);
        s.f.type(speaker, QStringLiteral("Ben"));
        QTest::keyClick(&s.f.window, Qt::Key_Return);
        const QString s2 = QStringLiteral("/api/v1/meetings/m1/transcript/s2?user_id=local");
        QTRY_VERIFY(s.targets("PATCH").contains(s2));
        // Compares the complete body. If the unchanged text were sent along with the speaker, this
        // would fail.
        QCOMPARE(s.lastBody("PATCH", s2), (QJsonObject{{"speaker_label", "Ben"}}));
        // Saving can bring the transcript in anew, so wait until its lines are on screen before
        // using them again.
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-text-s1")));

        // The text saves when the field loses the focus; a field left unchanged saves nothing.
        s.f.backend.clearRequests();
        auto *text = s.f.require(QStringLiteral("meeting-text-s1"));
        s.f.click(text);
        // Clicking another field takes the focus away, which is what triggers a save when
        // something was changed.
        s.f.click(s.f.require(QStringLiteral("meeting-title-field")));
        // Nothing is expected to happen, so a fixed pause stands in for polling.
        QTest::qWait(100);
        QVERIFY(s.targets("PATCH").isEmpty());
        // Looked up again instead of reusing the pointer from above, which would be invalid if the
        // rows had been rebuilt in between.
        text = s.f.require(QStringLiteral("meeting-text-s1"));
        s.f.click(text);
        // Ctrl+End puts the cursor behind the last character, wherever the click left it. The
        // typed text is then appended: "We ship on Friday." becomes "We ship on Friday. Maybe."
        QTest::keyClick(&s.f.window, Qt::Key_End, Qt::ControlModifier);
        s.f.type(text, QStringLiteral(" Maybe."));
        s.f.click(s.f.require(QStringLiteral("meeting-people-field")));
        const QString s1 = QStringLiteral("/api/v1/meetings/m1/transcript/s1?user_id=local");
        QTRY_VERIFY(s.targets("PATCH").contains(s1));
        QCOMPARE(s.lastBody("PATCH", s1), (QJsonObject{{"text", "We ship on Friday. Maybe."}}));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-title-field")));

        // The title saves on Enter.
        s.f.backend.clearRequests();
        auto *title = s.f.require(QStringLiteral("meeting-title-field"));
        s.f.click(title);
        // Selects the old title so that typing replaces it. Without this the new words would be
        // added to "Weekly sync".
        QTest::keyClick(&s.f.window, Qt::Key_A, Qt::ControlModifier);
        s.f.type(title, QStringLiteral("Release sync"));
        QTest::keyClick(&s.f.window, Qt::Key_Return);
        QTRY_COMPARE(s.lastBody("PATCH", QStringLiteral("/api/v1/meetings/m1?user_id=local")),
                     (QJsonObject{{"title", "Release sync"}}));

        // Notes: an editable summary of the saved notes, the lines, and Mark notes reviewed.
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-tab-AI Notes")));
        s.f.click(s.f.require(QStringLiteral("meeting-tab-AI Notes")));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-notes-summary")));
        QCOMPARE(s.text(QStringLiteral("meeting-notes-summary")), QStringLiteral("Release plan agreed."));
        // Fixes the order and wording of the lines: the draft remark, topics, decisions as
        // proposals, then actions with their owner behind a dot. The summary is left out because
        // it is edited in its own field.
        QCOMPARE(
            s.vm->noteLines(),
            (QStringList{QStringLiteral("Draft until you mark them reviewed."), QStringLiteral("Topic: Release"),
                         QStringLiteral("Decision (proposal): Ship Friday"), QStringLiteral("Action: Book QA · Ben")}));
        auto *summary = s.f.require(QStringLiteral("meeting-notes-summary"));
        s.f.click(summary);
        QTest::keyClick(&s.f.window, Qt::Key_A, Qt::ControlModifier);
        s.f.type(summary, QStringLiteral("Ship Friday."));
        // The summary, like the transcript text, is saved when it loses the focus.
        s.f.click(s.f.require(QStringLiteral("meeting-title-field")));
        const QString notes = QStringLiteral("/api/v1/meetings/m1/notes/n1?user_id=local");
        QTRY_VERIFY(s.targets("PATCH").contains(notes));
        QJsonObject body = s.lastBody("PATCH", notes);
        QCOMPARE(body.value("content").toObject().value("summary").toString(), QStringLiteral("Ship Friday."));
        // An edit keeps the notes a draft. The flag goes inside `content`, and a `provisional` key
        // at the top level must be absent, since that is what marking as reviewed sends.
        QCOMPARE(body.value("content").toObject().value("provisional").toBool(), true);
        QVERIFY(!body.contains("provisional"));
        // After the save the workspace is back on the Transcript tab, so the notes tab has to be
        // opened again before the button can be clicked.
        QTRY_COMPARE(s.vm->tab(), QStringLiteral("Transcript"));
        s.f.click(s.f.require(QStringLiteral("meeting-tab-AI Notes")));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-mark-reviewed")));
        // The edit above went to the same target. Without clearing, the wait below would be
        // satisfied by that older request.
        s.f.backend.clearRequests();
        s.f.click(s.f.require(QStringLiteral("meeting-mark-reviewed")));
        QTRY_VERIFY(s.targets("PATCH").contains(notes));
        body = s.lastBody("PATCH", notes);
        // Compared with a JSON false and not through toBool(), which also gives false for a
        // missing key. The key has to be present in both places.
        QCOMPARE(body.value("provisional"), QJsonValue(false));
        QCOMPARE(body.value("content").toObject().value("provisional"), QJsonValue(false));

        // Record again goes back to the setup page, with a form that carries nothing of the
        // last meeting.
        s.vm->setTitle(QStringLiteral("Weekly sync"));
        // The form gets values of its own first, so finding it empty afterwards shows that it was
        // cleared, not that it was never filled.
        s.vm->setParticipants(QStringLiteral("Ana, Ben"));
        s.vm->setAgenda(QStringLiteral("Release"));
        // Marking the notes as reviewed may still be running; wait for it to finish before leaving
        // the page.
        QTRY_VERIFY(!s.vm->working());
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-record-again")));
        s.f.click(s.f.require(QStringLiteral("meeting-record-again")));
        QTRY_COMPARE(s.vm->page(), QStringLiteral("setup"));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-start")));
        // The title is cleared too: it does not keep "Weekly sync", nor is it set to the "Team
        // meeting" that a newly loaded panel shows.
        QCOMPARE(s.vm->title(), QString());
        QCOMPARE(s.vm->participants(), QString());
        QCOMPARE(s.vm->agenda(), QString());
    }

    void workspaceCreatesCopiesAndExports()
    {
        MeetingScreen s;
        s.load();
        s.openSavedMeeting();

        // The latest version of an output, marked stale, edited and saved.
        s.f.click(s.f.require(QStringLiteral("meeting-tab-Minutes")));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-output-draft")));
        // Version 2 is shown although version 1 comes first in the reply.
        QCOMPARE(s.text(QStringLiteral("meeting-output-draft")), QStringLiteral("Minutes two"));
        QVERIFY(s.shown(QStringLiteral("meeting-output-stale")));
        // Saved without typing anything, so the button sends the draft as it stands. The text
        // fields of the transcript, by contrast, send nothing when unchanged.
        s.f.click(s.f.require(QStringLiteral("meeting-output-save")));
        QTRY_COMPARE(s.lastBody("PATCH", QStringLiteral("/api/v1/meetings/m1/outputs/o2?user_id=local")),
                     (QJsonObject{{"content", "Minutes two"}}));

        // An output not written yet: its create button generates it and shows its tab; the
        // Create menu does the same for any generator.
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-tab-Agenda")));
        s.f.click(s.f.require(QStringLiteral("meeting-tab-Agenda")));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-output-create")));
        QCOMPARE(s.text(QStringLiteral("meeting-output-empty")),
                 QStringLiteral("Nothing here yet. Create it from the transcript."));
        QCOMPARE(s.text(QStringLiteral("meeting-output-create")), QStringLiteral("Create agenda"));
        // Has to be in place before the click, because the outputs are read again after
        // generating. From here on the meeting has an agenda and no longer any minutes, which the
        // later steps build on.
        s.routes.replies.insert(QStringLiteral("GET /api/v1/meetings/m1/outputs?user_id=local"),
                                ScriptedReply::json(R"([{"id":"o3","app_id":"meeting_agenda","content":"1. Scope"}])"));
        s.f.click(s.f.require(QStringLiteral("meeting-output-create")));
        QTRY_COMPARE(s.lastBody("POST", QStringLiteral("/api/v1/meetings/m1/generate?user_id=local")),
                     (QJsonObject{{"app_id", "meeting_agenda"}}));
        QTRY_COMPARE(s.vm->tab(), QStringLiteral("Agenda"));
        QTRY_COMPARE(s.text(QStringLiteral("meeting-output-draft")), QStringLiteral("1. Scope"));
        s.f.click(s.f.require(QStringLiteral("meeting-create")));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-create-meeting_decisions")));
        s.f.click(s.f.require(QStringLiteral("meeting-create-meeting_decisions")));
        // Same target as the agenda request before it. Since lastBody() takes the latest match,
        // this polls until the second request has replaced the first.
        QTRY_COMPARE(s.lastBody("POST", QStringLiteral("/api/v1/meetings/m1/generate?user_id=local")),
                     (QJsonObject{{"app_id", "meeting_decisions"}}));
        QTRY_COMPARE(s.vm->tab(), QStringLiteral("Decisions & Actions"));
        QTRY_VERIFY(!s.shown(QStringLiteral("meeting-create-menu")));

        // Copy: a tab with nothing says so; the transcript goes to the clipboard line by line.
        s.f.click(s.f.require(QStringLiteral("meeting-copy")));
        // The outputs reply still holds only the agenda, so the Decisions & Actions tab the test
        // is on has nothing to copy.
        QTRY_COMPARE(s.text(QStringLiteral("meeting-notice")),
                     QString::fromLatin1(MeetingWorkspaceViewModel::nothingToCopyNotice));
        s.f.click(s.f.require(QStringLiteral("meeting-tab-Transcript")));
        s.f.click(s.f.require(QStringLiteral("meeting-copy")));
        QTRY_COMPARE(s.text(QStringLiteral("meeting-notice")),
                     QString::fromLatin1(MeetingWorkspaceViewModel::copiedNotice));
        // Each line is time, speaker and text. 75500 ms is cut to 75 whole seconds, shown as
        // 01:15, and the empty speaker leaves just the space and colon. There is no line break at
        // the end.
        QCOMPARE(s.f.selection->copies.last(),
                 QStringLiteral("00:00 Ana: We ship on Friday.\n01:15 : QA signs off first."));
        // The notice goes away by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!s.shown(QStringLiteral("meeting-notice")),
                                 MeetingWorkspaceViewModel::noticeMs + 2000);

        // Export from the notes tab exports the transcript, after the question.
        const QByteArray document("PK\x03\x04 a Word file", 20);
        // The name contains a step out of the folder on purpose; the checks below follow what
        // becomes of it.
        s.routes.replies.insert(QStringLiteral("POST /api/v1/meetings/m1/export?user_id=local"),
                                ScriptedReply::json(R"({"id":"f1","filename":"../Weekly sync.docx"})"));
        // The export reply gives only an id and a name. The content is fetched separately under
        // that id.
        s.routes.replies.insert(QStringLiteral("GET /api/v1/files/f1"),
                                ScriptedReply{200, document, "application/octet-stream", {}, false});
        s.f.click(s.f.require(QStringLiteral("meeting-tab-AI Notes")));
        s.f.click(s.f.require(QStringLiteral("meeting-export")));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-export-confirm")));
        // The question takes the place of the export button while it is open.
        QVERIFY(!s.shown(QStringLiteral("meeting-export")));
        s.f.click(s.f.require(QStringLiteral("meeting-export-cancel")));
        QTRY_VERIFY(!s.shown(QStringLiteral("meeting-export-confirm")));
        // Cancelling must leave the backend untouched. The filter is needed because the generate
        // requests above are also in the list of POSTs.
        QVERIFY(s.targets("POST").filter(QStringLiteral("/export")).isEmpty());
        s.f.click(s.f.require(QStringLiteral("meeting-export")));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-export-ok")));
        s.f.click(s.f.require(QStringLiteral("meeting-export-ok")));
        QTRY_COMPARE(s.files->saveOffers.size(), 1);
        // The notes have no export kind of their own, so the transcript is sent. The format is
        // docx because none has been chosen yet.
        QCOMPARE(s.lastBody("POST", QStringLiteral("/api/v1/meetings/m1/export?user_id=local")),
                 (QJsonObject{{"kind", "transcript"}, {"format", "docx"}}));
        // The backend's name stays one file name in the chosen folder.
        QCOMPARE(s.files->saveOffers.first().suggestedName, QStringLiteral("-Weekly sync.docx"));
        QCOMPARE(s.files->saveOffers.first().types.extensions, QStringList{QStringLiteral("docx")});
        const QString saved = s.folder.filePath(QStringLiteral("-Weekly sync.docx"));
        // The dialog has been answered by now, but the file is downloaded and written afterwards,
        // so its appearance is polled.
        QTRY_VERIFY(QFile::exists(saved));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), document);
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-open-export")));
        s.f.click(s.f.require(QStringLiteral("meeting-open-export")));
        // The full list is compared: the saved file was opened once, and nothing else was.
        QCOMPARE(s.files->opened, QStringList{saved});

        // The file belongs to the meeting it came from: another meeting offers none, and
        // coming back offers it again.
        s.routes.replies.insert(QStringLiteral("GET /api/v1/meetings/m2?user_id=local"),
                                ScriptedReply::json(R"({"id":"m2","title":"Other","status":"completed"})"));
        // Opening a meeting reads these three lists as well. Empty arrays make m2 a meeting
        // without content.
        for (const char *part : {"transcript", "notes", "outputs"})
            s.routes.replies.insert(QStringLiteral("GET /api/v1/meetings/m2/%1?user_id=local").arg(QLatin1String(part)),
                                    ScriptedReply::json("[]"));
        // Opened through the view model because the saved meetings are listed on the setup page,
        // not in the workspace.
        s.vm->openMeeting(QStringLiteral("m2"));
        // The id of the meeting the recorder has open, or an empty string while there is none, so
        // it can be polled without a null check.
        auto openId = [&] {
            const auto &meeting = s.recorder().state().meeting;
            return meeting ? meeting->id : QString();
        };
        // Confirms that m2 is really open first. Otherwise the missing button could just mean that
        // the change of meeting was still under way.
        QTRY_COMPARE(openId(), QStringLiteral("m2"));
        QTRY_VERIFY(!s.shown(QStringLiteral("meeting-open-export")));
        QCOMPARE(s.vm->exportedPath(), QString());
        // The path is remembered per meeting: nothing is exported again between leaving m1 and
        // coming back.
        s.vm->openMeeting(QStringLiteral("m1"));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-open-export")));

        // The format and a minutes tab: the kind is the generator; a backend error is a notice.
        s.f.click(s.f.require(QStringLiteral("meeting-tab-Minutes")));
        // The Minutes tab is empty by now, since the outputs reply holds only the agenda. The kind
        // sent further down is still "meeting_notes", so it follows from the tab and not from its
        // content.
        s.f.choose(s.f.require(QStringLiteral("meeting-format")), QStringLiteral("PDF"));
        QTRY_COMPARE(s.vm->exportFormat(), QStringLiteral("pdf"));
        // Replaces the successful reply for the same target, so the next export fails with a
        // status of 500 and a message in the body.
        s.routes.replies.insert(
            QStringLiteral("POST /api/v1/meetings/m1/export?user_id=local"),
            ScriptedReply::json(R"({"error":{"code":"export_failed","message":"No PDF engine."}})", 500));
        s.f.click(s.f.require(QStringLiteral("meeting-export")));
        QTRY_VERIFY(s.shown(QStringLiteral("meeting-export-ok")));
        s.f.click(s.f.require(QStringLiteral("meeting-export-ok")));
        QTRY_COMPARE(s.text(QStringLiteral("meeting-notice")), QStringLiteral("No PDF engine."));
        QCOMPARE(s.lastBody("POST", QStringLiteral("/api/v1/meetings/m1/export?user_id=local")),
                 (QJsonObject{{"kind", "meeting_notes"}, {"format", "pdf"}}));
        // Still the single offer from the Word export: after a backend error no save dialog may
        // appear.
        QCOMPARE(s.files->saveOffers.size(), 1);
    }

    // QTest pairs this with pureRules() by the "_data" ending and runs that function once for each
    // row.
    void pureRules_data()
    {
        // Column names and types have to match the QFETCH lines exactly. That is why the seconds
        // in the rows are written as qint64(...): a plain 0 would be stored as an int.
        QTest::addColumn<qint64>("elapsedSeconds");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("clock");
        QTest::newRow("start") << qint64(0) << false << QStringLiteral("Recording 00:00");
        QTest::newRow("65 s") << qint64(65) << false << QStringLiteral("Recording 01:05");
        // Minutes are not turned into hours: 7325 s is 122 minutes and 5 seconds.
        QTest::newRow("two hours") << qint64(7325) << false << QStringLiteral("Recording 122:05");
        // A paused recording shows no time at all, even though 65 seconds have passed.
        QTest::newRow("paused") << qint64(65) << true << QStringLiteral("Paused");
    }
    void pureRules()
    {
        QFETCH(qint64, elapsedSeconds);
        QFETCH(bool, paused);
        QFETCH(QString, clock);
        MeetingRecorderState state;
        // The rule takes a whole recorder state but needs just these two values; the rest keeps
        // its defaults.
        state.elapsed = std::chrono::seconds(elapsedSeconds);
        state.paused = paused;
        QCOMPARE(MeetingWorkspaceViewModel::clockTextFor(state), clock);
    }

    void statusChipsAndTabTexts()
    {
        // Status from the backend, then the expected label and icon. An empty status reads
        // "Saved", and a status without a label of its own, such as "processing", is shown as it
        // came, with the microphone icon.
        const QList<std::tuple<QString, QString, QString>> chips{
            {"completed", "Completed", "check"}, {"recording", "Recording", "dot"}, {"paused", "Paused", "mic"},
            {"failed", "Failed", "error"},       {"draft", "Draft", "mic"},         {"", "Saved", "mic"},
            {"processing", "processing", "mic"},
        };
        for (const auto &[status, label, icon] : chips)
            QCOMPARE(MeetingWorkspaceViewModel::statusChip(status), std::pair(label, icon));

        // One state is filled step by step, so each check below sees everything set before it.
        MeetingRecorderState state;
        state.notes.topics = {QStringLiteral("Scope")};
        state.notes.questions = {QStringLiteral("When?")};
        // Topics and open questions alone give no text for this tab, so a copy would find nothing.
        QCOMPARE(MeetingWorkspaceViewModel::tabText(state, QStringLiteral("AI Notes")), QString());
        state.notes.summary = QStringLiteral("Agreed.");
        state.notes.keyPoints = {QStringLiteral(" "), QStringLiteral("Budget")};
        // One action has an owner but no text, and one key point above is a single space. Both are
        // skipped, leaving the summary, "Budget" and "Book QA", one to a line.
        state.notes.actions = {QJsonObject{{"owner", "Ana"}}, QJsonObject{{"text", "Book QA"}}};
        QCOMPARE(MeetingWorkspaceViewModel::tabText(state, QStringLiteral("AI Notes")),
                 QStringLiteral("Agreed.\nBudget\nBook QA"));
        // Two outputs share the highest version. The earlier one in the list wins the tie, so
        // "first" is expected; the version 1 entry loses although it comes last.
        state.outputs = {MeetingOutput{"a", "meeting_followup", "first", false, 2},
                         MeetingOutput{"b", "meeting_followup", "second", false, 2},
                         MeetingOutput{"c", "meeting_followup", "old", false, 1}};
        QCOMPARE(MeetingWorkspaceViewModel::tabText(state, QStringLiteral("Follow-up Draft")), QStringLiteral("first"));
        // A tab that belongs to a generator exports under that generator's id. The notes tab and a
        // name that is not a tab both fall back to the transcript.
        QCOMPARE(MeetingWorkspaceViewModel::exportKind(QStringLiteral("Meeting Briefing")),
                 QStringLiteral("meeting_briefing"));
        QCOMPARE(MeetingWorkspaceViewModel::exportKind(QStringLiteral("AI Notes")), QStringLiteral("transcript"));
        QCOMPARE(MeetingWorkspaceViewModel::exportKind(QStringLiteral("Other")), QStringLiteral("transcript"));
    }
};

// Supplies main(), which sets up the application and runs the private slots. The class is declared
// in a source file, so its generated meta-object code has to be included after it.
QTEST_MAIN(MeetingWorkspaceScreensTests)
#include "meeting_workspace_screens_tests.moc"
