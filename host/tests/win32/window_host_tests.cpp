// The Win32 window host under Wine: styles and non-activation, the move clamp, the orb's
// window region and the hit test, the hotkey, tray commands and display events, all driven
// through the "quillory/windows_host" channel with encoded calls.

#include "check.h"
#include "wine_fixture.h"
#include "host_entry.h"
#include "window_host_service.h"

#include "quillory/channels/args.h"

#include <thread>

using namespace quillory;
using channels::List;
using channels::Map;
using channels::Value;
using host::win32::WindowHostService;
using test::HostFixture;
using test::pumpUntil;

namespace {

// Runs a set of test functions, named in a table in main, against a real host window. Most tests
// build a HostFixture, send a named call with encoded arguments through it, then compare the reply
// with what Win32 reports about the window. Traffic the other way starts with a window message or
// injected input and is read back from the fixture's events list, which fills as messages are
// pumped. Later checks in a test often lean on the state left by earlier ones, so the order of
// calls matters. The last two tests work on the window class, the entry function and the task
// queue directly.
constexpr const char *kChannel = "quillory/windows_host";

// An ordinary application window that holds the foreground, as the user's editor would.
class ForegroundApp {
public:
    // Pumps messages until the system reports the new window as foreground, because callers
    // compare GetForegroundWindow with it straight afterwards.
    ForegroundApp()
    {
        window = CreateWindowExW(0, L"STATIC", L"user app", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 400, 300,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(window);
        pumpUntil([this] { return GetForegroundWindow() == window; });
    }
    ~ForegroundApp() { DestroyWindow(window); }
    HWND window = nullptr;
};

// Builds one clickable region in client coordinates. Its size keys are "w" and "h", unlike the
// "width" and "height" that moveNoActivate takes.
Map rect(int x, int y, int w, int h)
{
    return Map{{"x", Value(x)}, {"y", Value(y)}, {"w", Value(w)}, {"h", Value(h)}};
}

// Whether two regions cover the same pixels of `area` (Wine keeps a window region in its own
// band layout, so the rectangle lists may differ).
bool samePixels(HRGN a, HRGN b, RECT area)
{
    // The right and bottom edges are excluded, as in any RECT. The negations turn both BOOL
    // results into true or false, so two different non-zero values still compare equal.
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (!PtInRegion(a, x, y) != !PtInRegion(b, x, y))
                return false;
    return true;
}

// WM_NCHITTEST carries a screen position packed into two signed 16-bit halves, so a client point
// has to be converted before it is sent.
LPARAM screenPoint(HWND window, int clientX, int clientY)
{
    POINT p{clientX, clientY};
    ClientToScreen(window, &p);
    return MAKELPARAM(static_cast<short>(p.x), static_cast<short>(p.y));
}

// Follows one window through its activation modes: created non-activating, made activating for
// text input, put back, then switched by setAcceptsActivation. The extended style is read again
// after each switch, since the earlier copy in `ex` would be stale.
void stylesAndNonActivation()
{
    HostFixture f(kChannel);
    CHECK(f.opened);
    // Wine's stand-alone tray window takes the foreground when the tray icon appears: the
    // user's application is activated after that.
    ForegroundApp app;
    HWND w = f.window();
    const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
    const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
    CHECK(style & WS_POPUP);
    // WS_CAPTION covers two style bits, so this fails if even one of the frame bits is set.
    CHECK(!(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU)));
    // Compared with the full mask because a plain non-zero test would pass with a single one of
    // the three bits.
    CHECK((ex & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST))
          == (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
    CHECK(!(ex & WS_EX_APPWINDOW));
    CHECK(IsWindowVisible(w));
    RECT r{};
    GetWindowRect(w, &r);
    CHECK_EQ(r.left, 80L);
    CHECK_EQ(r.right - r.left, 420L);
    CHECK_EQ(r.bottom - r.top, 700L);
    // The view fills the client area as a child.
    CHECK_EQ(GetParent(f.view->viewWindow()), w);

    // Shown, clicked: the user's application keeps the foreground.
    CHECK_EQ(GetForegroundWindow(), app.window);
    CHECK(f.call("showNoActivate").isSuccess());
    test::pumpFor(100);
    CHECK_EQ(GetForegroundWindow(), app.window);
    // Sending the message asks the window procedure directly, without a real click. MA_NOACTIVATE
    // refuses activation but still lets the mouse message through, whereas MA_NOACTIVATEANDEAT
    // would swallow it.
    CHECK_EQ(SendMessageW(w, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(w), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
             static_cast<LRESULT>(MA_NOACTIVATE));

    // A text field needs the keyboard: the window becomes activating and takes the foreground.
    CHECK(f.call("focusForTextInput").isSuccess());
    CHECK(!(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_NOACTIVATE));
    // The foreground change may need messages to be processed first, so it is polled for instead
    // of read once.
    CHECK(pumpUntil([w] { return GetForegroundWindow() == w; }));
    CHECK(f.call("restoreNoActivate").isSuccess());
    CHECK(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_NOACTIVATE);

    // Only a boolean true makes it activating.
    CHECK(f.call("setAcceptsActivation", Value(1)).isSuccess());
    CHECK(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    CHECK(f.call("setAcceptsActivation", Value(true)).isSuccess());
    CHECK(!(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_NOACTIVATE));
    // The service's own flag has to agree with the style bit checked just above.
    CHECK(f.host.windowHost()->AcceptsActivation());

    CHECK(f.call("hide").isSuccess());
    CHECK(!IsWindowVisible(w));
    CHECK(f.call("noSuchMethod").isNotImplemented());
}

// Sends one move request per table row and compares the resulting window rectangle, then checks a
// repeated rectangle and a malformed argument. The repeat check depends on where the last row
// leaves the window.
void moveClamp()
{
    HostFixture f(kChannel);
    HWND w = f.window();
    // The virtual screen spans the monitors, and its origin is negative when one lies left of or
    // above the primary. The limits are therefore built from vx and vy, not from zero.
    const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN), vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);

    struct Row {
        const char *name;
        std::int64_t x, y, width, height; // request
        RECT expected;
    };
    // The left edge is held between vx and vx + vw - 48. A 300 wide window pushed far right thus
    // ends at vx + vw - 48 + 300 = vx + vw + 252. In the last row 2^32 + 200 keeps its low 32
    // bits, 200. That row must stay last, as the check after the loop repeats its result.
    const Row rows[] = {
        {"tiny window grows to 48 x 48", 100, 120, 10, 10, {100, 120, 148, 168}},
        {"far right keeps 48 pixels on screen", vx + vw + 5000, 50, 300, 200, {vx + vw - 48, 50, vx + vw + 252, 250}},
        {"far below keeps 48 pixels on screen", 40, vy + vh + 900, 100, 100, {40, vy + vh - 48, 140, vy + vh + 52}},
        {"left of the screen snaps to its edge", vx - 5000, 60, 200, 100, {vx, 60, vx + 200, 160}},
        {"above the screen snaps to its edge", 60, vy - 4000, 100, 80, {60, vy, 160, vy + 80}},
        {"64-bit integers are cut to 32 bits", (std::int64_t{1} << 32) + 200, 10, 100, 100, {200, 10, 300, 110}},
    };
    for (const Row &row : rows) {
        test::currentTest() = row.name;
        const Map arg{
            {"x", Value(row.x)}, {"y", Value(row.y)}, {"width", Value(row.width)}, {"height", Value(row.height)}};
        CHECK(f.call("moveNoActivate", arg).isSuccess());
        RECT r{};
        GetWindowRect(w, &r);
        CHECK_EQ(r.left, row.expected.left);
        CHECK_EQ(r.top, row.expected.top);
        CHECK_EQ(r.right, row.expected.right);
        CHECK_EQ(r.bottom, row.expected.bottom);
    }
    // The loop left the last row's name here, so the test's own name is put back for the remaining
    // checks.
    test::currentTest() = "moveClamp";

    // The current rectangle again: the system is not asked at all.
    const int before = f.host.windowHost()->GeometryChangeCount();
    // Same place and size as the last row produced: (200, 10), 100 x 100. The change counter must
    // therefore stand still.
    CHECK(f.call("moveNoActivate",
                 Map{{"x", Value(200)}, {"y", Value(10)}, {"width", Value(100)}, {"height", Value(100)}})
              .isSuccess());
    CHECK_EQ(f.host.windowHost()->GeometryChangeCount(), before);

    // A list in place of the map is refused with a code and a message, and the details stay null.
    const auto bad = f.call("moveNoActivate", Value(List{}));
    CHECK(bad.isError());
    CHECK_EQ(bad.errorCode, std::string("bad_args"));
    CHECK_EQ(bad.errorMessage.value_or(""), std::string("moveNoActivate expects a map"));
    CHECK(bad.errorDetails.isNull());
}

void regionAndHitTest()
{
    HostFixture f(kChannel);
    HWND w = f.window();
    HWND child = f.view->viewWindow();
    // As on a composing desktop (Windows 8 and later always compose).
    f.host.windowHost()->SetComposited(true);

    // No regions: the whole window takes input.
    CHECK_EQ(SendMessageW(w, WM_NCHITTEST, 0, screenPoint(w, 300, 500)), static_cast<LRESULT>(HTCLIENT));

    CHECK(f.call("setClickableRegions", List{rect(8, 8, 64, 64)}).isSuccess());
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    CHECK(GetWindowRgn(w, region) != ERROR);
    // The ellipse bounded by (0, 0)-(80, 80): the region grown by 8 pixels at 96 DPI.
    HRGN expected = CreateEllipticRgn(0, 0, 80, 80);
    CHECK(samePixels(region, expected, {-2, -2, 90, 90}));
    CHECK(GetWindowRgn(child, region) != ERROR);
    CHECK(samePixels(region, expected, {-2, -2, 90, 90}));
    DeleteObject(expected);
    // The ellipse: its centre is in, its bounding box's corner is not.
    CHECK(GetWindowRgn(w, region) != ERROR && PtInRegion(region, 40, 40));
    CHECK(!PtInRegion(region, 2, 2));
    CHECK(f.host.windowHost()->Shaped());

    CHECK_EQ(SendMessageW(w, WM_NCHITTEST, 0, screenPoint(w, 8, 8)), static_cast<LRESULT>(HTCLIENT));
    CHECK_EQ(SendMessageW(w, WM_NCHITTEST, 0, screenPoint(w, 71, 71)), static_cast<LRESULT>(HTCLIENT));
    CHECK_EQ(SendMessageW(w, WM_NCHITTEST, 0, screenPoint(w, 72, 40)), static_cast<LRESULT>(HTTRANSPARENT));

    // One empty region changes nothing.
    CHECK(f.call("setClickableRegions", List{rect(10, 10, 0, 20)}).isSuccess());
    CHECK(f.host.windowHost()->Shaped());
    CHECK(GetWindowRgn(w, region) != ERROR);

    // Two regions: rectangular window, the hit test decides; non-map entries are skipped.
    CHECK(f.call("setClickableRegions", List{rect(0, 0, 50, 50), Value("junk"), rect(100, 200, 50, 50)}).isSuccess());
    CHECK(!f.host.windowHost()->Shaped());
    CHECK_EQ(GetWindowRgn(w, region), ERROR);
    CHECK_EQ(GetWindowRgn(child, region), ERROR);
    CHECK_EQ(SendMessageW(w, WM_NCHITTEST, 0, screenPoint(w, 120, 220)), static_cast<LRESULT>(HTCLIENT));
    CHECK_EQ(SendMessageW(w, WM_NCHITTEST, 0, screenPoint(w, 75, 75)), static_cast<LRESULT>(HTTRANSPARENT));

    // Shaped again, then an argument that is not a list clears everything.
    CHECK(f.call("setClickableRegions", List{rect(8, 8, 64, 64)}).isSuccess());
    CHECK(f.host.windowHost()->Shaped());
    CHECK(f.call("setClickableRegions", Value("nope")).isSuccess());
    CHECK(!f.host.windowHost()->Shaped());
    CHECK_EQ(GetWindowRgn(w, region), ERROR);
    CHECK_EQ(SendMessageW(w, WM_NCHITTEST, 0, screenPoint(w, 300, 500)), static_cast<LRESULT>(HTCLIENT));
    DeleteObject(region);
}

// Without composition (Wine; Windows with composition off) transparent pixels would show
// black: the window and the view are cut to the orb's body and the panel's rounded frame.
void regionWithoutComposition()
{
    HostFixture f(kChannel);
    HWND w = f.window();
    HWND child = f.view->viewWindow();
    // Wine composes nothing, and the host knows it runs there.
    CHECK(!f.host.windowHost()->Composited());
    HRGN region = CreateRectRgn(0, 0, 0, 0);

    // The lone orb: its ellipse without the click margin.
    CHECK(f.call("setClickableRegions", List{rect(8, 8, 64, 64)}).isSuccess());
    CHECK(f.host.windowHost()->Shaped());
    for (HWND shaped : {w, child}) {
        CHECK(GetWindowRgn(shaped, region) != ERROR);
        RECT box{};
        GetRgnBox(region, &box);
        CHECK(box.left == 8 && box.top == 8 && box.right == 72 && box.bottom == 72);
        CHECK(PtInRegion(region, 40, 40) && PtInRegion(region, 40, 9) && PtInRegion(region, 9, 40));
        CHECK(!PtInRegion(region, 10, 10) && !PtInRegion(region, 70, 70) && !PtInRegion(region, 4, 40));
    }

    // The orb and the open panel: both show, the gap between them and the panel's corners do
    // not; the hit test still follows the clickable rectangles.
    CHECK(f.call("setClickableRegions", List{rect(8, 8, 64, 64), rect(0, 100, 300, 200)}).isSuccess());
    CHECK(f.host.windowHost()->Shaped());
    for (HWND shaped : {w, child}) {
        CHECK(GetWindowRgn(shaped, region) != ERROR);
        CHECK(PtInRegion(region, 40, 40));  // orb centre
        CHECK(!PtInRegion(region, 9, 9));   // outside the orb's ellipse
        CHECK(!PtInRegion(region, 150, 90)); // between orb and panel
        CHECK(PtInRegion(region, 150, 200)); // panel
        CHECK(PtInRegion(region, 20, 104));  // near the top edge, beside the corner
        CHECK(!PtInRegion(region, 1, 101));  // the rounded corner (20 px at 96 DPI)
        CHECK(!PtInRegion(region, 299, 299));
        CHECK(!PtInRegion(region, 150, 300)); // below the panel
    }
    CHECK_EQ(SendMessageW(w, WM_NCHITTEST, 0, screenPoint(w, 150, 200)), static_cast<LRESULT>(HTCLIENT));
    CHECK_EQ(SendMessageW(w, WM_NCHITTEST, 0, screenPoint(w, 150, 90)), static_cast<LRESULT>(HTTRANSPARENT));

    // Composition comes on: only the lone orb's ellipse would be cut, so the panel's window is
    // rectangular again; and off once more.
    f.host.windowHost()->SetComposited(true);
    CHECK(!f.host.windowHost()->Shaped());
    CHECK_EQ(GetWindowRgn(w, region), ERROR);
    f.host.windowHost()->SetComposited(false);
    CHECK(GetWindowRgn(w, region) != ERROR && PtInRegion(region, 150, 200) && !PtInRegion(region, 150, 90));

    // No rectangles: nothing to cut to, the whole window.
    CHECK(f.call("setClickableRegions", Value("nope")).isSuccess());
    CHECK(!f.host.windowHost()->Shaped());
    CHECK_EQ(GetWindowRgn(w, region), ERROR);
    CHECK_EQ(GetWindowRgn(child, region), ERROR);
    DeleteObject(region);
}

// Takes the single hotkey slot through registration, a real key press, a clash, bad arguments and
// release. Ownership is proved from outside: RegisterHotKey fails for a combination that is taken,
// so a second window obtaining it shows that the host let go.
void hotkey()
{
    HostFixture f(kChannel);
    const Map ctrlAltSpace{{"control", Value(true)}, {"alt", Value(true)}, {"vk", Value(32)}};
    CHECK_EQ(f.call("registerHotkey", ctrlAltSpace).result, Value(true));
    CHECK(f.host.windowHost()->HotkeyRegistered());

    // The hotkey pressed: "onHotkey" with null.
    INPUT keys[6]{};
    const WORD vks[3] = {VK_CONTROL, VK_MENU, VK_SPACE};
    // Fills the array from both ends: presses go to 0, 1, 2 and the matching releases to 5, 4, 3.
    // The keys come up in reverse order, with Space pressed and released while Ctrl and Alt are
    // down.
    for (int i = 0; i < 3; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = vks[i];
        keys[5 - i].type = INPUT_KEYBOARD;
        keys[5 - i].ki.wVk = vks[i];
        keys[5 - i].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    SendInput(6, keys, sizeof(INPUT));
    // SendInput only queues the keys, so the event arrives after messages have been pumped.
    CHECK(f.waitForEvents(1));
    if (!f.events.empty()) {
        CHECK_EQ(f.events[0].method, std::string("onHotkey"));
        CHECK(f.events[0].argument.isNull());
    }
    // A WM_HOTKEY for another id is not ours.
    SendMessageW(f.window(), WM_HOTKEY, WindowHostService::kHotkeyId + 1, 0);
    test::pumpFor(50);
    // Still the one event from the key press. The short pump before it gives a wrongly forwarded
    // event time to show up.
    CHECK_EQ(f.events.size(), std::size_t(1));

    // Another program owns Ctrl+Shift+F5: registration fails, and the old hotkey is gone.
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    CHECK(RegisterHotKey(other, 1, MOD_CONTROL | MOD_SHIFT, VK_F5));
    const Map taken{{"control", Value(true)}, {"shift", Value(true)}, {"vk", Value(VK_F5)}};
    // A clash is an ordinary reply holding false, not an error reply.
    CHECK_EQ(f.call("registerHotkey", taken).result, Value(false));
    CHECK(!f.host.windowHost()->HotkeyRegistered());
    // Ctrl+Alt+Space was the host's first hotkey. This succeeds only if the failed registration
    // above had already released it.
    CHECK(RegisterHotKey(other, 2, MOD_CONTROL | MOD_ALT, VK_SPACE));

    // "control": 1 is no boolean: Alt+Space alone is registered, which the other owner of
    // Ctrl+Alt+Space does not block.
    const Map intControl{{"control", Value(1)}, {"alt", Value(true)}, {"vk", Value(32)}};
    CHECK_EQ(f.call("registerHotkey", intControl).result, Value(true));
    UnregisterHotKey(other, 1);
    UnregisterHotKey(other, 2);
    DestroyWindow(other);

    // A string is no map: the reply is false, and the Alt+Space registered just before is dropped
    // as well.
    CHECK_EQ(f.call("registerHotkey", Value("ctrl+space")).result, Value(false));
    CHECK(!f.host.windowHost()->HotkeyRegistered());

    // Missing "vk" means Space; "unregisterHotkey" frees the combination.
    CHECK_EQ(f.call("registerHotkey", Map{{"control", Value(true)}, {"shift", Value(true)}}).result, Value(true));
    CHECK(f.call("unregisterHotkey").isSuccess());
    CHECK(!f.host.windowHost()->HotkeyRegistered());
    HWND probe = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    // Obtaining Ctrl+Shift+Space here shows two things: a missing "vk" did not stop the
    // registration, and unregisterHotkey gave the combination back.
    CHECK(RegisterHotKey(probe, 3, MOD_CONTROL | MOD_SHIFT, VK_SPACE));
    UnregisterHotKey(probe, 3);
    DestroyWindow(probe);
}

// Sends window messages by hand and checks which event comes out. The events list is cleared
// before each step, so the expected counts start from zero.
void trayAndDisplayEvents()
{
    HostFixture f(kChannel);
    HWND w = f.window();
    struct Row {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        const char *method;
        const char *argument; // nullptr: null argument
    };
    // For tray messages the mouse event sits in the low word of lParam. A single and a double left
    // click both map to "show".
    const Row rows[] = {
        {WM_COMMAND, WindowHostService::kShowCommand, 0, "onTrayAction", "show"},
        {WM_COMMAND, WindowHostService::kHideCommand, 0, "onTrayAction", "hide"},
        {WM_COMMAND, WindowHostService::kSettingsCommand, 0, "onTrayAction", "settings"},
        {WM_COMMAND, WindowHostService::kExitCommand, 0, "onTrayAction", "exit"},
        {WindowHostService::kTrayMessage, 0, MAKELPARAM(WM_LBUTTONUP, 1), "onTrayAction", "show"},
        {WindowHostService::kTrayMessage, 0, MAKELPARAM(WM_LBUTTONDBLCLK, 1), "onTrayAction", "show"},
        {WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080), "onDisplaysChanged", nullptr},
    };
    for (const Row &row : rows) {
        f.events.clear();
        SendMessageW(w, row.message, row.wparam, row.lparam);
        CHECK(f.waitForEvents(1));
        CHECK_EQ(f.events.size(), std::size_t(1));
        // Skips the row when the count is wrong, because the next lines index the first event.
        if (f.events.size() != 1)
            continue;
        CHECK_EQ(f.events[0].method, std::string(row.method));
        CHECK_EQ(f.events[0].argument, row.argument ? Value(row.argument) : Value());
    }

    // Nothing for other commands and tray notifications.
    f.events.clear();
    SendMessageW(w, WM_COMMAND, 40099, 0);
    SendMessageW(w, WindowHostService::kTrayMessage, 0, MAKELPARAM(WM_MOUSEMOVE, 1));
    test::pumpFor(50);
    CHECK(f.events.empty());

    // A DPI change is announced and the window still takes the suggested rectangle.
    f.events.clear();
    // The size matches a move from 96 to 144 DPI, a factor of 1.5: 420 x 700 becomes 630 x 1050,
    // which from (200, 150) ends at (830, 1200).
    RECT suggested{200, 150, 830, 1200};
    SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    CHECK(f.waitForEvents(1));
    CHECK(!f.events.empty() && f.events[0].method == "onDisplaysChanged");
    RECT r{};
    GetWindowRect(w, &r);
    CHECK_EQ(r.left, 200L);
    CHECK_EQ(r.top, 150L);
    CHECK_EQ(r.right, 830L);
    CHECK_EQ(r.bottom, 1200L);
}

// What the open tray menu showed, and the keys the user presses in it.
struct MenuScript {
    // Must stay the first member, since trayMenu initialises the struct from the key list alone.
    std::vector<UINT> keys;
    std::vector<std::pair<UINT, std::wstring>> items; // id (0 for a separator) and text
    int ticks = 0;
    // Set once the menu has been read, so that later ticks do not record the items or post the
    // keys again.
    bool seen = false;
};
// A timer callback has no parameter for user data, so the running script is reached through this
// pointer. It is null while no menu is being driven.
MenuScript *g_menuScript = nullptr;

// Drives the menu from inside its own modal loop. While the menu is open the test is stuck in
// SendMessageW, but that loop still dispatches timer messages. Each tick looks for the menu
// window; the first one that finds it visible records the items and posts the keys.
void CALLBACK menuTick(HWND, UINT, UINT_PTR, DWORD)
{
    MenuScript *script = g_menuScript;
    if (!script)
        return;
    // A menu that never opens or never closes must not hang the test.
    if (++script->ticks > 100) {
        EndMenu();
        return;
    }
    // "#32768" is the system's window class for menus.
    HWND menuWindow = FindWindowW(L"#32768", nullptr);
    if (script->seen || !menuWindow || !IsWindowVisible(menuWindow))
        return;
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    if (!menu)
        return;
    script->seen = true;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        // Zeroed for each item, so that a separator is recorded with empty text.
        wchar_t text[64]{};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 64;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        // A separator is stored with id 0 whatever id it carries, to match the expected list.
        script->items.emplace_back((info.fType & MFT_SEPARATOR) ? 0 : info.wID, text);
    }
    for (UINT key : script->keys) {
        // Posted, not sent, so the menu's loop handles the keys after this callback has returned.
        PostMessageW(menuWindow, WM_KEYDOWN, key, 1);
        PostMessageW(menuWindow, WM_KEYUP, key, 0xC0000001);
    }
}

// A right click on the tray icon opens the real menu; the command chosen in it reaches the
// application as "onTrayAction".
void trayMenu()
{
    HostFixture f(kChannel);
    struct Row {
        const char *name;
        UINT click;
        std::vector<UINT> keys;
        const char *action; // nullptr: the menu is dismissed
    };
    // With nothing selected, Up wraps to the last item, Exit. Down starts at Show, so two presses
    // reach Hide and three reach Settings. Reordering the menu means changing these key lists.
    const Row rows[] = {
        {"right button, Exit", WM_RBUTTONUP, {VK_UP, VK_RETURN}, "exit"},
        {"context menu, Settings", WM_CONTEXTMENU, {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, "settings"},
        {"right button, Hide", WM_RBUTTONUP, {VK_DOWN, VK_DOWN, VK_RETURN}, "hide"},
        {"dismissed", WM_RBUTTONUP, {VK_ESCAPE}, nullptr},
    };
    const std::vector<std::pair<UINT, std::wstring>> expectedItems = {
        {WindowHostService::kShowCommand, L"Show"},
        {WindowHostService::kHideCommand, L"Hide"},
        {WindowHostService::kSettingsCommand, L"Settings"},
        {0, L""},
        {WindowHostService::kExitCommand, L"Exit"}};
    for (const Row &row : rows) {
        test::currentTest() = row.name;
        MenuScript script{row.keys};
        // The script is local to this iteration, so the pointer has to be set before the timer
        // starts and cleared before the script goes out of scope.
        g_menuScript = &script;
        // Without a window the system picks the timer id, and KillTimer needs the returned value.
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, menuTick);
        f.events.clear();
        // Returns once the menu has closed.
        SendMessageW(f.window(), WindowHostService::kTrayMessage, 0, MAKELPARAM(row.click, 1));
        KillTimer(nullptr, timer);
        // A tick still waiting in the queue now finds null and returns at once.
        g_menuScript = nullptr;
        CHECK(script.seen);
        CHECK(script.items == expectedItems);
        if (row.action) {
            CHECK(f.waitForEvents(1));
            CHECK_EQ(f.events.size(), std::size_t(1));
            if (!f.events.empty()) {
                CHECK_EQ(f.events[0].method, std::string("onTrayAction"));
                CHECK_EQ(f.events[0].argument, Value(row.action));
            }
        } else {
            // Gives a stray event time to arrive before the list is checked for being empty.
            test::pumpFor(100);
            CHECK(f.events.empty());
        }
    }
}

// The program's resources (linked into this test like into quillory.exe): the icon the window
// class and the tray use, the manifest and the version block.
void resources()
{
    HostFixture f(kChannel);
    HMODULE self = GetModuleHandleW(nullptr);
    // LoadIconW returns a shared handle, so loading the same icon again gives the same value. That
    // allows the comparison with the class icon, and it must not be destroyed. LoadImageW without
    // LR_SHARED returns an owned copy, which is.
    HICON icon = LoadIconW(self, MAKEINTRESOURCEW(101));
    CHECK(icon != nullptr);
    CHECK_EQ(reinterpret_cast<HICON>(GetClassLongPtrW(f.window(), GCLP_HICON)), icon);
    HANDLE large = LoadImageW(self, MAKEINTRESOURCEW(101), IMAGE_ICON, 48, 48, 0);
    CHECK(large != nullptr);
    if (large)
        DestroyIcon(static_cast<HICON>(large));

    HRSRC manifest = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    CHECK(manifest != nullptr);
    if (manifest) {
        const char *text = static_cast<const char *>(LockResource(LoadResource(self, manifest)));
        // Resource data has no terminating zero, so the length comes from SizeofResource.
        const std::string xml(text, SizeofResource(self, manifest));
        CHECK(xml.find("PerMonitorV2") != std::string::npos);
        CHECK(xml.find("Microsoft.Windows.Common-Controls") != std::string::npos);
        CHECK(xml.find("level=\"asInvoker\" uiAccess=\"false\"") != std::string::npos);
    }
    wchar_t path[MAX_PATH]{};
    GetModuleFileNameW(self, path, MAX_PATH);
    DWORD ignored = 0;
    // The size is 0 when there is no version block. The vector is then empty, and the conditions
    // below stop before using it.
    std::vector<unsigned char> version(GetFileVersionInfoSizeW(path, &ignored));
    CHECK(!version.empty() && GetFileVersionInfoW(path, 0, static_cast<DWORD>(version.size()), version.data()));
    wchar_t *product = nullptr;
    UINT length = 0;
    // On success `product` points into the version buffer, so it is valid only as long as that
    // vector is.
    CHECK(!version.empty()
          && VerQueryValueW(version.data(), L"\\StringFileInfo\\040904B0\\ProductName",
                            reinterpret_cast<void **>(&product), &length));
    CHECK(product && std::wstring(product) == L"Quillory");
}

// Checks the form of the work area list as well as its values: at least one area, positive sizes,
// a floating-point scale and exactly one primary.
void geometryQueries()
{
    HostFixture f(kChannel);
    const auto areas = f.call("getWorkAreas");
    CHECK(areas.isSuccess());
    const auto *list = areas.result.getIf<List>();
    CHECK(list && !list->empty());
    int primaries = 0;
    if (list) {
        for (const Value &area : *list) {
            CHECK(area.find("width") && area.find("width")->isInt32());
            CHECK(channels::args::intAt(area, "width") > 0);
            CHECK(channels::args::intAt(area, "height") > 0);
            const Value *scale = area.find("scale");
            CHECK(scale && scale->isDouble());
            if (scale && scale->isDouble())
                CHECK_EQ(scale->get<double>(), GetDpiForSystem() / 96.0);
            primaries += channels::args::boolAt(area, "primary") ? 1 : 0;
        }
    }
    CHECK_EQ(primaries, 1);

    SetCursorPos(123, 234);
    const auto cursor = f.call("getCursorPosition");
    // Compares the whole map, so an extra key in the reply would fail as well as a wrong
    // coordinate.
    CHECK_EQ(cursor.result, Value(Map{{"x", Value(123)}, {"y", Value(234)}}));
}

// Shows that the window class is shared: registered with the first window object and removed with
// the last. It needs a start with no host window alive, which is why each stage sits in its own
// scope.
void windowLifetime()
{
    CHECK(!host::win32::Win32Window::ClassRegistered());
    {
        HostFixture first(kChannel);
        CHECK(first.opened);
        CHECK(host::win32::Win32Window::ClassRegistered());
        {
            HostFixture second(kChannel);
            CHECK(second.opened);
            // Destroys the window from outside while its host object lives on. The object has to
            // notice and drop both its handle and its service.
            DestroyWindow(second.window());
            CHECK(second.window() == nullptr);
            CHECK(second.host.windowHost() == nullptr);
            // Another window object lives: the class stays.
            CHECK(host::win32::Win32Window::ClassRegistered());
        }
        CHECK(host::win32::Win32Window::ClassRegistered());
        CHECK(IsWindow(first.window()));
    }
    CHECK(!host::win32::Win32Window::ClassRegistered());

    // A view that cannot start: Open fails.
    host::win32::HostWindow broken({}, [](int, int, const host::win32::HostProject &) { return nullptr; });
    CHECK(!broken.Open(L"Quillory", {80, 80}, {420, 700}));
}

// Calls RunHost four times: with no view, a normal run, a failing afterOpen and a custom message
// loop. The exit code, the window handles and the class registration show whether each run cleaned
// up.
void entryPoint()
{
    // A view that cannot start: exit code 1.
    CHECK_EQ(host::win32::RunHost([](int, int, const host::win32::HostProject &) { return nullptr; }), 1);

    host::win32::Win32TaskQueue queue;
    channels::InProcessMessenger messenger(
        [&queue](channels::InProcessMessenger::Task task) { queue.post(std::move(task)); });
    HWND seen = nullptr;
    HWND embeddedInto = nullptr;
    // Builds a view that ends its own run. The task is only queued here and runs once messages are
    // dispatched, when the view already has a parent. It notes the host window and posts WM_CLOSE,
    // so the close happens after the task returns.
    auto closingView = [&](int width, int height, const host::win32::HostProject &) {
        auto view = std::make_unique<test::StandInView>(messenger.hostSide(), queue, width, height);
        HWND viewWindow = view->viewWindow();
        queue.post([&seen, &embeddedInto, viewWindow, view = view.get()] {
            seen = GetParent(viewWindow);
            embeddedInto = view->embeddedInto;
            PostMessageW(seen, WM_CLOSE, 0, 0);
        });
        return view;
    };

    // A normal run: the window closes once it is up, the loop ends with exit code 0.
    const int code = host::win32::RunHost(closingView);
    CHECK_EQ(code, 0);
    CHECK(seen != nullptr);
    CHECK_EQ(embeddedInto, seen);
    CHECK(!IsWindow(seen));
    CHECK(!host::win32::Win32Window::ClassRegistered());

    // The application module cannot start: exit code 1, nothing left behind, no loop.
    bool looped = false;
    HWND opened = nullptr;
    bool servicesReady = false;
    host::win32::HostRunOptions failing;
    // Records what is ready at this point, the window handle and three services, then returns
    // false to make the start fail.
    failing.afterOpen = [&opened, &servicesReady](host::win32::HostWindow &window) {
        opened = window.GetHandle();
        servicesReady = window.windowHost() && window.selection() && window.audio();
        return false;
    };
    failing.messageLoop = [&looped] { looped = true; };
    CHECK_EQ(host::win32::RunHost(closingView, failing), 1);
    CHECK(opened != nullptr);
    CHECK(servicesReady);
    CHECK(!IsWindow(opened));
    CHECK(!looped);
    CHECK(!host::win32::Win32Window::ClassRegistered());

    // The toolkit's own loop runs instead of the plain one; it ends at WM_QUIT.
    host::win32::HostRunOptions ownLoop;
    ownLoop.afterOpen = [](host::win32::HostWindow &) { return true; };
    ownLoop.messageLoop = [&looped] {
        MSG msg;
        // GetMessageW returns 0 for WM_QUIT and -1 on an error, and both end the loop. The check
        // of the last message tells them apart.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        looped = msg.message == WM_QUIT;
    };
    // Reset so that the check below cannot pass on the handle from an earlier run.
    seen = nullptr;
    CHECK_EQ(host::win32::RunHost(closingView, ownLoop), 0);
    CHECK(looped);
    CHECK(seen != nullptr && !IsWindow(seen));
}

// Posts 50 tasks from a worker and checks that they run on the pumping thread in the order posted.
void taskQueueAcrossThreads()
{
    host::win32::Win32TaskQueue queue;
    const DWORD uiThread = GetCurrentThreadId();
    std::vector<int> order;
    bool allOnUiThread = true;
    std::thread worker([&] {
        // The index is captured by value because the loop variable has moved on by the time a task
        // runs. The other captures are locals of the test, which waits for the tasks.
        for (int i = 0; i < 50; ++i)
            queue.post([&, i] {
                order.push_back(i);
                allOnUiThread = allOnUiThread && GetCurrentThreadId() == uiThread;
            });
    });
    // Joining before any pumping shows that post does not wait for the receiving thread; otherwise
    // this would hang.
    worker.join();
    CHECK(pumpUntil([&] { return order.size() == 50; }));
    CHECK(allOnUiThread);
    bool inOrder = true;
    // Bounded by the actual size, so a timeout above leads to a failed check and not to a read
    // past the end.
    for (int i = 0; i < static_cast<int>(order.size()); ++i)
        inOrder = inOrder && order[i] == i;
    CHECK(inOrder);
}

} // namespace

int main()
{
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    return test::runTests({
        {"stylesAndNonActivation", stylesAndNonActivation},
        {"moveClamp", moveClamp},
        {"regionAndHitTest", regionAndHitTest},
        {"regionWithoutComposition", regionWithoutComposition},
        {"hotkey", hotkey},
        {"trayAndDisplayEvents", trayAndDisplayEvents},
        {"trayMenu", trayMenu},
        {"resources", resources},
        {"geometryQueries", geometryQueries},
        {"windowLifetime", windowLifetime},
        {"taskQueueAcrossThreads", taskQueueAcrossThreads},
        {"entryPoint", entryPoint},
    });
}
