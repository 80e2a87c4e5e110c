#pragma once

#include "core/event_stream.h"
#include "core/service_registry.h"
#include "core/state_holder.h"
#include "core/window/windows_host.h"
#include "shell/floating_shell_state.h"
#include "features/preferences/hotkey_binding.h"
#include "features/preferences/ui_preferences_store.h"
#include "shell/transform_controller.h"

#include <QCoroTask>
#include <QPointF>

#include <functional>
#include <optional>

namespace quillory {

// The registry entries the shell reads at the moment it needs them. The application's own
// entries are passed in by providers.cpp; tests pass entries of their own.
struct FloatingShellServices {
    const Provider<WindowsHost> *windowsHost = nullptr;
    const Provider<MutableValue<double>> *devicePixelRatio = nullptr;
    const Provider<MutableValue<bool>> *exitRequested = nullptr;
    const Provider<UiPreferencesController> *uiPreferences = nullptr;
    const Provider<TransformController> *transform = nullptr;
};

// The only writer of the shell state. Reacts to the host's hotkey, tray and display events
// and to the orb and panels, drives the floating window through the window host and keeps
// its geometry in step with the state through coalesced layout passes.
class FloatingShellController : public StateHolder<FloatingShellState> {
    Q_OBJECT
public:
    // Monotonic time in microseconds; tests replace it to tap the orb at chosen moments.
    using Clock = std::function<qint64()>;
    // Fetches and reads the user's personal tools; nullopt when the answer is unusable.
    using PersonalAppsFetcher = std::function<QCoro::Task<std::optional<QList<PersonalAppSummary>>>(ServiceRegistry &)>;
    // What the shell needs from the meeting recorder.
    struct MeetingRecorderHooks {
        std::function<bool()> isRecording;
        std::function<void()> showSetup;
    };

    static constexpr qint64 tapDebounceMicros = 400000;

    // Subscribes to the host's streams at once and schedules _initialize after the current
    // event.
    FloatingShellController(ServiceRegistry &registry, FloatingShellServices services, QObject *parent = nullptr);
    ~FloatingShellController() override;

    // Cancels the host subscriptions; pending work then stops at its next wait.
    void dispose();
    bool isDisposed() const { return m_disposed; }
    bool isInitialized() const { return m_initialized; }

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setPersonalAppsFetcher(PersonalAppsFetcher fetcher) { m_fetchPersonalApps = std::move(fetcher); }
    void setMeetingRecorderHooks(MeetingRecorderHooks hooks) { m_recorder = std::move(hooks); }
    // Whether the meeting recorder is recording (never, until it is hooked up).
    bool isRecording() const { return _isRecording(); }

    // Host events.
    QCoro::Task<> invokeFromHotkey();
    void _onTray(const QString &action);

    // Window visibility.
    QCoro::Task<> showOverlay();
    QCoro::Task<> hideOverlay();

    // Navigation.
    QCoro::Task<> toggleExpanded();
    Q_INVOKABLE void expand();
    Q_INVOKABLE void collapse();
    void openCategory(AssistantCategory category);
    Q_INVOKABLE void openPalette();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openPersonalApps(const QString &toolId = QString());
    Q_INVOKABLE void openMeetingNotetaker();
    Q_INVOKABLE void openCatalogLab();

    // Hotkey.
    QCoro::Task<> setHotkeyCapture();
    // Escape in the prompt: the capture ends and the stored shortcut is registered again.
    QCoro::Task<> cancelHotkeyCapture();
    QCoro::Task<> assignHotkey(HotkeyBinding binding);
    QCoro::Task<> _registerHotkey(HotkeyBinding binding);

    // Drag of the orb or the panel, always from the host's cursor.
    QCoro::Task<> beginDrag();
    QCoro::Task<> updateDrag();
    QCoro::Task<> endDrag();

    QCoro::Task<> refreshPersonalApps();

    // Keyboard for typing: a text field that is clicked takes it from the user's window
    // (the floating window normally never has it); leaving the panel, the field or the
    // shortcut prompt hands it back to the window that had it.
    // `onPress`: asked by what a press reached (a field, its panel); once per press.
    void takeKeyboard(bool onPress = false);
    void handKeyboardBack();
    // As handKeyboardBack, finished when the host has given the keyboard back (before a
    // write into the user's window).
    QCoro::Task<> returnKeyboard();
    bool keyboardTaken() const { return m_keyboardTaken; }
    // Counts the requests for the keyboard: a field that left it hands it back only if
    // nothing asked for it again since.
    quint64 keyboardRequests() const { return m_keyboardRequests; }

    // One layout pass; requests in the same turn of the event loop share one pass, and a
    // request that joins a pending pass completes when that pass does.
    QCoro::Task<> applyLayout();

    // Opens the panel of a tool the context router recommended (or a personal tool) and
    // captures the selection for it.
    Q_INVOKABLE void openContextTool(const QString &toolId);
    // Abandons the selection: the shell collapses and the session starts over.
    Q_INVOKABLE void cancelSelection() { collapse(); }

    // The selection flow the shell starts (on the hotkey, a category or a context tool).
    TransformController &transform() { return _transform(); }
    // What a run of the flow serves: the open category and context tool.
    TransformTarget transformTarget() const { return {state().selectedCategory, state().contextToolId}; }

    // The category a router tool's category text opens ("ask" and anything unknown: askAi).
    static AssistantCategory categoryForRouterCategory(const QString &category);

    // "Could not register <display>. Another app may own it."
    static QString hotkeyErrorFor(const HotkeyBinding &binding);

signals:
    // _initialize has finished: the orb is placed, the hotkey registered, the window shown.
    void initialized();
    // A layout pass has finished (or found the controller disposed).
    void layoutApplied();

private:
    QCoro::Task<> _initialize();
    QCoro::Task<> _layoutPass();
    QCoro::Task<> _exitFromTray();
    // Replaces the state. Leaving the settings panel ends a hotkey capture, so that a later
    // key press in another panel is never taken as a shortcut.
    void _update(FloatingShellState::Changes changes);
    // Runs a task to its end without waiting; a failure is logged, never lost.
    void _spawn(QCoro::Task<> task, const char *what);

    WindowsHost &_host();
    UiPreferencesController &_preferences();
    TransformController &_transform();
    double _devicePixelRatio();
    bool _isRecording() const;

    ServiceRegistry &m_registry;
    FloatingShellServices m_services;
    Subscription m_traySubscription;
    Subscription m_hotkeySubscription;
    Subscription m_displaySubscription;
    std::optional<QPointF> m_dragGrabOffset;
    bool m_layoutPending = false;
    std::optional<qint64> m_lastToggle;
    Clock m_clock;
    PersonalAppsFetcher m_fetchPersonalApps;
    MeetingRecorderHooks m_recorder;
    double m_lastUiScale = 1.0;
    bool m_disposed = false;
    bool m_initialized = false;
    bool m_keyboardTaken = false;
    quint64 m_keyboardRequestPress = 0;
    quint64 m_keyboardRequests = 0;
    bool m_assigningHotkey = false;
};

} // namespace quillory
