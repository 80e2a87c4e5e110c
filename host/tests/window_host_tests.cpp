// The window-host service on a real X server (Xvfb + openbox), driven through encoded
// channel calls over the in-process messenger, with this test playing the application.

#include "host_window.h"
#include "window_host_service.h"
#include "x11_test_client.h"

#include "quillory/channels/args.h"
#include "quillory/channels/event_channel.h"
#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/method_channel.h"

#include <QMenu>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace quillory;
using channels::List;
using channels::Map;
using channels::MethodChannel;
using channels::MethodReply;
using channels::Value;
namespace args = channels::args;

// Lets QTest keep host::Rect values in its data table, which addColumn and QFETCH need in
// movesWithClamps. The macro has to stand at global scope, outside the namespaces, and before the
// type is first used in a column.
Q_DECLARE_METATYPE(quillory::host::Rect)

namespace {

// Modifier bits of the X core protocol, combined by OR: Ctrl+Alt is 4 | 8 = 12. The last one
// assumes that the keyboard has Alt on Mod1.
constexpr std::uint16_t kShift = 1, kLock = 2, kControl = 4, kAlt = 8;
// These are X key symbols, used for grabs by the test's own X client. Calls to registerHotkey
// carry Windows virtual-key codes instead, so F9 is 0xFFC6 here but 0x78 there, and K is 0x6b here
// but 'K' (0x4B) there.
constexpr std::uint32_t kXkSpace = 0x20, kXkF9 = 0xFFC6, kXkK = 0x6b;

// Argument for moveNoActivate. It spells out "width" and "height", while region() below uses "w"
// and "h", so the two maps can't stand in for each other.
Value rectMap(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    return Value(
        Map{{Value("x"), Value(x)}, {Value("y"), Value(y)}, {Value("width"), Value(w)}, {Value("height"), Value(h)}});
}

Value region(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    return Value(Map{{Value("x"), Value(x)}, {Value("y"), Value(y)}, {Value("w"), Value(w)}, {Value("h"), Value(h)}});
}

// `control` is a whole Value rather than a bool so that a test can send a wrong type, as
// onlyBooleanTrueSetsAModifier does with the integer 1.
Value hotkey(Value control, bool alt, bool shift, std::int32_t vk, bool win = false)
{
    return Value(Map{{Value("control"), control},
                     {Value("alt"), Value(alt)},
                     {Value("shift"), Value(shift)},
                     {Value("win"), Value(win)},
                     {Value("vk"), Value(vk)}});
}

// Counts mouse presses that reach the Qt window.
class PressCounter : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        // Returning false passes the event on, so counting doesn't change how the window handles
        // the press.
        return false;
    }
};

} // namespace

// QTest runs the private slots in the order they are declared, and all of them share one open host
// window, one channel and one X connection. Some tests therefore lean on what an earlier one left
// behind: shapeSurvivesHideAndShow clicks at positions that hold because
// inputShapeFollowsTheRegions moved the window to (200, 200). Check such links before reordering,
// and leave no regions, grabs or monitors behind.
class WindowHostTests : public QObject {
    Q_OBJECT

    host::HostWindow m_host;
    std::unique_ptr<MethodChannel> m_app;
    // Calls from the host to the application, in order of arrival, with their arguments. They come
    // in while the event loop runs, so tests note eventCount() before an action and compare
    // afterwards.
    std::vector<std::pair<std::string, Value>> m_events;
    X11TestClient m_x;
    PressCounter m_presses;

    // Makes an asynchronous channel call look synchronous by running the event loop until the
    // callback has filled `reply`. Other events are handled meanwhile, so m_events can grow during
    // a call. When no reply comes within 5 seconds the caller gets an error reply, which fails an
    // isSuccess() check instead of hanging the run.
    MethodReply callOn(const std::string &channel, const std::string &method, const Value &argument = {})
    {
        MethodChannel ch(m_host.messenger()->appSide(), channel);
        std::optional<MethodReply> reply;
        ch.invokeMethod(method, argument, [&](MethodReply r) { reply = std::move(r); });
        if (!QTest::qWaitFor([&] { return reply.has_value(); }, 5000))
            return MethodReply::error("test_timeout");
        return *reply;
    }
    MethodReply call(const std::string &method, const Value &argument = {})
    {
        return callOn(host::WindowHostService::kChannelName, method, argument);
    }
    xcb_window_t xid() const { return static_cast<xcb_window_t>(m_host.window()->winId()); }
    int eventCount(const std::string &method) const
    {
        return int(std::count_if(m_events.begin(), m_events.end(), [&](const auto &e) { return e.first == method; }));
    }
    // A successful reply isn't enough for tests that click at screen points, so this also waits
    // until the X server reports the requested rectangle. It compares with the unclamped request,
    // so pass only rectangles that the host keeps as they are.
    bool moveTo(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
    {
        const auto expected = host::Rect::fromXywh(x, y, w, h);
        if (!call("moveNoActivate", rectMap(x, y, w, h)).isSuccess())
            return false;
        return QTest::qWaitFor([&] { return m_x.rootRect(xid()) == expected; }, 5000);
    }
    // Clicks at a screen point and reports who got it: "host", "beneath" or "" (nobody yet).
    QString clickAt(int x, int y)
    {
        // Both counters are read before the click because they run on through the whole test
        // class. Only the growth since then tells which window got this click.
        const int hostBefore = m_presses.presses;
        const int beneathBefore = m_x.beneathPresses();
        if (!runTool("xdotool", {"mousemove", QString::number(x), QString::number(y), "click", "1"}))
            return "xdotool failed";
        QString who;
        (void)QTest::qWaitFor(
            [&] {
                if (m_presses.presses > hostBefore)
                    who = "host";
                else if (m_x.beneathPresses() > beneathBefore)
                    who = "beneath";
                return !who.isEmpty();
            },
            5000);
        return who;
    }

    // What is wrong with a window outline (in the window's coordinates, seen from a window
    // whose origin is `offset` away) for the orb at (20,20)-(84,84) and a panel with rounded
    // corners at `panel`; empty when nothing is.
    QString outlineProblem(const std::optional<std::vector<host::Rect>> &shape, std::pair<int, int> offset,
                           const host::Rect &panel)
    {
        // An absent outline means an uncut window, which would show its transparent pixels too, so
        // it counts as a problem here.
        if (!shape)
            return "the window has no outline";
        // The points below are in window coordinates, while the rectangles belong to the window
        // whose shape was read. Adding the offset translates between them: for a frame that holds
        // the window at (1, 20), the point (52, 52) is looked up at (53, 72).
        const auto shows = [&](std::int64_t x, std::int64_t y) {
            return std::any_of(shape->begin(), shape->end(),
                               [&](const host::Rect &r) { return r.contains(x + offset.first, y + offset.second); });
        };
        // The corner radius is 20 logical pixels, but the shape is in device pixels: a ratio of 1
        // gives 20, a ratio of 1.5 gives 30.
        const std::int64_t radius = std::lround(20 * m_host.window()->devicePixelRatio());
        // Right and bottom are exclusive, which is why the last column and row below are written
        // as right - 1 and bottom - 1. The panel (20, 120, 300, 200) has right 320 and bottom 320,
        // so its middle is (170, 220).
        const std::int64_t midX = (panel.left + panel.right) / 2, midY = (panel.top + panel.bottom) / 2;
        // Points that must stay visible: the orb's centre, left edge and last row, then the
        // panel's middle and edge points where the rounding has ended. For the panel (20, 120,
        // 300, 200) at ratio 1 those are (40, 120), (20, 140), (319, 220) and (299, 319).
        const std::vector<std::pair<std::int64_t, std::int64_t>> inside = {
            {52, 52},
            {20, 52},
            {52, 83}, // the orb
            {midX, midY},
            {panel.left + radius, panel.top},
            {panel.left, panel.top + radius},
            {panel.right - 1, midY},
            {panel.right - 1 - radius, panel.bottom - 1}, // the panel
        };
        // Points that must be cut away. The one computed from panel.top lies in the gap between
        // orb and panel: for a top of 120 it is (84 + 120) / 2 + 4 = 106, below the orb's end at
        // 84 and above the panel.
        const std::vector<std::pair<std::int64_t, std::int64_t>> outside = {
            {20, 20},
            {83, 83}, // corners of the orb's box
            {14, 52}, // the click margin, where the glow would blend with black
            {52, (84 + panel.top) / 2 + 4},
            {200, 52},
            {360, 360},
            {5, 200}, // around and between
            {panel.left, panel.top},
            {panel.right - 1, panel.top}, // the panel's corners
            {panel.left, panel.bottom - 1},
            {panel.right - 1, panel.bottom - 1},
        };
        // The first wrong point is returned as text, so a failing comparison with an empty string
        // prints which pixel is wrong and in which way.
        for (const auto &[x, y] : inside) {
            if (!shows(x, y))
                return QString("(%1,%2) is cut away").arg(x).arg(y);
        }
        for (const auto &[x, y] : outside) {
            if (shows(x, y))
                return QString("(%1,%2) shows").arg(x).arg(y);
        }
        return {};
    }
    // The window and every frame the window manager put around it show only the orb and the panel.
    QString outlinesProblem(const host::Rect &panel)
    {
        if (QString p = outlineProblem(m_x.boundingShape(xid()), {0, 0}, panel); !p.isEmpty())
            return "window: " + p;
        // Frames are checked with the same points, shifted by the window's position inside each of
        // them. A frame left unshaped would still paint its full rectangle around a correctly cut
        // window. The id is printed in hex, the usual form for X windows.
        for (xcb_window_t frame : m_x.ancestors(xid())) {
            if (QString p = outlineProblem(m_x.boundingShape(frame), m_x.offsetIn(xid(), frame), panel); !p.isEmpty())
                return QString("frame 0x%1: ").arg(frame, 0, 16) + p;
        }
        return {};
    }
    // Whether the window's own bounding shape shows the pixel (x, y).
    bool shows(std::int64_t x, std::int64_t y)
    {
        // An uncut window has no shape and yields false here, although all its pixels are visible.
        // A true result therefore also proves that an outline is set.
        const auto shape = m_x.boundingShape(xid());
        return shape
            && std::any_of(shape->begin(), shape->end(), [&](const host::Rect &r) { return r.contains(x, y); });
    }
    // Looks at the window and all its ancestors, since a shape left on a frame cuts the window
    // just as one on the window itself does.
    bool anyOutline()
    {
        if (m_x.boundingShape(xid()))
            return true;
        const auto frames = m_x.ancestors(xid());
        return std::any_of(frames.begin(), frames.end(),
                           [&](xcb_window_t f) { return m_x.boundingShape(f).has_value(); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_x.ok(), "no X display");
        // Activation, key bindings and work areas below need a live EWMH window manager.
        const auto check = m_x.property32(m_x.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
        // The root window names a check window, which must carry the same property pointing to
        // itself. A window manager that has died can leave the root property behind, so reading
        // that alone would not prove that one is running.
        QVERIFY2(!check.empty() && m_x.property32(check.front(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW) == check,
                 "no window manager runs in this X session");
        QVERIFY(m_host.open("Quillory", QPoint(80, 80), QSize(420, 700)));
        m_app = std::make_unique<MethodChannel>(m_host.messenger()->appSide(), host::WindowHostService::kChannelName);
        // The application's side of the channel: it records what the host sends and answers with
        // success, so the host gets a reply to its notifications.
        m_app->setMethodCallHandler([this](const channels::MethodCall &c, channels::MethodResult r) {
            m_events.emplace_back(c.method, c.arguments);
            r.success();
        });
        m_host.window()->installEventFilter(&m_presses);
        QVERIFY(QTest::qWaitForWindowExposed(m_host.window()));
        QTRY_VERIFY(m_x.isViewable(xid()));
        // Takes the clicks that the host window lets through. Without it clickAt could not tell a
        // click that passed through from one that got lost.
        m_x.createWindowBeneath();
    }

    void floatsWithoutTakingActivation()
    {
        // An input hint of false together with the missing WM_TAKE_FOCUS protocol, checked below,
        // tells the window manager that this window takes no keyboard focus. With WM_TAKE_FOCUS
        // present the window could still take focus by itself, so both halves matter.
        QCOMPARE(m_x.inputHint(xid()), std::optional<bool>(false));
        const auto types = m_x.property32(xid(), "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
        QVERIFY(!types.empty());
        // The property lists types in order of preference, so the first entry is the one that
        // counts.
        QCOMPARE(types.front(), m_x.atom("_NET_WM_WINDOW_TYPE_UTILITY"));
        const auto protocols = m_x.property32(xid(), "WM_PROTOCOLS", XCB_ATOM_ATOM);
        QVERIFY(std::find(protocols.begin(), protocols.end(), m_x.atom("WM_TAKE_FOCUS")) == protocols.end());
        const auto above = m_x.atom("_NET_WM_STATE_ABOVE");
        // The window manager updates this state on its own schedule. QTRY_VERIFY evaluates its
        // expression again on each attempt, so the property has to be read inside the lambda; a
        // value read beforehand would never change.
        QTRY_VERIFY([&] {
            const auto state = m_x.property32(xid(), "_NET_WM_STATE", XCB_ATOM_ATOM);
            return std::find(state.begin(), state.end(), above) != state.end();
        }());
        QVERIFY(m_x.activeWindow() != xid());
        QVERIFY(!m_host.window()->isActive());
        QVERIFY(!m_host.windowHost()->acceptsActivation());
        // A user time of 0 (on the window or on the window that carries its user time).
        const auto timeWindow = m_x.property32(xid(), "_NET_WM_USER_TIME_WINDOW", XCB_ATOM_WINDOW);
        const xcb_window_t timeHolder = timeWindow.empty() ? xid() : timeWindow.front();
        // A user time of 0 asks the window manager not to activate the window when it is mapped.
        QCOMPARE(m_x.property32(timeHolder, "_NET_WM_USER_TIME", XCB_ATOM_CARDINAL), std::vector<std::uint32_t>{0});
    }

    // The rows assume one screen of 1920x1080. Sizes grow to at least 48x48. Too far right, x =
    // 5000 becomes 1920 - 48 = 1872 and the width stays 420, so the rest hangs off the screen; too
    // far down, y becomes 1080 - 48 = 1032. The left edge differs: x = -1000 becomes 0, not a
    // position with 48 pixels left in view.
    void movesWithClamps_data()
    {
        QTest::addColumn<host::Rect>("requested");
        QTest::addColumn<host::Rect>("expected");
        using host::Rect;
        QTest::newRow("plain") << Rect::fromXywh(100, 120, 420, 600) << Rect::fromXywh(100, 120, 420, 600);
        QTest::newRow("too small grows") << Rect::fromXywh(300, 200, 10, 10) << Rect::fromXywh(300, 200, 48, 48);
        QTest::newRow("far right keeps 48 on screen")
            << Rect::fromXywh(5000, 100, 420, 300) << Rect::fromXywh(1920 - 48, 100, 420, 300);
        QTest::newRow("far left snaps to the edge")
            << Rect::fromXywh(-1000, 50, 100, 100) << Rect::fromXywh(0, 50, 100, 100);
        QTest::newRow("far down keeps 48 on screen")
            << Rect::fromXywh(100, 5000, 200, 200) << Rect::fromXywh(100, 1080 - 48, 200, 200);
    }
    void movesWithClamps()
    {
        QFETCH(host::Rect, requested);
        QFETCH(host::Rect, expected);
        const int changesBefore = m_host.windowHost()->geometryChangeCount();
        const MethodReply reply = call("moveNoActivate",
                                       rectMap(std::int32_t(requested.left), std::int32_t(requested.top),
                                               std::int32_t(requested.width()), std::int32_t(requested.height())));
        QVERIFY(reply.isSuccess());
        QVERIFY(reply.result.isNull());
        QTRY_COMPARE(m_x.rootRect(xid()), expected);
        // Exactly one change per request means that the clamped rectangle is applied in one go,
        // not as a move followed by a correction. It also means that a new row must expect a
        // rectangle different from the one the previous row left, or the count would not rise.
        QCOMPARE(m_host.windowHost()->geometryChangeCount(), changesBefore + 1);
        QVERIFY(m_x.activeWindow() != xid());

        // Asking for the rectangle it already has changes nothing at all.
        QVERIFY(call("moveNoActivate",
                     rectMap(std::int32_t(expected.left), std::int32_t(expected.top), std::int32_t(expected.width()),
                             std::int32_t(expected.height())))
                    .isSuccess());
        QCOMPARE(m_host.windowHost()->geometryChangeCount(), changesBefore + 1);
        QCOMPARE(m_x.rootRect(xid()), expected);
    }

    void moveShowsAHiddenWindow()
    {
        QVERIFY(call("hide").isSuccess());
        // The window must be seen to be unmapped first. Otherwise the check after the move could
        // pass on the old, still visible state.
        QTRY_VERIFY(!m_x.isViewable(xid()));
        QVERIFY(call("moveNoActivate", rectMap(150, 160, 300, 320)).isSuccess());
        QTRY_VERIFY(m_x.isViewable(xid()));
        QTRY_COMPARE(m_x.rootRect(xid()), host::Rect::fromXywh(150, 160, 300, 320));
        QVERIFY(m_x.activeWindow() != xid());
    }

    void rejectsMoveWithoutMap_data()
    {
        // Rows carry a plain number because Value is not declared as a Qt meta type here; the test
        // body turns the number into the argument.
        QTest::addColumn<int>("kind");
        QTest::newRow("null") << 0;
        QTest::newRow("list") << 1;
        QTest::newRow("string") << 2;
    }
    void rejectsMoveWithoutMap()
    {
        QFETCH(int, kind);
        const Value argument = kind == 0 ? Value() : kind == 1 ? Value(List{Value(1), Value(2)}) : Value("10,10");
        const int changesBefore = m_host.windowHost()->geometryChangeCount();
        const MethodReply reply = call("moveNoActivate", argument);
        QVERIFY(reply.isError());
        QCOMPARE(reply.errorCode, std::string("bad_args"));
        QCOMPARE(reply.errorMessage, std::optional<std::string>("moveNoActivate expects a map"));
        QVERIFY(reply.errorDetails.isNull());
        // The bad argument has to be refused before the geometry is touched, so the counter must
        // not move.
        QCOMPARE(m_host.windowHost()->geometryChangeCount(), changesBefore);
    }

    void inputShapeFollowsTheRegions()
    {
        // With the window's origin at (200, 200), each click below is written as 200 plus a point
        // in window coordinates.
        QVERIFY(moveTo(200, 200, 400, 400));

        // The lone orb: an ellipse grown by 8 pixels around (40,40)-(104,104).
        QVERIFY(call("setClickableRegions", Value(List{region(40, 40, 64, 64)})).isSuccess());
        // The grown ellipse has the box (32, 32)-(112, 112), its centre at (72, 72) and a radius
        // of 40. The point (34, 34) is in that box but about 54 pixels from the centre, so it
        // misses; (42, 72) is 30 away and hits even the ungrown body with its radius of 32.
        QCOMPARE(clickAt(200 + 72, 200 + 72), QString("host"));
        QCOMPARE(clickAt(200 + 300, 200 + 300), QString("beneath"));
        QCOMPARE(clickAt(200 + 34, 200 + 34), QString("beneath")); // corner of the box, outside the ellipse
        QCOMPARE(clickAt(200 + 42, 200 + 72), QString("host")); // the body's edge
        // (The click margin around the body takes clicks only under a compositor: below.)

        // Several regions: only their union takes clicks.
        QVERIFY(
            call("setClickableRegions", Value(List{region(0, 0, 100, 100), region(200, 200, 100, 100)})).isSuccess());
        QCOMPARE(clickAt(200 + 50, 200 + 50), QString("host"));
        // This point lies between the two regions, inside a box drawn around both. It would hit
        // the host if that box were used in place of the union. The same goes for (34, 150) below.
        QCOMPARE(clickAt(200 + 150, 200 + 150), QString("beneath"));
        QCOMPARE(clickAt(200 + 250, 200 + 250), QString("host"));
        QCOMPARE(clickAt(200 + 34, 200 + 150), QString("beneath"));

        // A single empty region changes nothing.
        QVERIFY(call("setClickableRegions", Value(List{region(10, 10, 0, 50)})).isSuccess());
        // Still falling through proves that the earlier pair of regions is in force. Had the empty
        // region been taken as "no regions", the whole window would accept clicks and this one
        // would hit the host.
        QCOMPARE(clickAt(200 + 150, 200 + 150), QString("beneath"));

        // No region (or an argument that is no list): the whole window.
        QVERIFY(call("setClickableRegions", Value("nothing")).isSuccess());
        QCOMPARE(clickAt(200 + 150, 200 + 150), QString("host"));
        QCOMPARE(clickAt(200 + 390, 200 + 390), QString("host"));
        QCOMPARE(clickAt(200 + 410, 200 + 150), QString("beneath")); // outside the window
    }

    void shapeSurvivesHideAndShow()
    {
        // The click positions below rely on the window still being at (200, 200) with a size of
        // 400x400, as the test before this one left it.
        QVERIFY(call("setClickableRegions", Value(List{region(40, 40, 64, 64)})).isSuccess());
        QVERIFY(call("hide").isSuccess());
        QTRY_VERIFY(!m_x.isViewable(xid()));
        QVERIFY(call("showNoActivate").isSuccess());
        QTRY_VERIFY(m_x.isViewable(xid()));
        QVERIFY(QTest::qWaitForWindowExposed(m_host.window()));
        // The window manager made a new frame; the shape is copied onto it again after the map.
        QTRY_COMPARE(clickAt(200 + 300, 200 + 300), QString("beneath"));
        QCOMPARE(clickAt(200 + 72, 200 + 72), QString("host"));
        QVERIFY(m_x.activeWindow() != xid());
        // An empty list lifts the shape, so the following tests start with a window that takes
        // clicks everywhere.
        QVERIFY(call("setClickableRegions", Value(List{})).isSuccess());
    }

    // Without a compositing manager the transparent pixels of the window are black: the
    // window shows only the orb and the panel. A compositor blends the edges, so while one
    // runs the window is not cut; the cut follows it starting and stopping.
    void showsOnlyOrbAndPanelWithoutCompositor()
    {
        // A compositing manager announces itself by owning this selection for screen 0. The first
        // half of the test needs it to be free, because the cut depends on no compositor running.
        QVERIFY2(m_x.selectionOwner("_NET_WM_CM_S0") == XCB_WINDOW_NONE,
                 "a compositing manager already runs in this X session");
        QVERIFY(moveTo(200, 200, 400, 400));
        // A failing check returns from the test function at once. The guard then still clears the
        // regions, so later tests don't inherit a cut window.
        auto reset = qScopeGuard([&] { call("setClickableRegions", Value(List{})); });
        const auto panel = host::Rect::fromXywh(20, 120, 300, 200);
        QVERIFY(
            call("setClickableRegions", Value(List{region(20, 20, 64, 64), region(20, 120, 300, 200)})).isSuccess());
        QTRY_COMPARE(outlinesProblem(panel), QString());
        // The lone orb shows its body only, so nothing around it can take a click either.
        QVERIFY(call("setClickableRegions", Value(List{region(20, 20, 64, 64)})).isSuccess());
        // The orb's body spans x 20 to 84, and (14, 52) lies in the 8-pixel margin beside it,
        // which must be cut here. Testing (52, 52) as well rules out a missing shape, for which
        // shows() is false everywhere.
        QTRY_VERIFY(shows(52, 52) && !shows(14, 52));
        QCOMPARE(clickAt(200 + 22, 200 + 52), QString("host"));
        QCOMPARE(clickAt(200 + 16, 200 + 52), QString("beneath"));
        // The pair is set again before the compositor starts because the lone orb keeps an outline
        // even under a compositor. With it in place, the wait for anyOutline() to turn false could
        // not succeed.
        QVERIFY(
            call("setClickableRegions", Value(List{region(20, 20, 64, 64), region(20, 120, 300, 200)})).isSuccess());

        QProcess compositor;
        compositor.start("xcompmgr", {});
        QVERIFY(compositor.waitForStarted(5000));
        // Stops the compositor when a check fails midway, as it would otherwise change what later
        // tests see. The guard is declared after the process object, so it runs before that object
        // is destroyed.
        auto stop = qScopeGuard([&] {
            compositor.terminate();
            compositor.waitForFinished(5000);
        });
        // A started process isn't yet a working compositor. Owning the selection is the sign to
        // wait for.
        QTRY_VERIFY(m_x.selectionOwner("_NET_WM_CM_S0") != XCB_WINDOW_NONE);
        QTRY_VERIFY(!anyOutline());
        // Clicks still reach only the orb and the panel.
        QCOMPARE(clickAt(200 + 200, 200 + 52), QString("beneath"));
        // The window is uncut now, yet (200, 52), right of the orb, lets the click through while
        // (170, 220), the panel's middle, takes it. What is visible and what takes clicks are thus
        // limited separately.
        QCOMPARE(clickAt(200 + 170, 200 + 220), QString("host"));
        // New regions under the compositor leave the window uncut; the lone orb keeps its ellipse.
        QVERIFY(
            call("setClickableRegions", Value(List{region(20, 20, 64, 64), region(20, 130, 300, 200)})).isSuccess());
        QVERIFY(!anyOutline());
        QVERIFY(call("setClickableRegions", Value(List{region(20, 20, 64, 64)})).isSuccess());
        // The margin is back: the grown ellipse reaches 40 pixels from its centre (52, 52), and
        // this point is 38 away. The click at (16, 52), which fell through without a compositor,
        // is 36 away and now hits.
        QTRY_VERIFY(shows(14, 52)); // the glow in the margin blends now
        QCOMPARE(clickAt(200 + 16, 200 + 52), QString("host")); // and the margin takes clicks
        QVERIFY(
            call("setClickableRegions", Value(List{region(20, 20, 64, 64), region(20, 130, 300, 200)})).isSuccess());
        QVERIFY(!anyOutline());

        compositor.terminate();
        QVERIFY(compositor.waitForFinished(5000));
        stop.dismiss();
        QTRY_COMPARE(m_x.selectionOwner("_NET_WM_CM_S0"), xcb_window_t(XCB_WINDOW_NONE));
        // The panel moved from y = 120 to y = 130 while the window was uncut. The new cut must use
        // those latest regions, not the ones from the last time it was cut.
        QTRY_COMPARE(outlinesProblem(host::Rect::fromXywh(20, 130, 300, 200)), QString());

        // No regions: the whole window shows again.
        reset.dismiss();
        QVERIFY(call("setClickableRegions", Value(List{})).isSuccess());
        QVERIFY(!anyOutline());
    }

    // Takes the keyboard only when asked, and gives it back to the window that had it.
    void activatesOnlyWhenAsked()
    {
        QWindow document;
        document.setTitle(QStringLiteral("document"));
        document.setGeometry(600, 400, 200, 100);
        document.show();
        QVERIFY(QTest::qWaitForWindowExposed(&document));
        const auto documentXid = xcb_window_t(document.winId());
        // Gives the keyboard to a known window first, so that the test can tell whether the host
        // later hands it back to the right one.
        QVERIFY(runTool("xdotool", {"windowactivate", "--sync", QString::number(documentXid)}));
        QTRY_COMPARE(m_x.activeWindow(), documentXid);

        QVERIFY(call("focusForTextInput").isSuccess());
        QTRY_COMPARE(m_x.activeWindow(), xid());
        QTRY_VERIFY(m_host.window()->isActive());
        // Taking the keyboard on request also switches the input hint to true; restoreNoActivate
        // must switch it back, or the window manager could go on giving the window focus.
        QCOMPARE(m_x.inputHint(xid()), std::optional<bool>(true));
        QVERIFY(m_host.windowHost()->acceptsActivation());

        QVERIFY(call("restoreNoActivate").isSuccess());
        QTRY_COMPARE(m_x.inputHint(xid()), std::optional<bool>(false));
        QVERIFY(!m_host.windowHost()->acceptsActivation());
        QTRY_COMPARE(m_x.activeWindow(), documentXid);

        // Showing the window (back to the menu) hands the keyboard back too.
        QVERIFY(call("focusForTextInput").isSuccess());
        // The host must really hold the keyboard before showNoActivate, or the check that the
        // document gets it back would pass without proving anything.
        QTRY_COMPARE(m_x.activeWindow(), xid());
        QVERIFY(call("showNoActivate").isSuccess());
        QTRY_COMPARE(m_x.activeWindow(), documentXid);
        QVERIFY(!m_host.windowHost()->acceptsActivation());
        document.hide();

        QVERIFY(call("setAcceptsActivation", Value(true)).isSuccess());
        QTRY_COMPARE(m_x.inputHint(xid()), std::optional<bool>(true));
        // Sent right after a real true, so the hint visibly has to fall back. A non-boolean is not
        // merely ignored, which would have left it at true.
        QVERIFY(call("setAcceptsActivation", Value(1)).isSuccess()); // not a boolean: false
        QTRY_COMPARE(m_x.inputHint(xid()), std::optional<bool>(false));
        QVERIFY(!m_host.windowHost()->acceptsActivation());
    }

    void hotkeyTakenByAnotherClientAnswersFalse()
    {
        // The test's X client is a separate connection, and X lets one client at a time grab a
        // given key with given modifiers. 0x78 in the call below is the virtual-key code of the
        // same F9.
        QVERIFY(m_x.grabKey(kXkF9, kControl | kAlt));
        QCOMPARE(call("registerHotkey", hotkey(Value(true), true, false, 0x78)).result, Value(false));
        QVERIFY(!m_host.windowHost()->hotkeyRegistered());
        m_x.ungrabKey(kXkF9, kControl | kAlt);

        // Only the Caps Lock variant is taken: the variants that did succeed are released.
        QVERIFY(m_x.grabKey(kXkF9, kControl | kAlt | kLock));
        QCOMPARE(call("registerHotkey", hotkey(Value(true), true, false, 0x78)).result, Value(false));
        // X matches modifiers exactly, so a hotkey that should work with Caps Lock on needs an
        // extra grab for that state. Here one of those grabs was refused. This call succeeds only
        // if the host has released the plain Ctrl+Alt+F9 grab, so a failed registration leaves
        // nothing half taken.
        QVERIFY(m_x.grabKey(kXkF9, kControl | kAlt));
        m_x.ungrabKey(kXkF9, kControl | kAlt);
        m_x.ungrabKey(kXkF9, kControl | kAlt | kLock);

        // The window manager's own bindings count as taken (openbox binds Super+E).
        QCOMPARE(call("registerHotkey", hotkey(Value(false), false, false, 'E', true)).result, Value(false));
        // Not a map, or a code that names no key.
        QCOMPARE(call("registerHotkey", Value(List{})).result, Value(false));
        QCOMPARE(call("registerHotkey", hotkey(Value(true), true, false, 0x07)).result, Value(false));
    }

    void hotkeyPressReachesTheApplication()
    {
        QCOMPARE(call("registerHotkey", hotkey(Value(true), true, false, 32)).result, Value(true));
        QVERIFY(m_host.windowHost()->hotkeyRegistered());
        QVERIFY(!m_x.grabKey(kXkSpace, kControl | kAlt)); // we hold it now
        const int before = eventCount("onHotkey");
        QVERIFY(runTool("xdotool", {"key", "ctrl+alt+space"}));
        QTRY_COMPARE(eventCount("onHotkey"), before + 1);
        QVERIFY(m_events.back().second.isNull());
        // QTRY_COMPARE stops as soon as the count fits. Waiting a little and comparing again
        // catches a second event that arrives late for the same press.
        QTest::qWait(100);
        QCOMPARE(eventCount("onHotkey"), before + 1);

        // Holding the combination down (auto-repeat) is still one press.
        QVERIFY(runTool("xdotool", {"keydown", "ctrl+alt+space"}));
        // Held long enough for auto-repeat to set in at a usual repeat delay, so that repeated key
        // events have the chance to be counted wrongly.
        QTest::qWait(800);
        QVERIFY(runTool("xdotool", {"keyup", "ctrl+alt+space"}));
        QTRY_COMPARE(eventCount("onHotkey"), before + 2);
        QTest::qWait(100);
        QCOMPARE(eventCount("onHotkey"), before + 2);

        // A new registration releases the old combination even when it fails itself.
        QVERIFY(m_x.grabKey(kXkF9, kControl | kAlt));
        QCOMPARE(call("registerHotkey", hotkey(Value(true), true, false, 0x78)).result, Value(false));
        // Succeeds only if the host let go of Ctrl+Alt+Space, although the F9 registration that
        // replaced it was refused. The host now holds no hotkey at all.
        QVERIFY(m_x.grabKey(kXkSpace, kControl | kAlt));
        m_x.ungrabKey(kXkSpace, kControl | kAlt);
        m_x.ungrabKey(kXkF9, kControl | kAlt);
    }

    void hotkeyOnAnyKey_data()
    {
        QTest::addColumn<int>("vk");
        // Both columns mean the same physical key: the first as the virtual-key code that the
        // application sends, the second by its X key name. Page Down, for instance, is 0x22 in one
        // and Next in the other.
        QTest::addColumn<QString>("keys"); // as xdotool presses them
        QTest::newRow("enter") << 0x0D << "ctrl+alt+Return";
        QTest::newRow("numpad 1") << 0x61 << "ctrl+alt+KP_End"; // Num Lock is off
        QTest::newRow("semicolon key") << 0xBA << "ctrl+alt+semicolon";
        QTest::newRow("delete") << 0x2E << "ctrl+alt+Delete";
        QTest::newRow("mute") << 0xAD << "ctrl+alt+XF86AudioMute";
        QTest::newRow("page down") << 0x22 << "ctrl+alt+Next";
    }
    void hotkeyOnAnyKey()
    {
        QFETCH(int, vk);
        QFETCH(QString, keys);
        QCOMPARE(call("registerHotkey", hotkey(Value(true), true, false, vk)).result, Value(true));
        // Releases the key after each row, even one that failed, so that no grab carries over into
        // the next.
        auto release = qScopeGuard([&] { call("unregisterHotkey"); });
        const int before = eventCount("onHotkey");
        QVERIFY(runTool("xdotool", {"key", keys}));
        QTRY_COMPARE(eventCount("onHotkey"), before + 1);
    }

    void refusedHotkeySaysWhy_data()
    {
        QTest::addColumn<int>("vk");
        QTest::addColumn<bool>("takenFirst");
        // The text is used as a regular expression, hence the escaped plus signs.
        QTest::addColumn<QString>("reason");
        QTest::newRow("not on this keyboard")
            << 0x7C << false << "Ctrl\\+Alt\\+F13 not registered: no key of the current keyboard layout types F13";
        QTest::newRow("no key at all") << 0x07 << false
                                       << "Ctrl\\+Alt\\+key 0x07 not registered: virtual-key code 7 names no key";
        QTest::newRow("taken")
            << 0x78 << true << "Ctrl\\+Alt\\+F9 not registered: another program or the window manager already uses it";
    }
    void refusedHotkeySaysWhy()
    {
        QFETCH(int, vk);
        QFETCH(bool, takenFirst);
        QFETCH(QString, reason);
        if (takenFirst)
            QVERIFY(m_x.grabKey(kXkF9, kControl | kAlt));
        auto release = qScopeGuard([&] {
            if (takenFirst)
                m_x.ungrabKey(kXkF9, kControl | kAlt);
        });
        // Has to come before the call that logs the warning. QTest also fails the test when the
        // expected message does not appear, so this checks the text rather than just hiding it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(reason));
        QCOMPARE(call("registerHotkey", hotkey(Value(true), true, false, vk)).result, Value(false));
        // The tray says so too: a shortcut that does nothing is otherwise a mystery.
        const QString tip = m_host.windowHost()->trayToolTip();
        QVERIFY2(tip.startsWith("Quillory\n") && tip.contains("does not work") && tip.contains("Settings"),
                 qPrintable(tip));
        // Takes the pattern up to its first space and drops the backslashes, which turns
        // "Ctrl\+Alt\+F9 not registered..." into "Ctrl+Alt+F9". The tooltip must name the
        // combination that failed.
        QVERIFY2(tip.contains(reason.section(' ', 0, 0).remove('\\')), qPrintable(tip));
        // A registration that works clears the complaint, and the tooltip is back to the bare
        // name.
        QCOMPARE(call("registerHotkey", hotkey(Value(true), true, false, 0x77)).result, Value(true)); // F8
        QCOMPARE(m_host.windowHost()->trayToolTip(), QStringLiteral("Quillory"));
        call("unregisterHotkey");
    }

    // On a German keyboard AltGr+Q types "@": a binding made from that key symbol grabs the Q
    // key at its AltGr level, never the "2" key that types "@" on a US keyboard.
    void layoutSymbolHotkeyOnGermanKeyboard()
    {
        // Changes the layout of the whole X server, not just of this process, so the guard below
        // has to put the US layout back for the tests that follow.
        QVERIFY(runTool("setxkbmap", {"de"}));
        auto restore = qScopeGuard([&] {
            call("unregisterHotkey");
            runTool("setxkbmap", {"us"});
        });
        QTest::qWait(200); // the new keyboard map reaches the host's connection
        // Built by hand because hotkey() has no place for "keysym" and "keyName". The virtual-key
        // code is 0, and the key is given by its X symbol: 0x40 is "@".
        const Value request(Map{{Value("control"), Value(true)},
                                {Value("alt"), Value(false)},
                                {Value("shift"), Value(false)},
                                {Value("win"), Value(false)},
                                {Value("vk"), Value(std::int32_t(0))},
                                {Value("keysym"), Value(std::int32_t(0x40))},
                                {Value("keyName"), Value("@")}});
        QCOMPARE(call("registerHotkey", request).result, Value(true));
        const int before = eventCount("onHotkey");
        // Ctrl+2 and Ctrl+Q are other keys.
        QVERIFY(runTool("xdotool", {"key", "ctrl+2", "ctrl+q"}));
        QTest::qWait(200);
        QCOMPARE(eventCount("onHotkey"), before);
        // AltGr is held down explicitly while Q is pressed, since the grab is for Q with the
        // level-3 modifier. The plain Ctrl+Q above had to go unanswered for the same reason.
        QVERIFY(runTool("xdotool", {"keydown", "ctrl", "keydown", "ISO_Level3_Shift", "key", "q", "keyup",
                                    "ISO_Level3_Shift", "keyup", "ctrl"}));
        QTRY_COMPARE(eventCount("onHotkey"), before + 1);
    }

    void hotkeyFollowsKeyboardMapChanges()
    {
        const int f9 = m_x.keycode(kXkF9);
        // Keycode 200 serves as the spare key that F9 moves to, so F9 must exist and must not be
        // there already.
        QVERIFY(f9 != 0 && f9 != 200);
        QCOMPARE(call("registerHotkey", hotkey(Value(true), true, false, 0x78)).result, Value(true));
        auto restore = qScopeGuard([&] {
            runTool("xmodmap", {"-e", QString("keycode %1 = F9").arg(f9), "-e", "keycode 200 ="});
            call("unregisterHotkey");
        });
        // F9 moves to another key: the grab moves with it.
        QVERIFY(runTool("xmodmap", {"-e", QString("keycode %1 = F10").arg(f9), "-e", "keycode 200 = F9"}));
        // Waits until the host holds F9 at its new place, which shows in the test client's own
        // grab being refused. If that grab succeeds, the host isn't there yet, so it is released
        // at once and the comma expression yields false for another try. Keeping it would block
        // the very grab being waited for.
        QTRY_VERIFY(!m_x.grabKey(kXkF9, kControl | kAlt) || (m_x.ungrabKey(kXkF9, kControl | kAlt), false));
        const int before = eventCount("onHotkey");
        QVERIFY(runTool("xdotool", {"key", "ctrl+alt+F9"}));
        QTRY_COMPARE(eventCount("onHotkey"), before + 1);
        QVERIFY(m_host.windowHost()->hotkeyRegistered());
    }

    void onlyBooleanTrueSetsAModifier()
    {
        // "control": 1 is no boolean: Shift+K is grabbed, not Ctrl+Shift+K.
        QCOMPARE(call("registerHotkey", hotkey(Value(1), false, true, 'K')).result, Value(true));
        // A refused grab means that the host holds the combination. Shift+K is held and
        // Ctrl+Shift+K is free, so the integer 1 did not count as "control".
        QVERIFY(!m_x.grabKey(kXkK, kShift));
        QVERIFY(m_x.grabKey(kXkK, kShift | kControl));
        m_x.ungrabKey(kXkK, kShift | kControl);
        QVERIFY(call("unregisterHotkey").isSuccess());
        QVERIFY(!m_host.windowHost()->hotkeyRegistered());
        QVERIFY(m_x.grabKey(kXkK, kShift));
        m_x.ungrabKey(kXkK, kShift);
    }

    void reportsWorkAreas()
    {
        const MethodReply reply = call("getWorkAreas");
        QVERIFY(reply.isSuccess());
        const auto *areas = reply.result.getIf<List>();
        QVERIFY(areas);
        QCOMPARE(areas->size(), std::size_t(1));
        const Value &area = areas->front();
        QCOMPARE(args::intAt(area, "left"), 0);
        QCOMPARE(args::intAt(area, "top"), 0);
        QCOMPARE(args::intAt(area, "width"), 1920);
        QCOMPARE(args::intAt(area, "height"), 1080);
        QCOMPARE(*area.find("scale"), Value(1.0));
        QCOMPARE(*area.find("primary"), Value(true));
    }

    void workAreasLeaveOutPanels()
    {
        const xcb_window_t panel = m_x.createTopPanel(30);
        auto cleanup = qScopeGuard([&] { m_x.destroyWindow(panel); });
        // The panel takes 30 pixels at the top, leaving 1080 - 30 = 1050. The call is repeated
        // inside the lambda because the window manager needs time to reserve the strip.
        QTRY_VERIFY([&] {
            const MethodReply reply = call("getWorkAreas");
            const auto *areas = reply.result.getIf<List>();
            return areas && areas->size() == 1 && args::intAt(areas->front(), "top") == 30
                && args::intAt(areas->front(), "height") == 1050 && args::intAt(areas->front(), "width") == 1920;
        }());
        // The panel is destroyed by hand from here on, so the guard must not destroy it a second
        // time. The wait afterwards makes sure that the next tests see the full screen again.
        cleanup.dismiss();
        m_x.destroyWindow(panel);
        QTRY_VERIFY(args::intAt(call("getWorkAreas").result.get<List>().front(), "top") == 0);
    }

    void monitorChangesAreAnnounced()
    {
        const int before = eventCount("onDisplaysChanged");
        // Defines a virtual monitor, 960 pixels (254 mm) wide and 1080 pixels (286 mm) high at (0,
        // 0), tied to no output. One change may be announced more than once, so the check below
        // asks for more events than before, not for exactly one.
        QVERIFY(runTool("xrandr", {"--setmonitor", "probe", "960/254x1080/286+0+0", "none"}));
        auto cleanup = qScopeGuard([] { runTool("xrandr", {"--delmonitor", "probe"}); });
        QTRY_VERIFY(eventCount("onDisplaysChanged") > before);
    }

    void reportsWorkAreasOfSeveralMonitorsAndTheirScale()
    {
        auto cleanup = qScopeGuard([] {
            runTool("xrandr", {"--delmonitor", "left"});
            runTool("xrandr", {"--delmonitor", "right"});
            runTool("xprop", {"-root", "-remove", "RESOURCE_MANAGER"});
        });
        // A 144 dpi resource database is a DPI change the application hears of.
        const int displayEventsBefore = eventCount("onDisplaysChanged");
        // The setting goes to xrdb through its standard input. 144 dpi over the usual 96 is the
        // scale of 1.5 expected for each area below.
        QVERIFY(runTool("xrdb", {"-merge"}, "Xft.dpi: 144\n"));
        QTRY_VERIFY(eventCount("onDisplaysChanged") > displayEventsBefore);
        // Two virtual monitors side by side.
        QVERIFY(runTool("xrandr", {"--setmonitor", "left", "960/254x1080/286+0+0", "none"}));
        QVERIFY(runTool("xrandr", {"--setmonitor", "right", "960/254x1080/286+960+0", "none"}));

        const MethodReply reply = call("getWorkAreas");
        const auto *areas = reply.result.getIf<List>();
        QVERIFY(areas);
        // Allows more than two areas and then looks for the two it defined. Checking the width of
        // 960 as well as the left edge keeps a full-width area at 0 from passing as the left half.
        QVERIFY2(areas->size() >= 2, reply.result.toDebugString().c_str());
        int primaries = 0;
        bool sawLeft = false, sawRight = false;
        for (const Value &area : *areas) {
            QCOMPARE(*area.find("scale"), Value(1.5));
            primaries += args::boolAt(area, "primary") ? 1 : 0;
            if (args::intAt(area, "left") == 0 && args::intAt(area, "width") == 960)
                sawLeft = true;
            if (args::intAt(area, "left") == 960 && args::intAt(area, "width") == 960)
                sawRight = true;
        }
        QVERIFY(sawLeft && sawRight);
        QCOMPARE(primaries, 1);
    }

    void reportsTheCursor()
    {
        QVERIFY(runTool("xdotool", {"mousemove", "321", "456"}));
        const MethodReply reply = call("getCursorPosition");
        QVERIFY(reply.isSuccess());
        QCOMPARE(reply.result, Value(Map{{Value("x"), Value(321)}, {Value("y"), Value(456)}}));
    }

    void trayMenuAndClicksBecomeActions()
    {
        QMenu *menu = m_host.windowHost()->trayMenu();
        QCOMPARE(m_host.windowHost()->hasTrayIcon(), QSystemTrayIcon::isSystemTrayAvailable());
        // Without a tray nothing could open the menu: it is not built (the tray tests use one).
        QCOMPARE(menu != nullptr, m_host.windowHost()->hasTrayIcon());
        m_events.clear();
        // Calls the activation handler directly, so this part also runs where there is no tray.
        // The menu checks after it need one and are skipped otherwise.
        m_host.windowHost()->handleTrayActivation(QSystemTrayIcon::Trigger);
        QTRY_COMPARE(eventCount("onTrayAction"), 1);
        if (!menu)
            return;
        QStringList labels;
        for (QAction *action : menu->actions())
            labels << (action->isSeparator() ? QString("-") : action->text());
        QCOMPARE(labels, (QStringList{"Show", "Hide", "Settings", "-", "Exit"}));

        m_events.clear();
        for (QAction *action : menu->actions())
            action->trigger();
        m_host.windowHost()->handleTrayActivation(QSystemTrayIcon::Trigger);
        m_host.windowHost()->handleTrayActivation(QSystemTrayIcon::Context);
        m_host.windowHost()->handleTrayActivation(QSystemTrayIcon::DoubleClick);
        // Four menu entries send an action and the separator sends none. Of the three activations,
        // the click and the double click each send "show" while the context click sends nothing,
        // which makes 4 + 2 = 6.
        QTRY_COMPARE(eventCount("onTrayAction"), 6);
        std::vector<Value> actions;
        for (const auto &[method, argument] : m_events) {
            if (method == "onTrayAction")
                actions.push_back(argument);
        }
        QCOMPARE(actions,
                 (std::vector<Value>{Value("show"), Value("hide"), Value("settings"), Value("exit"), Value("show"),
                                     Value("show")}));
    }

    void otherMethodsAreNotImplemented()
    {
        QVERIFY(call("resizeOrb").isNotImplemented());
        // The selection channel answers its own methods (with a map) and nothing else.
        QVERIFY(callOn("quillory/selection", "captureSelection").isSuccess());
        QVERIFY(callOn("quillory/selection", "pasteText").isNotImplemented());
        QVERIFY(callOn("quillory/audio", "volume").isNotImplemented());
        // Event channels are driven by the method calls "listen" and "cancel". The cancel that
        // follows ends the stream that this call opens.
        QVERIFY(callOn("quillory/audio_pcm", "listen").isSuccess());
        QVERIFY(callOn("quillory/audio_pcm", "cancel").isSuccess());
    }
};

// Generates a main function that sets up the Qt application and runs the slots. The .moc file is
// included below because the Q_OBJECT class is defined in this source file rather than in a
// header.
QTEST_MAIN(WindowHostTests)
#include "window_host_tests.moc"
