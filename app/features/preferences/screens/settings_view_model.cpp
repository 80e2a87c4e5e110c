/*
 * Backs the settings panel by turning preferences, shell state, backend status, the access token
 * and the autostart entry into properties, and by sending the user's changes back to their owners.
 * Values are read from those owners on each call; the view model itself keeps only the desktop
 * shortcut line, the last errors and the flag for a running token save. onAttached links the
 * change signals, so the getters check attached() first where they need the registry, the shell or
 * the preferences, and fall back to neutral values. Slow work such as loading or saving the token
 * runs as spawned coroutines that report back through the notify signals.
 */
#include "features/preferences/screens/settings_view_model.h"

#include "core/api/api_provider.h"
#include "core/api/backend_token.h"
#include "core/core_providers.h"
#include "features/connectivity/connectivity_controller.h"
#include "shell/floating_shell_controller.h"
#include "features/preferences/ui_preferences_store.h"
#include "features/connectivity/connectivity_provider.h"
#include "features/preferences/session_autostart.h"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>

namespace quillory {

SettingsViewModel::SettingsViewModel(QObject *parent) : ShellViewModel(parent)
{
}

SettingsViewModel::~SettingsViewModel()
{
    // Cut here instead of waiting for the QObject destructor, so that no signal arrives once this
    // class's members are gone.
    disconnect(m_connectivity);
    disconnect(m_tokenChanges);
    disconnect(m_tokenSaves);
}

void SettingsViewModel::onAttached()
{
    // Reading the controller starts its first check if nobody has yet.
    disconnect(m_connectivity);
    m_connectivity = connect(&registry().read(connectivityControllerProvider), &StateNotifier::changed, this,
                             &ShellViewModel::changed);
    BackendToken &token = registry().read(backendTokenProvider);
    // Dropping the old links first keeps a repeated attach from delivering each signal twice. On
    // the first attach the handles are empty and disconnecting them does nothing.
    disconnect(m_tokenChanges);
    disconnect(m_tokenSaves);
    m_tokenChanges = connect(&token, &BackendToken::loaded, this, &SettingsViewModel::backendTokenChanged);
    m_tokenSaves = connect(&token, &BackendToken::changed, this, &SettingsViewModel::backendTokenChanged);
    // The links above are made before the load starts, so its loaded signal cannot be missed.
    if (!token.isLoaded())
        spawn(token.load(), "reading the backend access token");
    // The token getters answer differently once attached, even when no load is needed, so bindings
    // must read them again now.
    emit backendTokenChanged();
    spawn(showDesktopShortcutLine(registry().read(windowsHostProvider), this,
                                  [this](const QString &line) {
                                      m_desktopShortcutLine = line;
                                      emit desktopShortcutChanged();
                                  }),
          "reading how the desktop reaches the hotkey");
}

QString SettingsViewModel::backendTokenStatus() const
{
    if (!attached())
        return {};
    // The order matters: a running save hides the stored state, and the source means something
    // only after loading.
    if (m_tokenBusy)
        return QStringLiteral("Saving the access token…");
    const BackendToken &token = registry().read(backendTokenProvider);
    if (!token.isLoaded())
        return QStringLiteral("Reading the access token…");
    switch (token.source()) {
    case BackendToken::Source::environment:
        return QStringLiteral("QUILLORY_BACKEND_TOKEN sets the access token for this run.");
    case BackendToken::Source::secretStore:
        return QStringLiteral("An access token is saved in the system's secret store and sent to the backend.");
    case BackendToken::Source::none:
        break;
    }
    // A desktop without a secret store is common and needs no token for its own backend: said
    // here, not as an error.
    if (!token.loadError().isEmpty())
        return QStringLiteral("No access token. ") + token.loadError();
    return QStringLiteral("No access token: a shared backend's administrator gives you one. Your own backend "
                          "needs none.");
}

bool SettingsViewModel::backendTokenSaved() const
{
    return attached() && registry().read(backendTokenProvider).source() == BackendToken::Source::secretStore;
}

bool SettingsViewModel::backendTokenEditable() const
{
    // False during a save too, which makes saveBackendToken drop a second request instead of
    // running two saves at once.
    if (!attached() || m_tokenBusy)
        return false;
    const BackendToken &token = registry().read(backendTokenProvider);
    return token.isLoaded() && token.source() != BackendToken::Source::environment;
}

QString SettingsViewModel::backendTokenError() const
{
    return m_tokenError;
}

void SettingsViewModel::saveBackendToken(const QString &token)
{
    if (backendTokenEditable())
        spawn(_storeBackendToken(token), "saving the backend access token");
}

// The token is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> SettingsViewModel::_storeBackendToken(QString token)
{
    m_tokenBusy = true;
    m_tokenError.clear();
    emit backendTokenChanged();
    // The view model may be destroyed while the save is suspended. The guarded pointer reveals
    // that afterwards, and the shared pointer keeps the token object alive until the save ends.
    QPointer self(this);
    std::shared_ptr<BackendToken> backendToken = registry().readShared(backendTokenProvider);
    QString failure;
    try {
        auto saving = backendToken->save(token);
        co_await std::move(saving);
    } catch (const std::exception &error) {
        // Kept in a local, since members may be touched only after the check below.
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    m_tokenBusy = false;
    m_tokenError = failure;
    emit backendTokenChanged();
}

QString SettingsViewModel::themeMode() const
{
    return attached() ? themeModeName(preferences().state().themeMode) : QStringLiteral("system");
}

double SettingsViewModel::uiScale() const
{
    return attached() ? preferences().state().uiScale : 1.0;
}

bool SettingsViewModel::hotkeyCapture() const
{
    return attached() && shellState().hotkeyCapture;
}

QString SettingsViewModel::shortcutText() const
{
    if (!attached())
        return {};
    // The prompt replaces the current shortcut while capture runs; the stored binding is not
    // changed by this.
    if (shellState().hotkeyCapture)
        return QStringLiteral("Press a shortcut…");
    return preferences().state().hotkey.display();
}

QString SettingsViewModel::hotkeyError() const
{
    return attached() ? shellState().hotkeyError.value_or(QString()) : QString();
}

bool SettingsViewModel::catalogLabAvailable() const
{
    if (!attached())
        return false;
    // Without a status from the backend the lab counts as unavailable.
    const auto &status = registry().read(connectivityControllerProvider).state().backendStatus;
    return status && status->devCatalogLab.enabled;
}

bool SettingsViewModel::startWithSession() const
{
    return SessionAutostart::enabled();
}

void SettingsViewModel::setStartWithSession(bool on)
{
    // Starts empty on each call, so a change that reports nothing clears the message of an earlier
    // failure.
    QString error;
    SessionAutostart::setEnabled(on, QCoreApplication::applicationFilePath(), &error);
    m_autostartError = error;
    // Sent after a failure as well, so that the switch reads the real state again instead of
    // keeping the position the user chose.
    emit autostartChanged();
}

double SettingsViewModel::snapScale(double value)
{
    // With steps of 0.1, 1.17 lies 2.7 steps above 0.9, rounds to 3 and gives 1.2. Values outside
    // the range end on the outer stops: 2.0 is 11 steps up, is clamped to 4 and gives 1.3.
    const double step = (maxScale - minScale) / scaleDivisions;
    const double stops = std::clamp(std::round((value - minScale) / step), 0.0, double(scaleDivisions));
    return minScale + stops * step;
}

QString SettingsViewModel::scaleLabel(double value)
{
    return QString::number(value, 'f', 2) + QStringLiteral("×");
}

void SettingsViewModel::setThemeMode(const QString &mode)
{
    if (!attached())
        return;
    preferences().setThemeMode(themeModeFromName(mode));
}

void SettingsViewModel::setUiScale(double value)
{
    // NaN would pass through the rounding and clamping in snapScale unchanged and reach the store,
    // so non-finite values stop here.
    if (!attached() || !std::isfinite(value))
        return;
    preferences().setUiScale(snapScale(value));
    spawn(shell().applyLayout(), "layout after a new UI scale");
}

void SettingsViewModel::changeShortcut()
{
    if (attached())
        spawn(shell().setHotkeyCapture(), "shortcut capture");
}

void SettingsViewModel::openCatalogLab()
{
    // Checked again at the click, because the backend status may have changed since the entry was
    // shown.
    if (attached() && catalogLabAvailable())
        shell().openCatalogLab();
}

void SettingsViewModel::back()
{
    if (attached())
        shell().expand();
}

} // namespace quillory
