#pragma once

#include "toolkit_view.h"

#include "quillory/channels/in_process_messenger.h"

#include <QLibrary>
#include <QObject>
#include <QString>

#include <memory>

class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace quillory::host::win32 {

// The toolkit view of the full Windows program: a Qt Quick window embedded as the child of the
// host window, the QML engine and the in-process messenger that the host services and the
// application module (data\app.dll) talk over.
class QtToolkitView : public ToolkitView {
public:
    // Null when Qt cannot make the window.
    static std::unique_ptr<QtToolkitView> Create(int width, int height, const HostProject &project);
    ~QtToolkitView() override;

    HWND viewWindow() const override;
    channels::BinaryMessenger &messenger() override;
    std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    void forceRedraw() override;
    void reloadSystemFonts() override;
    void onNextFrame(std::function<void()> callback) override;
    void embedInto(HWND host) override;

    // Loads app.dll from the data folder beside the executable and calls its entry point with
    // the window, the engine and the application side of the messenger. False with a readable
    // reason otherwise.
    bool startModule(QString *error);

private:
    explicit QtToolkitView(HostProject project);

    HostProject m_project;
    QObject m_deliveries; // the messenger's deliveries run on the Qt event loop through it
    std::unique_ptr<channels::InProcessMessenger> m_messenger;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QWindow> m_hostWindow; // the host window, as Qt's foreign parent
    std::unique_ptr<QQuickWindow> m_window;
    QLibrary m_module;
};

} // namespace quillory::host::win32
