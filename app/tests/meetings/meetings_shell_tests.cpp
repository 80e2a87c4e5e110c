// The shell and the orb with the real recorder of the module's registry: the floating
// assistant creates it, the orb shows busy while a recording starts and red while it runs, a
// tap while recording opens the notetaker, and opening the notetaker while nothing records
// shows the setup page.

#include "meeting_rig.h"

#include "features/floating_ui/screens/assistant_view_model.h"

#include "support/screen_fixture.h"

using namespace quillory;
using namespace quillory::testing;

class MeetingsShellTests : public QObject {
    Q_OBJECT

private slots:
    void orbFollowsTheRecorder()
    {
        ScreenFixture f(QSize(500, 700));
        MeetingRoutes routes;
        f.backend.setHandler([&routes](const RecordedRequest &r) { return routes(r); });
        ScriptedStream stream(f.backend);
        stream.greeting.clear(); // the test says when the backend transcribes
        auto capture = std::make_shared<ScriptedCapture>();
        useTestServices(f.app->registry(), f.backend.baseUrl(), capture);

        QQuickItem *root = f.load(QStringLiteral("FloatingAssistant"));
        QVERIFY(root);
        QTRY_VERIFY(f.shell().state().layout.has_value());
        auto &registry = f.app->registry();
        // The assistant view watches the recorder, which is created with it.
        QVERIFY(registry.exists(meetingRecorderProvider));
        auto &recorder = registry.read(meetingRecorderProvider);
        recorder.setTiming([] {
            auto t = shortTiming();
            t.readyLimit = std::chrono::seconds(30);
            return t;
        }());
        auto *vm = qvariant_cast<AssistantViewModel *>(root->property("viewModel"));
        QQuickItem *orb = f.require(QStringLiteral("orb"));
        QVERIFY(vm && orb);
        QVERIFY(!orb->property("recording").toBool() && !orb->property("busy").toBool());

        // Starting: busy until the backend transcribes, then recording.
        RecordingRequest request;
        request.consent = true;
        bool started = false;
        QCoro::connect(recorder.startRecording(request), this, [&started] { started = true; });
        QTRY_VERIFY(orb->property("busy").toBool());
        QVERIFY(!orb->property("recording").toBool());
        QTRY_COMPARE(stream.sockets.size(), 1);
        stream.send(R"({"type":"status","status":"recording"})");
        QTRY_VERIFY(started);
        QVERIFY(orb->property("recording").toBool());
        QVERIFY(!orb->property("busy").toBool());
        QVERIFY(f.shell().isRecording());

        // A tap on the orb while recording opens the notetaker, not the menu.
        qint64 now = 0;
        f.shell().setClock([&now] { return now += 1000000; });
        f.click(orb);
        QTRY_VERIFY(f.shell().state().mode == FloatingUiMode::meetingNotetaker);
        QVERIFY(f.shell().state().selectedCategory == AssistantCategory::meetings);
        QCOMPARE(vm->panel(), QStringLiteral("MeetingWorkspace"));
        f.click(orb);
        QTRY_VERIFY(f.shell().state().mode == FloatingUiMode::collapsed);
        // Opening it while recording keeps the live page.
        f.shell().openMeetingNotetaker();
        QCOMPARE(recorder.state().page, QStringLiteral("live"));

        runTask(recorder.stopRecording());
        QTRY_VERIFY(!orb->property("recording").toBool());
        QVERIFY(!f.shell().isRecording());
        QCOMPARE(recorder.state().page, QStringLiteral("workspace"));

        // Nothing records: opening the notetaker shows the setup page; a tap opens the menu.
        f.shell().collapse();
        f.shell().openMeetingNotetaker();
        QCOMPARE(recorder.state().page, QStringLiteral("setup"));
        QVERIFY(f.shell().state().mode == FloatingUiMode::meetingNotetaker);
        f.shell().collapse();
        f.click(orb);
        QTRY_VERIFY(f.shell().state().mode == FloatingUiMode::expanded);
    }
};

QTEST_MAIN(MeetingsShellTests)
#include "meetings_shell_tests.moc"
