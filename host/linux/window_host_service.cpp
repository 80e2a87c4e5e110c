/*
 * Drives a floating, normally unfocused window over a method channel: requests come in through
 * _handle, and hotkey presses, tray actions and display changes go out through sendEvent. A second
 * X connection, m_x11, sits beside Qt's own, so Qt's queued requests are flushed or synced before
 * m_x11 touches the same window. Without m_x11 the hotkey, shape and move requests have no effect,
 * while work areas and cursor position fall back to Qt. Keyboard focus is borrowed by
 * _focusForTextInput, which records the previously active window, and given back by
 * _releaseKeyboard.
 */
#include "window_host_service.h"

#include "log_categories.h"
#include "x11_desktop.h"

#include "common/click_shape.h"
#include "common/displays.h"
#include "common/hotkey.h"

#include "quillory/channels/args.h"
#include "quillory/channels/trace.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace quillory::host {

using channels::List;
using channels::Map;
using channels::MethodCall;
using channels::MethodResult;
using channels::Value;
namespace args = channels::args;

namespace {

// These are added to the flags the window already has. Qt::WindowDoesNotAcceptFocus is the one
// that changes later, each time _setAcceptsActivation runs.
constexpr Qt::WindowFlags kFloatingFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;

// winId() creates the native window if there is none yet. Callers check the pointer for null
// first.
xcb_window_t xidOf(QWindow *window)
{
    return static_cast<xcb_window_t>(window->winId());
}

// Null when there is no application object or Qt does not run on X11; flushQt and syncQt then do
// nothing.
xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Requests that Qt queued on its own connection (mapping the window, its hints) must reach
// the server before ours that depend on them.
void flushQt()
{
    // This only sends what is queued and does not wait for the server; syncQt is the one that
    // waits.
    if (xcb_connection_t *c = qtConnection())
        xcb_flush(c);
}

// A round trip on Qt's connection: the server has processed everything Qt sent, in
// particular the creation of the window that our connection is about to use.
void syncQt()
{
    // The reply's content does not matter, only that it has arrived: the server handles one
    // connection's requests in order. xcb leaves the reply to the caller to free.
    if (xcb_connection_t *c = qtConnection())
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The icon is drawn in code, so no image file has to be found at run time. Both discs are centred
// in the 64 pixel square: 4 + 56 + 4 and 22 + 20 + 22.
QIcon trayIconImage()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2F, 0x6F, 0xED));
    painter.drawEllipse(QRectF(4, 4, 56, 56));
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawEllipse(QRectF(22, 22, 20, 20));
    return QIcon(pixmap);
}

} // namespace

// The order matters: m_x11 is opened first because preparing and showing the window use it, and
// the tray comes last.
WindowHostService::WindowHostService(QWindow *window, channels::BinaryMessenger &messenger, QObject *parent)
    : QObject(parent), m_window(window), m_channel(messenger, kChannelName)
{
    m_channel.setMethodCallHandler(
        [this](const MethodCall &call, MethodResult result) { _handle(call, std::move(result)); });

    // On another Qt platform winId() is no X window id, so m_x11 stays null and the methods that
    // need it check for that.
    if (m_window && QGuiApplication::platformName() == QLatin1String("xcb")) {
        QString error;
        m_x11 = x11::X11Desktop::open(&error);
        if (!m_x11)
            qCWarning(lcWindow, "window host without X11 features: %s", qPrintable(error));
    }
    if (m_x11) {
        connect(m_x11.get(), &x11::X11Desktop::hotkeyPressed, this, [this] {
            channels::trace("hotkey");
            sendEvent("onHotkey");
        });
        connect(m_x11.get(), &x11::X11Desktop::resourcesChanged, this, [this] {
            // The signal alone does not mean that the scale changed; only a DPI other than the
            // last one noted is passed on as a display change.
            if (m_x11->xftDpi() != m_lastDpi)
                _displaysChanged();
        });
        m_lastDpi = m_x11->xftDpi();
    }

    if (m_window) {
        // Flags and property are set before create(), so that the native window has them from the
        // start and its first showing does not take the focus.
        m_window->setFlags(m_window->flags() | kFloatingFlags);
        m_window->setProperty("_q_showWithoutActivating", true);
        m_window->create();
        // m_x11 uses a connection of its own, and the server keeps no order between connections:
        // without this wait the next call could name a window that does not exist yet.
        syncQt();
        if (m_x11)
            m_x11->prepareFloatingWindow(xidOf(m_window));
        showNoActivate();
    }

    m_displaysTimer.setSingleShot(true);
    // With an interval of zero the timer fires once control is back in the event loop, after the
    // signals of the current burst have been handled.
    m_displaysTimer.setInterval(0);
    connect(&m_displaysTimer, &QTimer::timeout, this, [this] { sendEvent("onDisplaysChanged"); });
    _watchDisplays();
    _setUpTray();
}

WindowHostService::~WindowHostService()
{
    // The handler captures this, so it is removed before anything it uses is torn down.
    m_channel.setMethodCallHandler({});
    _unregisterHotkey();
    if (m_trayIcon)
        m_trayIcon->hide();
    // The icon holds a plain pointer to the menu, so it goes first.
    m_trayIcon.reset();
    m_trayMenu.reset();
}

void WindowHostService::sendEvent(const std::string &method, const Value &argument)
{
    m_channel.invokeMethod(method, argument);
}

bool WindowHostService::hotkeyRegistered() const
{
    return m_x11 && m_x11->hotkeyGrabbed();
}

// Each branch answers the result exactly once; the early return after an error keeps it so.
void WindowHostService::_handle(const MethodCall &call, MethodResult result)
{
    const std::string &m = call.method;
    if (m == "setClickableRegions") {
        m_regions = clickableRegionsFromArgument(call.arguments);
        _applyShape();
        result.success();
    } else if (m == "getDesktopShortcut") {
        // With no provider set the reply is an empty map, not an error.
        result.success(m_desktopShortcut ? m_desktopShortcut() : Value(channels::Map{}));
    } else if (m == "registerHotkey") {
        result.success(Value(_registerHotkey(call.arguments)));
    } else if (m == "unregisterHotkey") {
        _unregisterHotkey();
        result.success();
    } else if (m == "showNoActivate") {
        showNoActivate();
        result.success();
    } else if (m == "hide") {
        if (m_window)
            m_window->hide();
        result.success();
    } else if (m == "moveNoActivate") {
        // Checked here because _moveNoActivate returns nothing and could not report it. Success
        // only means that the request was well formed: a move that changes nothing gets the same
        // answer.
        if (!call.arguments.isMap()) {
            result.error("bad_args", std::string("moveNoActivate expects a map"));
            return;
        }
        _moveNoActivate(call.arguments);
        result.success();
    } else if (m == "setAcceptsActivation") {
        _setAcceptsActivation(args::isTrue(call.arguments));
        result.success();
    } else if (m == "focusForTextInput") {
        _focusForTextInput();
        result.success();
    } else if (m == "restoreNoActivate") {
        // The reply goes out only after the focus has been handed back or the wait for it has run
        // out, so the caller can write into the other window next.
        _releaseKeyboard();
        result.success();
    } else if (m == "getWorkAreas") {
        result.success(_workAreas());
    } else if (m == "getCursorPosition") {
        result.success(_cursorPosition());
    } else {
        result.notImplemented();
    }
}

void WindowHostService::_setAcceptsActivation(bool accepts)
{
    // Noted even when there is no window.
    m_acceptsActivation = accepts;
    if (!m_window)
        return;
    // Qt writes the input hint from this flag whenever it maps the window; keep both in step.
    m_window->setFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
    // Sends what Qt has queued before m_x11 writes the hint, so that an older request from Qt does
    // not arrive later and undo it.
    flushQt();
    if (m_x11)
        m_x11->setInputHint(xidOf(m_window), accepts);
}

void WindowHostService::showNoActivate()
{
    if (!m_window)
        return;
    // The focus goes back first, so that showing the window also ends any text input. Raising
    // comes last, when the window is mapped.
    _releaseKeyboard();
    _showIfHidden();
    if (m_x11)
        m_x11->raise(xidOf(m_window));
}

// Maps the window if it is hidden, without giving it the focus.
void WindowHostService::_showIfHidden()
{
    if (m_window->isVisible())
        return;
    // Qt reads this property at the time of showing, so it is set again before each show made
    // here.
    m_window->setProperty("_q_showWithoutActivating", true);
    channels::trace("window-shown");
    m_window->show();
    flushQt();
}

void WindowHostService::_focusForTextInput()
{
    if (!m_window)
        return;
    if (m_x11) {
        const xcb_window_t active = m_x11->activeWindow();
        // Our own window or none is not recorded. If window A was active at the first call and
        // ours is at a second one, A remains the window to return to.
        if (active != XCB_WINDOW_NONE && active != xidOf(m_window))
            m_returnFocusTo = active;
    }
    // The window must accept input before it is activated, since a window manager may refuse the
    // focus to a window whose hint declines it.
    _setAcceptsActivation(true);
    if (!m_window->isVisible()) {
        m_window->show();
        flushQt();
    }
    if (m_x11)
        m_x11->activate(xidOf(m_window));
    else
        m_window->requestActivate();
}

void WindowHostService::_releaseKeyboard()
{
    _setAcceptsActivation(false);
    // Reading and clearing in one step means that the focus is handed back at most once for each
    // recorded window; a second call finds none and stops below.
    const xcb_window_t previous = std::exchange(m_returnFocusTo, XCB_WINDOW_NONE);
    if (!m_window || !m_x11 || previous == XCB_WINDOW_NONE)
        return;
    // Someone who clicked into another window meanwhile keeps it.
    if (m_x11->activeWindow() != xidOf(m_window))
        return;
    m_x11->activate(previous);
    // The caller's next step (a write into that window) needs it active: the window manager
    // answers within milliseconds, a stuck one costs a quarter of a second at most.
    QElapsedTimer waited;
    waited.start();
    // This blocks the thread, with no Qt events handled meanwhile, and looks again every 5 ms.
    // When the time is up it goes on without reporting a failure.
    while (m_x11->activeWindow() != previous && waited.elapsed() < 250)
        QThread::msleep(5);
}

int WindowHostService::_dpi()
{
    // Rounded to a whole number; 96 stands for a scale of 1.
    return m_x11 ? static_cast<int>(std::lround(m_x11->xftDpi())) : 96;
}

void WindowHostService::_applyShape()
{
    if (!m_window || !m_x11)
        return;
    const ClickShape shape = planClickShape(m_regions, _dpi());
    // Nothing is sent, and the remembered ellipse stays valid because the window keeps its shape.
    if (shape.kind == ClickShape::Kind::unchanged)
        return;
    // Only an ellipse is compared with the last one; other shapes are applied each time.
    if (shape.kind == ClickShape::Kind::ellipse && m_appliedEllipse == shape.ellipseBox)
        return;
    // The panel's corners are rounded at the scale the application draws with.
    const auto cornerRadius = static_cast<std::int64_t>(std::lround(kPanelCornerRadius * m_window->devicePixelRatio()));
    m_x11->applyClickShape(xidOf(m_window), shape, windowOutline(m_regions, cornerRadius));
    // Any other shape clears the memory, so going from an ellipse to a panel and back to the same
    // ellipse applies it again.
    m_appliedEllipse = shape.kind == ClickShape::Kind::ellipse ? std::optional<Rect>(shape.ellipseBox) : std::nullopt;
}

bool WindowHostService::_registerHotkey(const Value &argument)
{
    // The old grab goes first, even if the new request then fails: after a false reply no hotkey
    // is active.
    _unregisterHotkey();
    const auto request = hotkeyRequestFromArgument(argument);
    if (!request || !m_window || !m_x11) {
        qCWarning(lcWindow, "hotkey not registered: %s",
                  !request ? "the request names no key combination" : "the host has no X11 connection");
        _showHotkeyProblem(request ? request->text() : std::string(), "this desktop offers no global shortcuts");
        return false;
    }
    // The reply can only say yes or no: the reason goes to the log and to the tray's tooltip.
    const std::string combination = request->text();
    const HotkeyKey key = request->key();
    // The request could be read, but its key has no X keysym, so there is nothing to grab.
    if (key.keysyms.empty()) {
        qCWarning(lcWindow, "hotkey %s not registered: virtual-key code %d names no key that can be bound",
                  combination.c_str(), int(request->vk));
        _showHotkeyProblem(combination, "it names no key of this keyboard");
        return false;
    }
    switch (m_x11->grabHotkey(key, request->x11Modifiers())) {
    case x11::X11Desktop::GrabResult::grabbed:
        qCInfo(lcWindow, "hotkey %s registered", combination.c_str());
        // No reason means no problem: the tooltip goes back to the plain name and an earlier
        // complaint disappears.
        _showHotkeyProblem({}, nullptr);
        return true;
    case x11::X11Desktop::GrabResult::taken:
        qCWarning(lcWindow, "hotkey %s not registered: another program or the window manager already uses it",
                  combination.c_str());
        _showHotkeyProblem(combination, "another program or the desktop already uses it");
        return false;
    case x11::X11Desktop::GrabResult::noSuchKey:
        qCWarning(lcWindow, "hotkey %s not registered: no key of the current keyboard layout types %s",
                  combination.c_str(), key.name.c_str());
        _showHotkeyProblem(combination, "no key of the keyboard layout types it");
        return false;
    case x11::X11Desktop::GrabResult::failed:
        // Leaves the switch for the refusal report below, the only result that does not return
        // from inside it.
        break;
    }
    qCWarning(lcWindow, "hotkey %s not registered: the X server refused the key grab", combination.c_str());
    _showHotkeyProblem(combination, "the desktop refused it");
    return false;
}

void WindowHostService::_showHotkeyProblem(const std::string &combination, const char *reason)
{
    // The text is kept in a member as well as set on the icon, since there may be no tray icon to
    // show it.
    m_trayToolTip = QStringLiteral("Quillory");
    if (reason) {
        const QString shortcut =
            combination.empty() ? QStringLiteral("The shortcut") : QStringLiteral("Shortcut ") + QString::fromStdString(combination);
        // Both values are filled in by one arg() call, so a percent sign followed by a digit in
        // the shortcut's text is not taken for a placeholder.
        m_trayToolTip += QStringLiteral("\n%1 does not work: %2. Choose another one in Settings.")
                             .arg(shortcut, QString::fromLatin1(reason));
    }
    if (m_trayIcon)
        m_trayIcon->setToolTip(m_trayToolTip);
}

void WindowHostService::_unregisterHotkey()
{
    // The tooltip is left as it is; only _registerHotkey rewrites it.
    if (m_x11)
        m_x11->ungrabHotkey();
}

void WindowHostService::_moveNoActivate(const Value &argument)
{
    if (!m_window || !m_x11)
        return;
    const Rect requested = Rect::fromXywh(args::intAt(argument, "x"), args::intAt(argument, "y"),
                                          args::intAt(argument, "width"), args::intAt(argument, "height"));
    // The position is limited first and the size after it, with left and top kept. A width of
    // 40000 that got this far would become 32767.
    Rect target = clampMoveRect(requested, m_x11->virtualScreen());
    // X window sizes are 16-bit: ask for what the server can really give, so that repeating
    // the same request is recognised as no change.
    target.right = target.left + std::min<std::int64_t>(target.width(), 32767);
    target.bottom = target.top + std::min<std::int64_t>(target.height(), 32767);
    const xcb_window_t xid = xidOf(m_window);
    // An equal rectangle ends the call here: no request, no count, no showing and no repaint.
    if (m_x11->windowRect(xid) == target)
        return;
    // Counts the moves sent to the server, whether or not the window manager grants them as asked.
    ++m_geometryChanges;
    m_x11->moveResize(xid, target);
    _showIfHidden();
    m_window->requestUpdate();
}

Value WindowHostService::_workAreas()
{
    List out;
    std::vector<WorkArea> areas;
    if (m_x11) {
        // The scale is relative to 96 DPI: 144 gives 1.5.
        areas = workAreas(m_x11->monitors(), m_x11->desktopWorkArea(), m_x11->xftDpi() / 96.0);
    } else {
        // Without X11 (another Qt platform) Qt's view of the screens is the best there is.
        for (QScreen *screen : QGuiApplication::screens()) {
            // Qt reports logical units, so they are multiplied by the pixel ratio: a width of 1920
            // at ratio 2 becomes 3840. The scale sent along comes from the logical DPI instead.
            const QRect r = screen->availableGeometry();
            const double dpr = screen->devicePixelRatio();
            areas.push_back({Rect::fromXywh(std::llround(r.x() * dpr), std::llround(r.y() * dpr),
                                            std::llround(r.width() * dpr), std::llround(r.height() * dpr)),
                             screen->logicalDotsPerInchX() / 96.0, screen == QGuiApplication::primaryScreen()});
        }
    }
    for (const WorkArea &area : areas) {
        out.push_back(Value(Map{
            {Value("left"), Value(static_cast<std::int32_t>(area.area.left))},
            {Value("top"), Value(static_cast<std::int32_t>(area.area.top))},
            {Value("width"), Value(static_cast<std::int32_t>(area.area.width()))},
            {Value("height"), Value(static_cast<std::int32_t>(area.area.height()))},
            {Value("scale"), Value(area.scale)},
            {Value("primary"), Value(area.primary)},
        }));
    }
    return Value(std::move(out));
}

Value WindowHostService::_cursorPosition()
{
    std::pair<int, int> position{0, 0};
    if (m_x11) {
        // If the X server gives no position, the reply stays at 0, 0, which the caller cannot tell
        // from the real corner.
        if (auto p = m_x11->cursorPosition())
            position = *p;
    } else {
        const QPoint p = QCursor::pos();
        position = {p.x(), p.y()};
    }
    return Value(Map{
        {Value("x"), Value(static_cast<std::int32_t>(position.first))},
        {Value("y"), Value(static_cast<std::int32_t>(position.second))},
    });
}

void WindowHostService::_setUpTray()
{
    // The menu needs widgets; a tray is optional on Linux desktops and its absence is no error.
    // Without a tray nothing could open the menu, so it is not built either.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Looked up only once, during construction: a tray that appears later gets no icon.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(lcWindow, "no system tray: the tray icon is left out");
        return;
    }
    m_trayMenu = std::make_unique<QMenu>();
    // The entry with null pointers becomes the separator before Exit. The second text is what the
    // application receives with onTrayAction.
    const struct {
        const char *label;
        const char *action;
    } items[] = {{"Show", "show"}, {"Hide", "hide"}, {"Settings", "settings"}, {nullptr, nullptr}, {"Exit", "exit"}};
    for (const auto &item : items) {
        if (!item.label) {
            m_trayMenu->addSeparator();
            continue;
        }
        // The lambda keeps its own copy, because it runs long after this loop has ended.
        const std::string action = item.action;
        connect(m_trayMenu->addAction(QString::fromLatin1(item.label)), &QAction::triggered, this,
                [this, action] { sendEvent("onTrayAction", Value(action)); });
    }
    m_trayIcon = std::make_unique<QSystemTrayIcon>(trayIconImage());
    m_trayIcon->setToolTip(m_trayToolTip);
    // setContextMenu does not take ownership; m_trayMenu must outlive the icon's use of it.
    m_trayIcon->setContextMenu(m_trayMenu.get());
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, &WindowHostService::handleTrayActivation);
    m_trayIcon->show();
}

void WindowHostService::handleTrayActivation(QSystemTrayIcon::ActivationReason reason)
{
    // Both kinds of click act like the menu's Show entry. Other reasons, such as a middle click or
    // the opening of the menu, send nothing.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        sendEvent("onTrayAction", Value("show"));
}

void WindowHostService::_watchDisplays()
{
    auto *app = qGuiApp;
    if (!app)
        return;
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        // A screen plugged in later needs its own connections; the loop below covers only those
        // present now.
        _watchScreen(screen);
        _displaysChanged();
    });
    // The slot takes no arguments, so Qt drops the screen that the signal carries. A removed
    // screen's own connections end when the object is destroyed.
    connect(app, &QGuiApplication::screenRemoved, this, &WindowHostService::_displaysChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &WindowHostService::_displaysChanged);
    for (QScreen *screen : QGuiApplication::screens())
        _watchScreen(screen);
    // Moving the window to another screen counts as a change too, even if the set of screens stays
    // the same.
    if (m_window)
        connect(m_window, &QWindow::screenChanged, this, &WindowHostService::_displaysChanged);
}

void WindowHostService::_watchScreen(QScreen *screen)
{
    // Covers changes to a screen that stays connected, such as a new resolution or scale, which
    // the application's add and remove signals do not report.
    connect(screen, &QScreen::geometryChanged, this, &WindowHostService::_displaysChanged);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &WindowHostService::_displaysChanged);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, &WindowHostService::_displaysChanged);
}

// One change of the display set arrives as several Qt signals; the application hears of it once.
void WindowHostService::_displaysChanged()
{
    // Noting the DPI here keeps a later resourcesChanged with the same value from reporting the
    // change twice.
    if (m_x11)
        m_lastDpi = m_x11->xftDpi();
    // A running timer is not restarted. A screen added, made primary and resized before the event
    // loop resumes gives three calls here but one onDisplaysChanged.
    if (!m_displaysTimer.isActive())
        m_displaysTimer.start();
}

} // namespace quillory::host
