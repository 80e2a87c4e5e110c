/*
 * Drives the floating assistant window: which panel shows, where the orb and window sit, who holds
 * the keyboard and which global shortcut is registered. Host events, preference changes and calls
 * from the views end in _update, which publishes the new state and then starts what the change
 * entails, such as handing the keyboard back. Opening, showing or dragging usually also asks
 * applyLayout for a pass that clamps the orb and moves the host window. Host calls are coroutines,
 * so the object may be disposed or destroyed while one waits; the methods look again before they
 * touch members. Start-up runs in a fixed order: preferences, orb position, shortcut, layout, then
 * show.
 */
#include "shell/floating_shell_controller.h"
#include "core/log_categories.h"

#include "core/spawn.h"

#include "core/window/display_geometry.h"
#include "features/context_menu/context_tool.h"
#include "core/window/floating_placement.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <chrono>

namespace quillory {

namespace {

// Microseconds since the first call, not since any fixed date, so only differences between two
// readings mean anything. The timer is monotonic: setting the system clock cannot make a debounce
// interval negative or huge.
qint64 monotonicMicros()
{
    // A function-local static is initialised once, on first use, and that is when the count
    // starts.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1000;
}

} // namespace

namespace {

// Counts the presses of the mouse (and touches) the application receives, so that the shell
// asks the host for the keyboard once per press, however many items react to it.
class PressCounter : public QObject {
public:
    // Only ever grows while the counter lives, so two reads that give the same number saw no press
    // between them.
    quint64 presses = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)
            ++presses;
        // False passes the event on to its receiver; true would swallow input for the whole
        // application.
        return false;
    }
};

// Clears itself when the application object deletes the counter, so pressSerial then falls back to
// 0 instead of reading a dead object.
QPointer<PressCounter> pressCounter;

// Installs the counter once per application. Further controllers find it in place, since a second
// filter would split the count; without an application object nothing is installed and a later
// call can try again.
void watchPresses()
{
    if (pressCounter || !QCoreApplication::instance())
        return;
    pressCounter = new PressCounter;
    pressCounter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(pressCounter);
}

// 0 before anything watches.
quint64 pressSerial()
{
    return pressCounter ? pressCounter->presses : 0;
}

} // namespace

// Only subscribes and schedules; nothing is asked of the host here beyond its event streams. The
// callbacks hold a bare this, so the subscriptions are kept as members for dispose to cancel.
FloatingShellController::FloatingShellController(ServiceRegistry &registry, FloatingShellServices services,
                                                 QObject *parent)
    : StateHolder<FloatingShellState>(FloatingShellState{}, parent),
      m_registry(registry),
      m_services(services),
      m_clock(monotonicMicros)
{
    watchPresses();
    WindowsHost &host = _host();
    m_traySubscription = host.trayActions().listen([this](const QString &action) { _onTray(action); });
    m_hotkeySubscription = host.hotkeys().listen([this] { _spawn(invokeFromHotkey(), "hotkey"); });
    m_displaySubscription = host.displayChanges().listen([this] { _spawn(applyLayout(), "display change"); });

    // A new UI scale or device pixel ratio changes every size: lay out again.
    auto &preferences = _preferences();
    // The changed signal does not say which preference changed, so the last scale is remembered to
    // tell a new scale from, say, a new shortcut.
    m_lastUiScale = preferences.state().uiScale;
    connect(&preferences, &StateNotifier::changed, this, [this, &preferences] {
        if (preferences.state().uiScale != m_lastUiScale) {
            m_lastUiScale = preferences.state().uiScale;
            // Before start-up has finished no pass is needed here: _initialize lays out itself
            // after reading the loaded preferences.
            if (m_initialized)
                _spawn(applyLayout(), "layout after a scale change");
        }
    });
    auto &ratio = m_registry.read(*m_services.devicePixelRatio);
    connect(&ratio, &StateNotifier::changed, this, [this] {
        if (m_initialized)
            _spawn(applyLayout(), "layout after a pixel ratio change");
    });

    // Waits for the event loop, so the constructor has returned before start-up runs. With this as
    // context, the timer is dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] { _spawn(_initialize(), "start-up"); });
}

FloatingShellController::~FloatingShellController() = default;

// Stops host events first, then raises the flag that waiting coroutines test when they resume. The
// object itself stays alive, which is why they check both their QPointer and m_disposed.
void FloatingShellController::dispose()
{
    m_traySubscription.cancel();
    m_hotkeySubscription.cancel();
    m_displaySubscription.cancel();
    m_disposed = true;
}

WindowsHost &FloatingShellController::_host()
{
    return m_registry.read(*m_services.windowsHost);
}
UiPreferencesController &FloatingShellController::_preferences()
{
    return m_registry.read(*m_services.uiPreferences);
}
TransformController &FloatingShellController::_transform()
{
    return m_registry.read(*m_services.transform);
}
double FloatingShellController::_devicePixelRatio()
{
    return m_registry.read(*m_services.devicePixelRatio).value();
}

bool FloatingShellController::_isRecording() const
{
    // Until the meeting recorder exists the shell is never recording.
    return m_recorder.isRecording && m_recorder.isRecording();
}

// Starts a task that no caller awaits. The second argument completes its label, for example
// "Shell: layout".
void FloatingShellController::_spawn(QCoro::Task<> task, const char *what)
{
    spawnDetached(this, std::move(task), QStringLiteral("Shell: ") + QString::fromLatin1(what));
}

// The single way to change the state here: copy with the changes, enforce the capture rule, drop
// no-ops, publish, then react to what the change ended. Going round it with setState would leave
// the keyboard or the shortcut behind.
void FloatingShellController::_update(FloatingShellState::Changes changes)
{
    FloatingShellState next = state().copyWith(std::move(changes));
    // The shortcut prompt lives in the settings panel only. Moving to any other mode ends the
    // capture, even when the caller did not mention it.
    if (next.hotkeyCapture && next.mode != FloatingUiMode::settings)
        next = next.copyWith({.hotkeyCapture = false});
    // An unchanged state sends no signal, so repeated calls cost the views nothing.
    if (next == state())
        return;
    // A panel that took the keyboard for typing hands it back to the user's window when
    // another panel replaces it or the shortcut prompt ends.
    const bool leftTyping = m_keyboardTaken
        && (state().mode != next.mode || (state().hotkeyCapture && !next.hotkeyCapture));
    // A capture that ends without a new shortcut puts the old one back.
    const bool captureAbandoned = state().hotkeyCapture && !next.hotkeyCapture && !m_assigningHotkey;
    // Both flags above compare old with new and so must be worked out before this line, after
    // which state() is already the new one. The reactions come after it so that they start from
    // the published state.
    setState(std::move(next));
    if (leftTyping)
        handKeyboardBack();
    if (captureAbandoned)
        _spawn(_registerHotkey(_preferences().state().hotkey), "shortcut restored");
}

void FloatingShellController::takeKeyboard(bool onPress)
{
    m_keyboardTaken = true;
    // Counts every request, including those merged below that never reach the host.
    ++m_keyboardRequests;
    // One press reaches both the field and its panel: ask the host once per press.
    const quint64 press = onPress ? pressSerial() : 0;
    // Example: press 7 reaches a field, which stores 7 and asks the host; its panel then calls
    // with 7 again and returns here. A serial of 0 means no press to compare, so such a request
    // always goes through.
    if (press != 0 && press == m_keyboardRequestPress)
        return;
    m_keyboardRequestPress = press;
    _spawn(_host().focusForTextInput(), "keyboard");
}

// For callers that cannot wait; returnKeyboard does the same but lets the caller await the host.
// The flag drops before the host answers, so an _update in the meantime does not hand the keyboard
// back again.
void FloatingShellController::handKeyboardBack()
{
    m_keyboardTaken = false;
    _spawn(_host().restoreNoActivate(), "keyboard back");
}

QCoro::Task<> FloatingShellController::returnKeyboard()
{
    m_keyboardTaken = false;
    co_await _host().restoreNoActivate();
}

QString FloatingShellController::hotkeyErrorFor(const HotkeyBinding &binding)
{
    return QStringLiteral("Could not register ") + binding.display() + QStringLiteral(". Another app may own it.");
}

// ---- Lifecycle --------------------------------------------------------------------------

QCoro::Task<> FloatingShellController::_initialize()
{
    // Tracks this object across the waits below. After each co_await, self is tested before
    // m_disposed, because reading a member of a destroyed object would be invalid.
    QPointer self = this;
    // Scale, orb position and shortcut are all read from the preferences, so going on earlier
    // would use values that are not the stored ones.
    co_await _preferences().whenLoaded();
    if (!self || m_disposed)
        co_return;
    const UiPreferences preferences = _preferences().state();
    m_lastUiScale = preferences.uiScale;
    const double ratio = _devicePixelRatio();

    const QList<WorkArea> areas = co_await _host().getWorkAreas(ratio);
    if (!self || m_disposed)
        co_return;

    // A stored position counts only when both coordinates are there. It may lie on a display that
    // is gone; the layout pass below clamps it.
    if (preferences.orbX && preferences.orbY) {
        _update({.orbScreen = QPointF(*preferences.orbX, *preferences.orbY)});
    } else if (!areas.isEmpty()) {
        // The first area serves when none is marked primary.
        const WorkArea *home = &areas.front();
        for (const WorkArea &area : areas) {
            if (area.primary) {
                home = &area;
                break;
            }
        }
        // First run: the orb sits 24 from the right edge, centred vertically. With an area of 1920
        // × 1040 at the origin and an orb of 64 × 64, x is 1920 − 64 − 24 = 1832 and y is 520 − 32
        // = 488.
        const QSizeF orb = FloatingMetrics::scaled(preferences.uiScale).orbSize;
        const QRectF &r = home->rect;
        _update({.orbScreen = QPointF(r.right() - orb.width() - 24, r.center().y() - orb.height() / 2)});
    }

    // A failed registration is caught inside and ends up in the state, so it does not stop
    // start-up.
    co_await _registerHotkey(preferences.hotkey);
    if (!self || m_disposed)
        co_return;
    // Placed before it is shown, so the window does not appear in one spot and jump to another.
    co_await applyLayout();
    if (!self || m_disposed)
        co_return;
    co_await _host().showNoActivate();
    if (!self)
        co_return;
    // From here on, changes of scale or pixel ratio trigger their own layout passes.
    m_initialized = true;
    emit initialized();
}

QCoro::Task<> FloatingShellController::invokeFromHotkey()
{
    QPointer self = this;
    // The capture is awaited before the menu is shown or expanded, so it works on what the user
    // had in front of them when they pressed the shortcut.
    co_await _transform().captureFromForeground();
    if (!self || m_disposed)
        co_return;
    if (!state().visible) {
        co_await showOverlay();
        if (!self || m_disposed)
            co_return;
    }
    _update({.mode = FloatingUiMode::expanded});
    co_await applyLayout();
}

// Action names the shell does not know are ignored.
void FloatingShellController::_onTray(const QString &action)
{
    if (action == u"show")
        _spawn(showOverlay(), "tray show");
    else if (action == u"hide")
        _spawn(hideOverlay(), "tray hide");
    else if (action == u"settings")
        openSettings();
    else if (action == u"exit")
        _spawn(_exitFromTray(), "tray exit");
}

QCoro::Task<> FloatingShellController::_exitFromTray()
{
    QPointer self = this;
    ServiceRegistry &registry = m_registry;
    const auto *exitRequested = m_services.exitRequested;
    _update({.visible = false});
    // The window goes away first; the exit must happen even if the host cannot hide it.
    try {
        co_await _host().hide();
    } catch (const std::exception &e) {
        qCWarning(shellLog, "Hiding the window before exit failed: %s", e.what());
    }
    // Only destruction stops the exit here. Unlike elsewhere, m_disposed is not tested, so a
    // disposed shell still passes the request on.
    if (!self)
        co_return;
    registry.read(*exitRequested).set(true);
}

// ---- Visibility -------------------------------------------------------------------------

QCoro::Task<> FloatingShellController::showOverlay()
{
    QPointer self = this;
    _update({.visible = true});
    co_await _host().showNoActivate();
    if (!self || m_disposed)
        co_return;
    co_await applyLayout();
}

QCoro::Task<> FloatingShellController::hideOverlay()
{
    // Mode and visibility change in one update, so listeners never see a hidden but expanded
    // shell. The next toggle then finds it collapsed and opens the menu.
    _update({.mode = FloatingUiMode::collapsed, .visible = false});
    co_await _host().hide();
}

// ---- Navigation -------------------------------------------------------------------------

QCoro::Task<> FloatingShellController::toggleExpanded()
{
    const qint64 now = m_clock();
    // A second tap within the debounce time is dropped. The optional is empty before the first
    // tap, which therefore always counts, although the clock itself starts near 0.
    if (m_lastToggle && now - *m_lastToggle < tapDebounceMicros)
        co_return;
    // Only accepted taps are recorded, so a burst of quick taps cannot keep extending the blocked
    // time.
    m_lastToggle = now;

    QPointer self = this;
    if (!state().visible) {
        co_await showOverlay();
        if (!self || m_disposed)
            co_return;
    }
    if (state().mode == FloatingUiMode::collapsed) {
        // The window does not change with the mode: no layout pass.
        if (_isRecording())
            _update({.mode = FloatingUiMode::meetingNotetaker, .selectedCategory = AssistantCategory::meetings});
        else
            _update({.mode = FloatingUiMode::expanded});
    } else {
        collapse();
    }
}

void FloatingShellController::expand()
{
    _update({.mode = FloatingUiMode::expanded, .visible = true, .hotkeyCapture = false});
    _spawn(_host().showNoActivate(), "show");
    _spawn(refreshPersonalApps(), "personal tools");
    _spawn(applyLayout(), "layout");
}

void FloatingShellController::collapse()
{
    // Clearing the category and result keeps the next opening from starting with leftovers of this
    // one.
    _update({.mode = FloatingUiMode::collapsed, .hotkeyCapture = false, .clearCategory = true, .clearResult = true});
    _transform().resetSession();
    m_keyboardTaken = false;
    // Asked even when the keyboard was not marked as taken, unlike the hand-back in _update, which
    // needs the flag.
    _spawn(_host().restoreNoActivate(), "restore");
    _spawn(applyLayout(), "layout");
}

void FloatingShellController::openCategory(AssistantCategory category)
{
    // The empty tool id marks a whole category, not one tool, and replaces an id left by
    // openContextTool.
    _update({.mode = FloatingUiMode::selectionWorkbench,
             .selectedCategory = category,
             .resultTitle = infoFor(category).label,
             .contextToolId = QString()});
    _spawn(applyLayout(), "layout");
    // A capture that fails here keeps the selection the menu was opened with.
    _spawn(_transform().captureFromForeground(true), "capture");
}

void FloatingShellController::openPalette()
{
    // The mode must change before takeKeyboard: if the previous panel still held the keyboard,
    // _update hands it back on the change, and the other order would undo the new request at once.
    _update({.mode = FloatingUiMode::commandPalette, .visible = true});
    // The palette is for typing: it takes the keyboard at once, so that no key the user types
    // lands in the document they came from.
    takeKeyboard();
    _spawn(refreshPersonalApps(), "personal tools");
    _spawn(applyLayout(), "layout");
}

void FloatingShellController::openSettings()
{
    _update({.mode = FloatingUiMode::settings, .visible = true});
    _spawn(_host().showNoActivate(), "show");
    _spawn(applyLayout(), "layout");
}

void FloatingShellController::openPersonalApps(const QString &toolId)
{
    // The tool id travels in the state; opening the panel again with another id replaces it.
    _update({.mode = FloatingUiMode::personalApps, .visible = true, .contextToolId = toolId});
    _spawn(_host().showNoActivate(), "show");
    _spawn(applyLayout(), "layout");
}

void FloatingShellController::openMeetingNotetaker()
{
    // While a recording runs, the setup is not shown again. The hook is optional and may be empty.
    if (!_isRecording() && m_recorder.showSetup)
        m_recorder.showSetup();
    _update({.mode = FloatingUiMode::meetingNotetaker,
             .visible = true,
             .selectedCategory = AssistantCategory::meetings,
             .resultTitle = QStringLiteral("Meeting Notetaker")});
    _spawn(_host().showNoActivate(), "show");
    _spawn(applyLayout(), "layout");
}

void FloatingShellController::openCatalogLab()
{
    _update({.mode = FloatingUiMode::catalogLab, .visible = true});
    _spawn(_host().showNoActivate(), "show");
    _spawn(applyLayout(), "layout");
}

// ---- Hotkey -----------------------------------------------------------------------------

QCoro::Task<> FloatingShellController::setHotkeyCapture()
{
    if (state().hotkeyCapture)
        co_return;
    QPointer self = this;
    _update({.hotkeyCapture = true});
    // While the prompt waits, the current shortcut is let go, so that pressing it (or any
    // other combination the host holds) reaches the prompt instead of opening the menu.
    try {
        co_await _host().unregisterHotkey();
    } catch (const std::exception &e) {
        // The prompt opens all the same; only the release of the old shortcut is lost.
        qCWarning(shellLog, "Letting go of the shortcut failed: %s", e.what());
    }
    if (!self || m_disposed)
        co_return;
    // Does by hand what takeKeyboard does, because the host call is awaited here. The flag lets
    // _update give the keyboard back when the prompt ends.
    m_keyboardTaken = true;
    ++m_keyboardRequests;
    co_await _host().focusForTextInput();
}

QCoro::Task<> FloatingShellController::cancelHotkeyCapture()
{
    // Ending the capture puts the stored shortcut back (see _update).
    _update({.hotkeyCapture = false});
    // With nothing to await, this statement is what makes the function a coroutine.
    co_return;
}

QCoro::Task<> FloatingShellController::assignHotkey(HotkeyBinding binding)
{
    QPointer self = this;
    // Stored before the host answers, so a binding the host refuses is still the user's choice;
    // the state then carries the error.
    _preferences().setHotkey(binding);
    // While set, the end of the capture does not count as abandoned. Otherwise _update would
    // register the stored shortcut a second time.
    m_assigningHotkey = true;
    co_await _registerHotkey(binding);
    if (!self || m_disposed)
        co_return;
    _update({.hotkeyCapture = false});
    m_assigningHotkey = false;
    if (m_keyboardTaken)
        co_await returnKeyboard();
    else
        co_await _host().restoreNoActivate();
}

QCoro::Task<> FloatingShellController::_registerHotkey(HotkeyBinding binding)
{
    // The binding is taken by value, so the coroutine owns its copy while it waits, even if the
    // preferences it came from change.
    QPointer self = this;
    HotkeyRequest request;
    request.control = binding.control;
    request.alt = binding.alt;
    request.shift = binding.shift;
    request.win = binding.win;
    request.vk = binding.vk;
    request.keysym = binding.keysym;
    request.keyName = binding.keyName;
    bool registered = false;
    // A host that cannot answer has not registered anything; the shell goes on without a
    // hotkey and says so in the settings panel.
    try {
        registered = co_await _host().registerHotkey(request);
    } catch (const std::exception &e) {
        qCWarning(shellLog, "Hotkey registration failed: %s", e.what());
    }
    if (!self)
        co_return;
    // Success also wipes the error of an earlier attempt.
    if (registered)
        _update({.clearHotkeyError = true});
    else
        _update({.hotkeyError = hotkeyErrorFor(binding)});
}

// ---- Drag -------------------------------------------------------------------------------

QCoro::Task<> FloatingShellController::beginDrag()
{
    QPointer self = this;
    _update({.dragging = true});
    const QPointF cursor = co_await _host().getCursorPosition(_devicePixelRatio());
    if (!self || m_disposed)
        co_return;
    // Where the cursor holds the orb: cursor (500, 300) and orb (480, 290) give (20, 10). When the
    // cursor reaches (600, 350), updateDrag puts the orb at (580, 340), so it does not jump to the
    // cursor.
    m_dragGrabOffset = cursor - state().orbScreen;
    co_await applyLayout();
}

QCoro::Task<> FloatingShellController::updateDrag()
{
    // Until beginDrag has its cursor position there is no offset, and moves that arrive earlier
    // are skipped.
    if (!state().dragging || !m_dragGrabOffset)
        co_return;
    QPointer self = this;
    const QPointF cursor = co_await _host().getCursorPosition(_devicePixelRatio());
    // The drag may have ended while the host was asked; a late answer must not move the orb after
    // its release.
    if (!self || m_disposed || !state().dragging || !m_dragGrabOffset)
        co_return;
    _update({.orbScreen = cursor - *m_dragGrabOffset});
    co_await applyLayout();
}

QCoro::Task<> FloatingShellController::endDrag()
{
    if (!state().dragging)
        co_return;
    QPointer self = this;
    _update({.dragging = false});
    // Dropped along with the dragging flag, so the next drag cannot start with this one's offset.
    m_dragGrabOffset.reset();
    co_await applyLayout();
    if (!self || m_disposed)
        co_return;
    // The layout pass has clamped the orb into its work area: that is the stored position.
    _preferences().setOrbPosition(state().orbScreen);
}

// ---- Personal tools ---------------------------------------------------------------------

QCoro::Task<> FloatingShellController::refreshPersonalApps()
{
    // The backend client's reader of GET /api/v1/personal-apps?user_id=local is plugged in
    // here through setPersonalAppsFetcher. Any failure leaves the list as it is, silently.
    if (!m_fetchPersonalApps)
        co_return;
    QPointer self = this;
    // No value means no usable answer and keeps the old list; an empty list is an answer and
    // replaces it.
    std::optional<QList<PersonalAppSummary>> apps;
    try {
        apps = co_await m_fetchPersonalApps(m_registry);
    } catch (...) {
        co_return;
    }
    if (!self || m_disposed || !apps)
        co_return;
    _update({.personalApps = *apps});
}

// ---- Layout -----------------------------------------------------------------------------

QCoro::Task<> FloatingShellController::applyLayout()
{
    if (m_layoutPending) {
        // Coalesced into the pass already scheduled; finish together with it, so that a
        // caller (endDrag) reads the position that pass produced.
        co_await qCoro(this, &FloatingShellController::layoutApplied);
        co_return;
    }
    // The caller that starts the pass also receives its exceptions; callers that joined it wait
    // for the signal only.
    co_await _layoutPass();
}

QCoro::Task<> FloatingShellController::_layoutPass()
{
    QPointer self = this;
    m_layoutPending = true;
    // One turn of the event loop gathers the requests made in the meantime. Opening a panel and a
    // scale change in the same turn thus share one pass.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    // Lowered before any input is read, so a request that arrives while the host is asked starts a
    // fresh pass and its change is not missed.
    m_layoutPending = false;
    if (m_disposed) {
        emit layoutApplied();
        co_return;
    }

    const double ratio = _devicePixelRatio();
    const FloatingMetrics metrics = FloatingMetrics::scaled(_preferences().state().uiScale);
    QList<WorkArea> areas;
    try {
        areas = co_await _host().getWorkAreas(ratio);
    } catch (...) {
        // Callers waiting on the signal must be released on failure too, or they would hang; the
        // exception then goes on to the first caller.
        if (self)
            emit self->layoutApplied();
        throw;
    }
    if (!self)
        co_return;
    if (m_disposed) {
        emit layoutApplied();
        co_return;
    }
    if (areas.isEmpty())
        areas = {fallbackWorkArea()};

    // The orb position is read only now, after the waits, so the latest drag step counts.
    const OverlayLayout layout = layoutFloatingOverlay(
        areas, state().orbScreen, metrics.orbSize, reservedPanelSize(metrics), metrics.panelGap, metrics.windowMargin);
    // The clamped orb and the layout computed from it are published together, so views never
    // combine one pass's orb with another's layout.
    _update({.orbScreen = layout.orbScreen(), .layout = layout});
    // Sent once the state is final but before the window moves: endDrag needs the clamped
    // position, not the host's answer.
    emit layoutApplied();
    co_await _host().moveNoActivate(layout.windowOrigin, layout.windowSize, ratio);
}

// Unknown names fall back to Ask AI, so a tool of a new family still opens in some panel.
AssistantCategory FloatingShellController::categoryForRouterCategory(const QString &category)
{
    for (const AssistantCategoryInfo &info : assistantCategories()) {
        if (info.toolCategory == category)
            return info.category;
    }
    return AssistantCategory::askAi;
}

void FloatingShellController::openContextTool(const QString &toolId)
{
    // The id is looked up in order: the notetaker, the user's personal tools, the built-in list. A
    // personal tool with the id of a built-in one therefore wins.
    if (toolId == u"notetaker") {
        openMeetingNotetaker();
        return;
    }
    for (const PersonalAppSummary &app : state().personalApps) {
        if (app.id == toolId) {
            openPersonalApps(toolId);
            return;
        }
    }
    // contextToolById falls back to "ask_ai": only a listed id opens anything.
    const QList<ContextTool> &tools = contextTools();
    const auto found = std::find_if(tools.begin(), tools.end(), [&](const ContextTool &t) { return t.id == toolId; });
    if (found == tools.end())
        return;
    const ContextTool tool = *found;
    // Reached only for a listed tool, so unknown ids do not enter the remembered tools.
    _preferences().rememberTool(tool.id);
    TransformController &transform = _transform();
    // The tool and prompt are set before the mode changes, so the workbench appears with them
    // already in place.
    if (tool.category == u"writing")
        transform.selectWritingTool(tool.id);
    // Summarising runs as an Ask AI prompt filled in beforehand; other tools leave the prompt
    // alone.
    if (tool.id == u"summarize")
        transform.setAskPrompt(QStringLiteral("Summarise the selected text."));
    _update({.mode = FloatingUiMode::selectionWorkbench,
             .selectedCategory = categoryForRouterCategory(tool.category),
             .resultTitle = tool.label,
             .contextToolId = TransformController::storedContextToolId(tool.id)});
    _spawn(applyLayout(), "layout");
    // A capture that fails here keeps the selection the menu was opened with.
    _spawn(_transform().captureFromForeground(true), "capture");
}

} // namespace quillory
