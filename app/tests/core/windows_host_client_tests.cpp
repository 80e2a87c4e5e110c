/*
 * Drives the app's window host client over an in-process messenger and checks both directions of
 * its channel: the names and arguments it sends, and how it turns replies and host events into
 * values, exceptions and stream events. `init` puts a scripted host on one side of the messenger
 * and the client on the other. A test then fills the host's reply table, runs a client call to its
 * end and looks at the result or the recorded calls. Events from the host are not awaited by
 * anyone, so their test polls until they have arrived. The fake host is checked by itself, without
 * a channel.
 */
#include "core/channel_call.h"
#include "core/window/fake_windows_host.h"
#include "core/window/method_channel_windows_host.h"

#include "quillory/channels/args.h"
#include "quillory/channels/qt_event_loop.h"

#include "support/run_task.h"
#include "support/scripted_channel.h"

#include <QCoroTask>
#include <QtTest>

using namespace quillory;
using quillory::testing::runTask;
namespace ch = quillory::channels;

namespace {

// Binds the scripted channel to the name the client talks on. The two must match, or the client's
// calls would find no handler.
class ScriptedHost : public quillory::testing::ScriptedChannel {
public:
    explicit ScriptedHost(ch::BinaryMessenger &messenger) : ScriptedChannel(messenger, "quillory/windows_host") { }
};

// One monitor as the host reports it. `scale` and `primary` are raw channel values so that a row
// can pass a wrong type or none at all.
ch::Value workArea(int left, int top, int width, int height, ch::Value scale, ch::Value primary)
{
    ch::Map m{{ch::Value("left"), ch::Value(left)},
              {ch::Value("top"), ch::Value(top)},
              {ch::Value("width"), ch::Value(width)},
              {ch::Value("height"), ch::Value(height)}};
    // A null `scale` leaves the key out altogether, which is how a row describes a host that does
    // not report it.
    if (!scale.isNull())
        m[ch::Value("scale")] = scale;
    m[ch::Value("primary")] = primary;
    return ch::Value(m);
}

} // namespace

class WindowsHostClientTests : public QObject {
    Q_OBJECT

    std::unique_ptr<ch::InProcessMessenger> messenger;
    // Host and client are built on the messenger's two sides, so the messenger is declared before
    // them and must outlive both.
    std::unique_ptr<ScriptedHost> host;
    std::unique_ptr<MethodChannelWindowsHost> client;

private slots:
    // Qt Test calls this before every test function and every data row, so replies and recorded
    // calls never carry over.
    void init()
    {
        messenger = std::make_unique<ch::InProcessMessenger>(ch::postOnEventLoop(this));
        host = std::make_unique<ScriptedHost>(messenger->hostSide());
        client = std::make_unique<MethodChannelWindowsHost>(messenger->appSide());
        // Only commands without a result are answered by default. Calls that return something have
        // no entry, so a test must script them itself; a call without an entry is answered as not
        // implemented.
        for (const char *m : {"setClickableRegions", "moveNoActivate", "showNoActivate", "hide", "restoreNoActivate",
                              "focusForTextInput"})
            host->replies[m] = ch::MethodReply::success();
    }
    void cleanup()
    {
        // Reverse order of construction: both ends go before the messenger they are attached to.
        client.reset();
        host.reset();
        messenger.reset();
    }

    void geometryIsScaledAndRoundedHalfAwayFromZero()
    {
        runTask(client->moveNoActivate({10.4, 20.5}, {100, 100}, 1.0));
        // Scaled first, rounded after: -10.5 * 2 = -21 and 100.25 * 2 = 200.5, which becomes 201.
        // Rounding first would give a height of 200.
        runTask(client->moveNoActivate({-10.5, 3}, {200, 100.25}, 2.0));
        // The two points are opposite corners, not a position and a size: the first region is 64.2
        // - 3.5 = 60.7 wide, sent as 61. Regions take no scale.
        runTask(client->setClickableRegions({ClickableRegion{QRectF(QPointF(3.5, 0), QPointF(64.2, 60.7))},
                                             ClickableRegion{QRectF(QPointF(-2.5, 1), QPointF(8, 9))}}));
        QCOMPARE(host->calls.size(), std::size_t(3));
        const auto &move = host->calls[0].arguments;
        QCOMPARE(host->calls[0].method, std::string("moveNoActivate"));
        QCOMPARE(ch::args::intAt(move, "x"), 10);
        QCOMPARE(ch::args::intAt(move, "y"), 21);
        QCOMPARE(ch::args::intAt(move, "width"), 100);
        QCOMPARE(ch::args::intAt(move, "height"), 100);
        const auto &scaled = host->calls[1].arguments;
        QCOMPARE(ch::args::intAt(scaled, "x"), -21);
        QCOMPARE(ch::args::intAt(scaled, "y"), 6);
        QCOMPARE(ch::args::intAt(scaled, "width"), 400);
        QCOMPARE(ch::args::intAt(scaled, "height"), 201);
        // The regions travel as a bare list, not inside a map, and use the short keys `w` and `h`
        // where the move uses `width` and `height`.
        const auto &regions = host->calls[2].arguments.get<ch::List>();
        QCOMPARE(regions.size(), std::size_t(2));
        QCOMPARE(ch::args::intAt(regions[0], "x"), 4);
        QCOMPARE(ch::args::intAt(regions[0], "y"), 0);
        QCOMPARE(ch::args::intAt(regions[0], "w"), 61);
        QCOMPARE(ch::args::intAt(regions[0], "h"), 61);
        // The half case below zero: -2.5 goes to -3, away from zero, where rounding half up would
        // give -2. The width is 8 - (-2.5) = 10.5, sent as 11.
        QCOMPARE(ch::args::intAt(regions[1], "x"), -3);
        QCOMPARE(ch::args::intAt(regions[1], "w"), 11);
    }

    void simpleCommandsSendTheirNames()
    {
        runTask(client->showNoActivate());
        runTask(client->hide());
        runTask(client->restoreNoActivate());
        runTask(client->focusForTextInput());
        std::vector<std::string> names;
        for (const auto &c : host->calls) {
            names.push_back(c.method);
            // These commands send no arguments at all, not an empty map.
            QVERIFY(c.arguments.isNull());
        }
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        QCOMPARE(names, (std::vector<std::string>{"showNoActivate", "hide", "restoreNoActivate", "focusForTextInput"}));
    }

    void registerHotkeySendsModifiersAndReadsOnlyTrue()
    {
        host->replies["registerHotkey"] = ch::MethodReply::success(ch::Value(true));
        QVERIFY(runTask(client->registerHotkey({.control = true, .alt = true, .vk = 0x20})));
        const auto &args = host->calls.back().arguments;
        QVERIFY(ch::args::boolAt(args, "control"));
        QVERIFY(ch::args::boolAt(args, "alt"));
        // The `true` is the fallback for a missing key, so this passes only if the client really
        // sends `shift` as false; the same goes for `win`.
        QVERIFY(!ch::args::boolAt(args, "shift", true));
        QVERIFY(!ch::args::boolAt(args, "win", true));
        QCOMPARE(ch::args::intAt(args, "vk"), 0x20);

        // A reply without a value counts as not registered, just like an explicit false: the
        // caller hears success only when the host says so.
        host->replies["registerHotkey"] = ch::MethodReply::success(ch::Value());
        QVERIFY(!runTask(client->registerHotkey({})));
        host->replies["registerHotkey"] = ch::MethodReply::success(ch::Value(false));
        QVERIFY(!runTask(client->registerHotkey({})));
    }

    void workAreas_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<ch::Value>("reply");
        QTest::addColumn<QList<WorkArea>>("expected");
        // Physical pixels are divided by the scale passed in: 2880 / 1.5 = 1920 and 1680 / 1.5 =
        // 1120.
        QTest::newRow("scaled primary") << 1.5
                                        << ch::Value(
                                               ch::List{workArea(0, 0, 2880, 1680, ch::Value(1.5), ch::Value(true))})
                                        << QList<WorkArea>{{QRectF(QPointF(0, 0), QPointF(1920, 1120)), 1.5, true}};
        QTest::newRow("empty list") << 1.0 << ch::Value(ch::List{}) << defaultWorkAreas();
        // The defaults come back as they are, not divided by the 2.0 passed in.
        QTest::newRow("null") << 2.0 << ch::Value() << defaultWorkAreas();
        // The second monitor shows which scale divides: it reports 2, yet its 1280 x 1024 stays as
        // it is because the caller passed 1.0. Its own scale is only handed on, and may arrive as
        // an integer. A missing scale reads as 1.0, and a `primary` of 1 is not true, since only a
        // real boolean counts.
        QTest::newRow("two monitors, non-maps skipped, missing scale, non-bool primary")
            << 1.0
            << ch::Value(ch::List{workArea(0, 0, 1920, 1040, ch::Value(), ch::Value(std::int32_t(1))),
                                  ch::Value("junk"),
                                  workArea(-1280, 0, 1280, 1024, ch::Value(std::int32_t(2)), ch::Value(true))})
            << QList<WorkArea>{{QRectF(0, 0, 1920, 1040), 1.0, false}, {QRectF(-1280, 0, 1280, 1024), 2.0, true}};
    }
    void workAreas()
    {
        QFETCH(double, scale);
        QFETCH(ch::Value, reply);
        QFETCH(QList<WorkArea>, expected);
        host->replies["getWorkAreas"] = ch::MethodReply::success(reply);
        QCOMPARE(runTask(client->getWorkAreas(scale)), expected);
    }

    void malformedWorkAreaIsATypeError()
    {
        // A map without `width` is an error, while an entry that is no map at all is skipped: a
        // broken monitor must not pass as one of zero width.
        ch::Map noWidth{
            {ch::Value("left"), ch::Value(0)}, {ch::Value("top"), ch::Value(0)}, {ch::Value("height"), ch::Value(10)}};
        host->replies["getWorkAreas"] = ch::MethodReply::success(ch::Value(ch::List{ch::Value(noWidth)}));
        QVERIFY_THROWS_EXCEPTION(ChannelFormatError, runTask(client->getWorkAreas(1.0)));
    }

    void cursorPosition()
    {
        host->replies["getCursorPosition"] = ch::MethodReply::success(
            ch::Value(ch::Map{{ch::Value("x"), ch::Value(400)}, {ch::Value("y"), ch::Value(300)}}));
        // Divided by the scale like the work areas: 400 / 2 = 200 and 300 / 2 = 150.
        QCOMPARE(runTask(client->getCursorPosition(2.0)), QPointF(200, 150));
        // A reply without a value gives the origin instead of an exception.
        host->replies["getCursorPosition"] = ch::MethodReply::success();
        QCOMPARE(runTask(client->getCursorPosition(2.0)), QPointF(0, 0));
    }

    // How the desktop reaches the hotkey: read from the host, and what Settings and
    // Diagnostics say of it; a host without the call (Windows) leaves it empty.
    void desktopShortcut_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("via");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("line");
        // On X11 there is nothing for the user to set up or know, so the description is empty.
        QTest::newRow("X11: the key grab") << "x11"
                                           << "key_grab"
                                           << ""
                                           << "";
        QTest::newRow("Wayland: the portal's key")
            << "wayland"
            << "portal"
            << "Ctrl+Alt+Space"
            << "Wayland session: hotkey through the desktop portal, Ctrl+Alt+Space (change it in the desktop's "
               "settings).";
        // The only row whose text contains the command; it is taken from the host's reply.
        QTest::newRow("Wayland: no portal")
            << "wayland"
            << "desktop_shortcut"
            << ""
            << "Wayland session: hotkey through a desktop shortcut. Bind this command to a key in the desktop's "
               "keyboard settings: quillory --activate";
        QTest::newRow("Wayland: still asking") << "wayland"
                                               << "pending"
                                               << ""
                                               << "Wayland session: asking the desktop portal for the hotkey…";
    }
    void desktopShortcut()
    {
        QFETCH(QString, session);
        QFETCH(QString, via);
        QFETCH(QString, trigger);
        QFETCH(QString, line);
        host->replies["getDesktopShortcut"] = ch::MethodReply::success(
            ch::Value(ch::Map{{ch::Value("session"), ch::Value(session.toStdString())},
                              {ch::Value("via"), ch::Value(via.toStdString())},
                              {ch::Value("trigger"), ch::Value(trigger.toStdString())},
                              {ch::Value("command"), ch::Value("quillory --activate")}}));
        const DesktopShortcut shortcut = runTask(client->desktopShortcut());
        QCOMPARE(shortcut.session, session);
        QCOMPARE(shortcut.via, via);
        QCOMPARE(shortcut.trigger, trigger);
        QCOMPARE(shortcut.describe(), line);

        // With the entry gone the host answers "not implemented". For this call the client turns
        // that into an empty result, whereas `getWorkAreas` lets the exception through.
        host->replies.erase("getDesktopShortcut");
        QVERIFY(runTask(client->desktopShortcut()) == DesktopShortcut{});
    }

    void channelErrorsReachTheCaller()
    {
        host->replies["hide"] = ch::MethodReply::error("bad_args", "nope");
        try {
            runTask(client->hide());
            QFAIL("expected a PlatformException");
        } catch (const PlatformException &e) {
            QCOMPARE(e.code(), std::string("bad_args"));
            // The message is optional in the exception, hence the fallback.
            QCOMPARE(e.message().value_or(""), std::string("nope"));
        }
        // `init` adds no entry for this call, so the erase merely spells out the precondition.
        host->replies.erase("getWorkAreas");
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, runTask(client->getWorkAreas(1.0)));
    }

    void hostEventsFeedTheStreamsUntilDisposed()
    {
        int hotkeys = 0, displays = 0;
        QStringList actions;
        Subscription a = client->hotkeys().listen([&] { ++hotkeys; });
        Subscription b = client->trayActions().listen([&](const QString &s) { actions << s; });
        Subscription c = client->displayChanges().listen([&] { ++displays; });
        host->send("onHotkey");
        host->send("onTrayAction", ch::Value("settings"));
        host->send("onTrayAction", ch::Value(std::int32_t(3))); // not text: ignored
        host->send("onDisplaysChanged");
        host->send("onSomethingElse");
        // Messages arrive in the order sent. Once the display change is counted, the hotkey and
        // both tray actions before it have been handled, so the next two checks need no wait.
        QTRY_COMPARE(displays, 1);
        QCOMPARE(hotkeys, 1);
        QCOMPARE(actions, QStringList{"settings"});

        runTask(client->dispose());
        bool done = false;
        Subscription late = client->hotkeys().listen([] {}, [&] { done = true; });
        // Checked without waiting: listening to a stream that dispose has closed reports the end
        // at once, so a late listener does not hang.
        QVERIFY(done);
        // After dispose the channel layer answers the host's calls as not implemented.
        ch::MethodChannel hostChannel(messenger->hostSide(), "quillory/windows_host");
        std::optional<ch::MethodReply> reply;
        // Sent through a channel of the test's own, because here the reply to the event matters.
        hostChannel.invokeMethod("onHotkey", {}, [&](ch::MethodReply r) { reply = r; });
        QTRY_VERIFY(reply.has_value());
        QVERIFY(reply->isNotImplemented());
        // Still the one from before dispose: the second hotkey did not reach the listener.
        QCOMPARE(hotkeys, 1);
    }

    void fakeHostAnswersNeutrally()
    {
        FakeWindowsHost fake;
        QVERIFY(runTask(fake.registerHotkey({})));
        // The scale has no effect on the fake's work areas: they are the same defaults the real
        // client falls back on.
        QCOMPARE(runTask(fake.getWorkAreas(3.0)), defaultWorkAreas());
        QCOMPARE(runTask(fake.getCursorPosition(2.0)), QPointF(200, 200));
        runTask(fake.dispose());
        QVERIFY(fake.trayActions().isClosed());
    }
};

// Runs on a QCoreApplication: the messenger and the polling need an event loop, but no window is
// opened.
QTEST_GUILESS_MAIN(WindowsHostClientTests)
#include "windows_host_client_tests.moc"
