#include "features/preferences/screens/settings_view_model.h"

#include "features/connectivity/connectivity_controller.h"
#include "shell/floating_shell_controller.h"
#include "features/preferences/ui_preferences_store.h"
#include "features/connectivity/connectivity_provider.h"
#include "features/preferences/session_autostart.h"

#include <QCoreApplication>

#include <cmath>

namespace quillory {

SettingsViewModel::SettingsViewModel(QObject *parent) : ShellViewModel(parent)
{
}

SettingsViewModel::~SettingsViewModel()
{
    disconnect(m_connectivity);
}

void SettingsViewModel::onAttached()
{
    // Reading the controller starts its first check if nobody has yet.
    disconnect(m_connectivity);
    m_connectivity = connect(&registry().read(connectivityControllerProvider), &StateNotifier::changed, this,
                             &ShellViewModel::changed);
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
    const auto &status = registry().read(connectivityControllerProvider).state().backendStatus;
    return status && status->devCatalogLab.enabled;
}

bool SettingsViewModel::startWithSession() const
{
    return SessionAutostart::enabled();
}

void SettingsViewModel::setStartWithSession(bool on)
{
    QString error;
    SessionAutostart::setEnabled(on, QCoreApplication::applicationFilePath(), &error);
    m_autostartError = error;
    emit autostartChanged();
}

double SettingsViewModel::snapScale(double value)
{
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
    if (attached() && catalogLabAvailable())
        shell().openCatalogLab();
}

void SettingsViewModel::back()
{
    if (attached())
        shell().expand();
}

} // namespace quillory
