#pragma once

#include <QLibrary>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace quillory::channels {
class InProcessMessenger;
}

namespace quillory::host {

class AudioHostService;
class DesktopActivation;
class GlobalShortcutsPortal;
class SelectionHostService;
class WindowHostService;

// The host's one window: a transparent, frameless, always-on-top tool window that never
// takes activation unless asked to, with the QML engine and the messenger that the
// application module runs on, and the three channel services.
class HostWindow : public QObject {
    Q_OBJECT

public:
    HostWindow();
    ~HostWindow() override;

    // Creates the window (origin and size in logical pixels), the engine, the messenger and
    // the services, in that order. False when the window cannot be created.
    bool open(const QString &title, QPoint origin, QSize size);

    // Loads the application module and calls its entry point with the window, the engine and
    // the application side of the messenger. False with a readable reason otherwise.
    bool startModule(const QString &path, QString *error);

    QQuickWindow *window() const { return m_window.get(); }
    QQmlEngine *engine() const { return m_engine.get(); }
    channels::InProcessMessenger *messenger() const { return m_messenger.get(); }
    WindowHostService *windowHost() const { return m_windowHost.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _destroy();
    void _listenToTheDesktop();

    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<channels::InProcessMessenger> m_messenger;
    std::unique_ptr<WindowHostService> m_windowHost;
    std::unique_ptr<SelectionHostService> m_selection;
    std::unique_ptr<AudioHostService> m_audio;
    // The desktop's other ways to the hotkey: `quillory --activate` and, on Wayland, the
    // GlobalShortcuts portal. Set up after the first frame.
    std::unique_ptr<DesktopActivation> m_activation;
    std::unique_ptr<GlobalShortcutsPortal> m_portal;
    QLibrary m_module;
};

} // namespace quillory::host
