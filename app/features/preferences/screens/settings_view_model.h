#pragma once

#include "shell/shell_view_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// Behind the settings panel: theme, UI scale, the global shortcut and the catalog lab entry.
// The catalog lab is offered only once the backend's status says so.
class SettingsViewModel : public ShellViewModel {
    Q_OBJECT
    QML_ELEMENT
    // "system", "light" or "dark".
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(double uiScale READ uiScale NOTIFY changed)
    Q_PROPERTY(double scaleMin READ scaleMin CONSTANT)
    Q_PROPERTY(double scaleMax READ scaleMax CONSTANT)
    Q_PROPERTY(double scaleStep READ scaleStep CONSTANT)
    Q_PROPERTY(int scaleDivisionCount READ scaleDivisionCount CONSTANT)
    Q_PROPERTY(bool hotkeyCapture READ hotkeyCapture NOTIFY changed)
    // The shortcut's display text, or the prompt while a new one is awaited.
    Q_PROPERTY(QString shortcutText READ shortcutText NOTIFY changed)
    // Empty when the last registration succeeded.
    Q_PROPERTY(QString hotkeyError READ hotkeyError NOTIFY changed)
    // How the desktop reaches the hotkey where the key grab cannot (a Wayland session): the
    // portal's key, or the command to bind in the desktop's keyboard settings. "" on X11.
    Q_PROPERTY(QString desktopShortcutLine READ desktopShortcutLine NOTIFY desktopShortcutChanged)
    Q_PROPERTY(bool catalogLabAvailable READ catalogLabAvailable NOTIFY changed)
    // Whether the program starts when the user logs in, and why the last change failed.
    Q_PROPERTY(bool startWithSession READ startWithSession NOTIFY autostartChanged)
    Q_PROPERTY(QString autostartError READ autostartError NOTIFY autostartChanged)
    // The access token of a shared backend: what is in effect (and why none could be read),
    // whether one is saved here, whether it may be changed here (not while
    // QUILLORY_BACKEND_TOKEN sets it or a save runs), and why the last save failed.
    Q_PROPERTY(QString backendTokenStatus READ backendTokenStatus NOTIFY backendTokenChanged)
    Q_PROPERTY(bool backendTokenSaved READ backendTokenSaved NOTIFY backendTokenChanged)
    Q_PROPERTY(bool backendTokenEditable READ backendTokenEditable NOTIFY backendTokenChanged)
    Q_PROPERTY(QString backendTokenError READ backendTokenError NOTIFY backendTokenChanged)

public:
    static constexpr double minScale = 0.9;
    static constexpr double maxScale = 1.3;
    // Stops 0.9, 1.0, 1.1, 1.2, 1.3: steps of 0.1, so that the default 1.0 is a stop the
    // slider can come back to.
    static constexpr int scaleDivisions = 4;

    explicit SettingsViewModel(QObject *parent = nullptr);
    ~SettingsViewModel() override;

    QString themeMode() const;
    double uiScale() const;
    double scaleMin() const { return minScale; }
    double scaleMax() const { return maxScale; }
    double scaleStep() const { return (maxScale - minScale) / scaleDivisions; }
    int scaleDivisionCount() const { return scaleDivisions; }
    bool hotkeyCapture() const;
    QString shortcutText() const;
    QString hotkeyError() const;
    QString desktopShortcutLine() const { return m_desktopShortcutLine; }
    bool catalogLabAvailable() const;

    // The nearest of the slider's stops.
    static double snapScale(double value);
    // The value as the slider shows it while dragged: "1.17×".
    Q_INVOKABLE static QString scaleLabel(double value);

    Q_INVOKABLE void setThemeMode(const QString &mode);
    // Stores the scale, then lays the window out again so orb, panels and text follow.
    Q_INVOKABLE void setUiScale(double value);
    // Waits for the next key combination (the shell ends the wait when it gets one).
    Q_INVOKABLE void changeShortcut();
    Q_INVOKABLE void openCatalogLab();
    bool startWithSession() const;
    QString autostartError() const { return m_autostartError; }
    // Writes or removes the autostart entry for the running program.
    Q_INVOKABLE void setStartWithSession(bool on);
    QString backendTokenStatus() const;
    bool backendTokenSaved() const;
    bool backendTokenEditable() const;
    QString backendTokenError() const;
    // Keeps the token in the system's secret store and sends it from the next request on;
    // removing it sends none.
    Q_INVOKABLE void saveBackendToken(const QString &token);
    Q_INVOKABLE void removeBackendToken() { saveBackendToken(QString()); }
    Q_INVOKABLE void back();

signals:
    void autostartChanged();
    void desktopShortcutChanged();
    void backendTokenChanged();

protected:
    void onAttached() override;

private:
    QCoro::Task<> _storeBackendToken(QString token);

    QMetaObject::Connection m_connectivity;
    QMetaObject::Connection m_tokenChanges;
    QMetaObject::Connection m_tokenSaves;
    QString m_autostartError;
    QString m_desktopShortcutLine;
    QString m_tokenError;
    bool m_tokenBusy = false;
};

} // namespace quillory
