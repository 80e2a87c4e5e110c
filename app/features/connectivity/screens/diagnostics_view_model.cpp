/*
 * Presents the shared connectivity state as strings and flags for the diagnostics view. Attaching
 * subscribes to the controller, whose changes are forwarded as this object's own changed signal,
 * and starts one read of the desktop shortcut line. The getters keep no copy: they read the
 * controller's current state at each call and give neutral answers while unattached. refresh() and
 * sendEcho() only start work, and its outcome comes back through that same state.
 */
#include "features/connectivity/screens/diagnostics_view_model.h"

#include "features/connectivity/connectivity_controller.h"
#include "core/core_providers.h"
#include "features/connectivity/connectivity_provider.h"

namespace quillory {

DiagnosticsViewModel::DiagnosticsViewModel(QObject *parent) : ShellViewModel(parent)
{
}

DiagnosticsViewModel::~DiagnosticsViewModel()
{
    // Stops the forwarding before the base classes are torn down.
    disconnect(m_connectivity);
}

void DiagnosticsViewModel::onAttached()
{
    // Drops the connection of an earlier attach; otherwise each further attach would make one
    // state change emit changed once more.
    disconnect(m_connectivity);
    m_connectivity = connect(&connectivity(), &StateNotifier::changed, this, &ShellViewModel::changed);
    // The lambda uses this directly, which holds only because this is also passed as the owner and
    // is checked before the lambda is called.
    spawn(showDesktopShortcutLine(registry().read(windowsHostProvider), this,
                                  [this](const QString &line) {
                                      m_desktopShortcutLine = line;
                                      emit desktopShortcutChanged();
                                  }),
          "reading how the desktop reaches the hotkey");
}

// Looks the controller up in the registry at each call, which is why the getters test attached()
// before coming here.
ConnectivityController &DiagnosticsViewModel::connectivity() const
{
    return registry().read(connectivityControllerProvider);
}

QString DiagnosticsViewModel::status() const
{
    if (!attached())
        return QStringLiteral("unknown");
    switch (connectivity().state().status) {
    case ConnectionStatus::unknown:
        return QStringLiteral("unknown");
    case ConnectionStatus::connected:
        return QStringLiteral("connected");
    case ConnectionStatus::degraded:
        return QStringLiteral("degraded");
    case ConnectionStatus::offline:
        return QStringLiteral("offline");
    }
    // The switch has no default and names each status, so this line serves only a value outside
    // the enum.
    return QStringLiteral("unknown");
}

QString DiagnosticsViewModel::statusText() const
{
    return connectionStatusText(attached() ? connectivity().state().status : ConnectionStatus::unknown);
}

QString DiagnosticsViewModel::statusColorRole() const
{
    // An unattached model counts as unknown, so its colour agrees with the text from statusText().
    const ConnectionStatus s = attached() ? connectivity().state().status : ConnectionStatus::unknown;
    switch (s) {
    case ConnectionStatus::unknown:
        return QStringLiteral("outline");
    case ConnectionStatus::connected:
        return QStringLiteral("success");
    case ConnectionStatus::degraded:
        return QStringLiteral("tertiary");
    case ConnectionStatus::offline:
        return QStringLiteral("error");
    }
    return QStringLiteral("outline");
}

namespace {
// The backend's "llm" module, when its status names one.
std::optional<ModuleStatus> modelModule(const ConnectivityState &state)
{
    // No status has been received yet, which callers treat like a status without the module. The
    // result is a copy, so it does not depend on the state staying unchanged.
    if (!state.backendStatus)
        return std::nullopt;
    for (const ModuleStatus &module : state.backendStatus->modules) {
        if (module.id == u"llm")
            return module;
    }
    return std::nullopt;
}
} // namespace

bool DiagnosticsViewModel::modelReady() const
{
    if (!attached())
        return false;
    const auto module = modelModule(connectivity().state());
    // Readiness is optional in the module; when it is not given, the model counts as not ready.
    return module && module->ready.value_or(false);
}

QString DiagnosticsViewModel::modelLine() const
{
    if (!attached())
        return {};
    const auto module = modelModule(connectivity().state());
    if (!module)
        return {};
    // The backend names the model and its server, or says how to set one up.
    const QString message = module->message.trimmed();
    // The trimmed message wins whether or not the model is ready. A message of spaces only counts
    // as empty and gives one of the two fixed texts.
    if (!message.isEmpty())
        return QStringLiteral("Language model  ") + message;
    return QString::fromLatin1(modelReady() ? modelReadyText : modelMissingText);
}

QString DiagnosticsViewModel::apiHint() const
{
    if (!attached())
        return {};
    return QStringLiteral("API  ") + registry().read(appConfigProvider).baseUrl;
}

bool DiagnosticsViewModel::hasEcho() const
{
    return attached() && connectivity().state().lastEcho.has_value();
}

QString DiagnosticsViewModel::echoResult() const
{
    // Also covers the unattached case, so the optional below is dereferenced only when it holds an
    // echo.
    if (!hasEcho())
        return {};
    return QStringLiteral("Server echo: ") + connectivity().state().lastEcho->message;
}

bool DiagnosticsViewModel::hasError() const
{
    return attached() && connectivity().state().errorMessage.has_value();
}

QString DiagnosticsViewModel::errorMessage() const
{
    return hasError() ? *connectivity().state().errorMessage : QString();
}

void DiagnosticsViewModel::refresh()
{
    if (attached())
        spawn(connectivity().refresh(), "connectivity check");
}

bool DiagnosticsViewModel::sendEcho(const QString &text)
{
    const QString message = text.trimmed();
    // The check is on the trimmed text: three spaces send nothing and return false, while " hi "
    // is sent as "hi".
    if (!attached() || message.isEmpty())
        return false;
    spawn(connectivity().echo(message), "echo");
    // True means the echo was started, not that the backend answered; the reply or the error shows
    // up later through echoResult() or errorMessage().
    return true;
}

} // namespace quillory
