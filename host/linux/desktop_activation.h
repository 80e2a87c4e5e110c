#pragma once

// How the desktop reaches Quillory without an X key grab: `quillory --activate` (a command the
// user binds in the desktop's own keyboard settings) calls the running host over the session
// bus, and on a Wayland desktop the GlobalShortcuts portal reports its own shortcut. Both do
// what the hotkey does.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace quillory::host {

// The host's object on the session bus: Activate() does what the hotkey does.
class DesktopActivation : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillory.Quillory")

public:
    // The name matches the application id of the desktop file (com.quillory.Quillory.desktop).
    static constexpr const char *kService = "com.quillory.Quillory";
    static constexpr const char *kPath = "/com/quillory/Quillory";
    static constexpr const char *kInterface = "com.quillory.Quillory";
    // What to bind in the desktop's keyboard settings.
    static constexpr const char *kCommand = "quillory --activate";

    explicit DesktopActivation(QObject *parent = nullptr);
    ~DesktopActivation() override;

    // Takes the name on the bus; false (with the reason) when there is no bus or another
    // instance has it.
    bool publish(const QDBusConnection &bus, QString *why = nullptr);

    // Asks the running host to activate. False when none answers (the caller then starts one).
    static bool activateRunning(const QDBusConnection &bus, QString *why = nullptr);

public slots:
    Q_SCRIPTABLE void Activate();

signals:
    void activated();

private:
    QDBusConnection m_bus{QString()};
    bool m_published = false;
};

// True in a Wayland session (Quillory's own window then runs on XWayland).
bool IsWaylandSession();

// The desktop portal's GlobalShortcuts: registers the application, opens a session, binds
// Quillory's shortcut with the preferred trigger (the user may choose another one in the
// desktop's dialog) and follows its activations.
class GlobalShortcutsPortal : public QObject {
    Q_OBJECT

public:
    enum class State { idle, starting, bound, unavailable };
    static constexpr const char *kShortcutId = "open-quillory";

    explicit GlobalShortcutsPortal(QDBusConnection bus, QObject *parent = nullptr);

    // `preferredTrigger` in the portal's notation, e.g. "CTRL+ALT+space".
    void start(const QString &preferredTrigger);
    State state() const { return m_state; }
    // What the portal says the shortcut is ("Ctrl+Alt+Space"), once bound.
    QString trigger() const { return m_trigger; }
    // Why it is unavailable, for the log and Diagnostics.
    QString reason() const { return m_reason; }

signals:
    void activated();
    void stateChanged();

private slots:
    void _onActivated(const QDBusMessage &message);

private:
    // Calls a portal method that answers through a Request object's Response signal.
    void _request(const QString &method, const QList<QVariant> &arguments, const QString &token,
                  std::function<void(uint, const QVariantMap &)> onResponse);
    void _createSession();
    void _bind();
    void _fail(const QString &reason);

    QDBusConnection m_bus;
    State m_state = State::idle;
    QString m_preferred;
    QString m_session;
    QString m_trigger;
    QString m_reason;
    int m_tokens = 0;
};

} // namespace quillory::host
