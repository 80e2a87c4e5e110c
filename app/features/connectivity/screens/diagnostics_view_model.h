#pragma once

#include "shell/shell_view_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class ConnectivityController;

// Behind the diagnostics panel: the backend's status line, the base URL, the echo test and
// the last error, all read from the connectivity controller.
class DiagnosticsViewModel : public ShellViewModel {
    Q_OBJECT
    QML_ELEMENT
    // "unknown", "connected", "degraded" or "offline".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // The theme colour of the status dot: "outline", "success", "tertiary" or "error".
    Q_PROPERTY(QString statusColorRole READ statusColorRole NOTIFY changed)
    // "API  " and the backend's base URL.
    Q_PROPERTY(QString apiHint READ apiHint NOTIFY changed)
    // The language model as the backend reports it: "Language model  " and the backend's
    // line (which model on which server, or how to connect one), or a line of our own when
    // the backend gives none; "" before the backend's status is known or when it reports no
    // model module. `modelReady` tells a model in use from none.
    Q_PROPERTY(QString modelLine READ modelLine NOTIFY changed)
    Q_PROPERTY(bool modelReady READ modelReady NOTIFY changed)
    // How the desktop reaches the hotkey in a Wayland session; "" on X11.
    Q_PROPERTY(QString desktopShortcutLine READ desktopShortcutLine NOTIFY desktopShortcutChanged)
    Q_PROPERTY(QString defaultEchoText READ defaultEchoText CONSTANT)
    Q_PROPERTY(bool hasEcho READ hasEcho NOTIFY changed)
    // "Server echo: " and the echoed message; empty without an echo.
    Q_PROPERTY(QString echoResult READ echoResult NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)

public:
    explicit DiagnosticsViewModel(QObject *parent = nullptr);
    ~DiagnosticsViewModel() override;

    QString status() const;
    QString statusText() const;
    QString statusColorRole() const;
    QString apiHint() const;
    QString modelLine() const;
    bool modelReady() const;

    static constexpr const char *modelReadyText = "Language model  connected";
    static constexpr const char *modelMissingText =
        "Language model  not connected. Set QUILLORY_LLM_BASE_URL and QUILLORY_LLM_MODEL in backend/.env and "
        "restart the backend.";
    QString defaultEchoText() const { return QStringLiteral("Hello from Quillory"); }
    bool hasEcho() const;
    QString echoResult() const;
    bool hasError() const;
    QString errorMessage() const;
    QString desktopShortcutLine() const { return m_desktopShortcutLine; }

    // Checks the backend again.
    Q_INVOKABLE void refresh();
    // Sends the trimmed text; blank text sends nothing. True when a request was started.
    Q_INVOKABLE bool sendEcho(const QString &text);

signals:
    void desktopShortcutChanged();

protected:
    void onAttached() override;

private:
    ConnectivityController &connectivity() const;

    QMetaObject::Connection m_connectivity;
    QString m_desktopShortcutLine;
};

} // namespace quillory
