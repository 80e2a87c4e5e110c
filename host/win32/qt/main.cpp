// quillory.exe on Windows: the host window with its services, and the application module
// (data\app.dll) running in the Qt Quick view embedded in it.

#include "host_entry.h"
#include "host_window.h"
#include "qt_toolkit_view.h"

#include <QApplication>

#include <cstdio>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    using namespace quillory::host::win32;

    // Qt takes the real command line from Windows itself; these only have to outlive it. The
    // host hands the arguments to the module through the project (RunHost).
    static int argc = 1;
    static char program[] = "quillory";
    static char *argv[] = {program, nullptr};
    // Under Wine the view draws with Qt Quick's software renderer: Wine's Direct3D 11, the
    // default here, cannot compile Qt's shaders, and an OpenGL child window (the view is one)
    // shows nothing on an X server without a compositing path (OpenGL works for top-level
    // windows only). QSG_RHI_BACKEND=opengl asks for OpenGL anyway, with the basic render loop
    // (the threaded one keeps the process from ending). Real Windows keeps its default; a
    // variable set by the user wins everywhere.
    if (RunningUnderWine()) {
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
        if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
            qputenv("QSG_RENDER_LOOP", "basic");
    }
    // A widgets application, as on Linux: the module's open and save dialogs are widgets.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setQuitOnLastWindowClosed(false);

    HostRunOptions options;
    // The module starts once the services it talks to exist.
    options.afterOpen = [](HostWindow &window) {
        auto *view = dynamic_cast<QtToolkitView *>(window.view());
        QString error = QStringLiteral("the view is not the Qt view");
        if (view && view->startModule(&error))
            return true;
        std::fprintf(stderr, "quillory: %s\n", qPrintable(error));
        return false;
    };
    // Qt's loop dispatches the host window's messages too, and ends at the WM_QUIT that
    // closing the host window posts; deferred deletions of the module need it.
    options.messageLoop = [] { QApplication::exec(); };

    return RunHost(
        [](int width, int height, const HostProject &project) -> std::unique_ptr<ToolkitView> {
            return QtToolkitView::Create(width, height, project);
        },
        std::move(options));
}
