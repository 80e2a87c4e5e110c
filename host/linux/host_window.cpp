/*
 * Builds and tears down the window together with its QML engine, messenger and channel services,
 * and hands them to an application module loaded at run time. open() has to succeed before
 * startModule(), which passes the module plain pointers to objects that stay owned here. The first
 * swapped frame triggers the remaining setup: the selection service starts and the desktop
 * listeners are created. From then on, bus activations and portal activations both end in the same
 * onHotkey event sent through the window host service.
 */
#include "host_window.h"

#include "audio_host_service.h"
#include "desktop_activation.h"
#include "log_categories.h"
#include "selection_host_service.h"
#include "window_host_service.h"

#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/module_abi.h"
#include "quillory/channels/qt_event_loop.h"
#include "quillory/channels/trace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSurfaceFormat>

namespace quillory::host {

// Defined here because the header only forward-declares the types its unique_ptr members own, and
// those must be complete here.
HostWindow::HostWindow() = default;

// Relying on member destruction alone would free the messenger before the engine and the window;
// _destroy() frees it after them.
HostWindow::~HostWindow()
{
    _destroy();
}

bool HostWindow::open(const QString &title, QPoint origin, QSize size)
{
    // A repeated open() starts from nothing, so no service keeps a pointer to the previous window
    // or messenger.
    _destroy();
    m_window = std::make_unique<QQuickWindow>();
    m_window->setTitle(title);
    m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    QSurfaceFormat format = m_window->requestedFormat();
    // The alpha channel has to be requested before create(), since the native window takes its
    // format then; the transparent colour depends on it.
    format.setAlphaBufferSize(8);
    m_window->setFormat(format);
    m_window->setColor(Qt::transparent);
    m_window->setGeometry(QRect(origin, size));
    // Creates the native window without showing it. On failure m_window goes back to null, which
    // startModule() later reports as a missing window.
    m_window->create();
    if (!m_window->handle()) {
        m_window.reset();
        return false;
    }
    m_window->installEventFilter(this);

    channels::trace("window-created");
    m_engine = std::make_unique<QQmlEngine>();
    m_messenger = std::make_unique<channels::InProcessMessenger>(channels::postOnEventLoop(this));
    m_windowHost = std::make_unique<WindowHostService>(m_window.get(), m_messenger->hostSide());
    m_selection = std::make_unique<SelectionHostService>(m_window.get(), m_messenger->hostSide());
    m_audio = std::make_unique<AudioHostService>(m_window.get(), m_messenger->hostSide());

    // Shown (again) once the first frame is on screen, still without activation.
    connect(
        m_window.get(), &QQuickWindow::frameSwapped, this,
        [this] {
            // Runs at most once per window, as the connection is single-shot; another open() makes
            // a new window with its own connection.
            channels::trace("first-frame");
            if (m_windowHost)
                m_windowHost->showNoActivate();
            // Tracking the user's windows waits until the orb is on screen.
            if (m_selection)
                m_selection->start();
            _listenToTheDesktop();
        },
        Qt::SingleShotConnection);
    channels::trace("services-started");
    return true;
}

bool HostWindow::startModule(const QString &path, QString *error)
{
    // Stores the reason if the caller passed a place for it, and yields false so each check can
    // return in one statement. A failure leaves the window and services standing.
    auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!m_window)
        return fail(QStringLiteral("the main window does not exist"));
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("the application module %1 is missing").arg(path));
    m_module.setFileName(path);
    if (!m_module.load())
        return fail(QStringLiteral("cannot load the application module %1: %2").arg(path, m_module.errorString()));
    channels::trace("module-loaded");
    auto start = reinterpret_cast<QuilloryAppStartFn>(m_module.resolve(QUILLORY_APP_START_SYMBOL));
    if (!start)
        return fail(QStringLiteral("the application module %1 has no entry point %2")
                        .arg(path, QLatin1String(QUILLORY_APP_START_SYMBOL)));
    if (!start(m_window.get(), m_engine.get(), &m_messenger->appSide()))
        return fail(QStringLiteral("the application module %1 failed to start").arg(path));
    channels::trace("module-started");
    return true;
}

// The quit is queued, so it runs from the event loop after the Close event has been delivered. The
// event is not consumed here, so the window still handles it.
bool HostWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Closing the window ends the program normally (hiding it does not).
    if (watched == m_window.get() && event->type() == QEvent::Close)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void HostWindow::_listenToTheDesktop()
{
    // Shared by both activation routes; it looks up m_windowHost at each call instead of capturing
    // the service.
    auto hotkey = [this] {
        if (m_windowHost)
            m_windowHost->sendEvent("onHotkey");
    };
    const QDBusConnection bus = QDBusConnection::sessionBus();
    m_activation = std::make_unique<DesktopActivation>();
    QString why;
    if (m_activation->publish(bus, &why))
        connect(m_activation.get(), &DesktopActivation::activated, this, hotkey);
    else
        qCInfo(lcWindow, "`%s` cannot reach this instance: %s", DesktopActivation::kCommand, qPrintable(why));
    // Evaluated when the service asks, not now, so the answer follows the portal's current state.
    // For example, an X11 session has no portal and gives "key_grab" with an empty trigger, while
    // a bound portal gives "portal" with its own trigger text.
    m_windowHost->setDesktopShortcutSource([this] {
        using channels::Value;
        std::string via = "key_grab";
        std::string trigger;
        if (m_portal) {
            switch (m_portal->state()) {
            case GlobalShortcutsPortal::State::bound:
                via = "portal";
                trigger = m_portal->trigger().toStdString();
                break;
            case GlobalShortcutsPortal::State::unavailable:
                via = "desktop_shortcut";
                break;
            // Covers idle and starting, when the portal has not settled yet.
            default:
                via = "pending";
                break;
            }
        }
        return Value(channels::Map{{Value("session"), Value(IsWaylandSession() ? "wayland" : "x11")},
                                   {Value("via"), Value(via)},
                                   {Value("trigger"), Value(trigger)},
                                   {Value("command"), Value(DesktopActivation::kCommand)}});
    });
    if (!IsWaylandSession())
        return;
    // Our window runs on XWayland, where a key grab only fires while an XWayland window has
    // the keyboard: the desktop's portal, else a shortcut the user binds, opens Quillory.
    qCInfo(lcWindow, "Wayland session: the window runs on XWayland; asking the desktop portal for a shortcut");
    m_portal = std::make_unique<GlobalShortcutsPortal>(bus);
    // Both signals are connected before start(), so a state change emitted during that call is not
    // missed.
    connect(m_portal.get(), &GlobalShortcutsPortal::activated, this, hotkey);
    connect(m_portal.get(), &GlobalShortcutsPortal::stateChanged, this, [this] {
        if (m_portal->state() == GlobalShortcutsPortal::State::bound)
            qCInfo(lcWindow, "Wayland session: hotkey through the desktop portal (%s)",
                   m_portal->trigger().isEmpty() ? "the key chosen in the desktop's dialog"
                                                 : qPrintable(m_portal->trigger()));
        else if (m_portal->state() == GlobalShortcutsPortal::State::unavailable)
            qCInfo(lcWindow, "Wayland session: hotkey through a desktop shortcut: bind `%s` in the desktop's keyboard "
                             "settings",
                   DesktopActivation::kCommand);
    });
    m_portal->start(QStringLiteral("CTRL+ALT+space"));
}

void HostWindow::_destroy()
{
    // The activation sources go first, because their handlers use the window host service.
    m_portal.reset();
    m_activation.reset();
    // Services in reverse order of creation, then what the module built (its items live in
    // the window and the engine), then the messenger it talked through. The module itself
    // stays mapped until the process ends: code of objects it created may still run while
    // Qt tears down.
    m_audio.reset();
    m_selection.reset();
    m_windowHost.reset();
    // No window exists on the first open() or after a failed one.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window.reset();
    m_engine.reset();
    m_messenger.reset();
}

} // namespace quillory::host
