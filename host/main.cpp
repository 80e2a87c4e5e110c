// The Quillory host program on Linux: the floating window, its desktop services and the
// application module (data/libapp.so beside the executable) running inside it. The window and
// the services are in linux/; the Windows program starts from win32/qt/main.cpp.

#include "host_window.h"
#include "log_categories.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    // The floating window needs X11 (shapes, key grabs, placement); on a Wayland session
    // that means XWayland unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setQuitOnLastWindowClosed(false);

    quillory::host::HostWindow host;
    if (!host.open(QStringLiteral("Quillory"), QPoint(80, 80), QSize(420, 700))) {
        qCCritical(quillory::host::lcWindow, "cannot create the main window");
        return 1;
    }

    const QString modulePath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/libapp.so"));
    QString error;
    if (!host.startModule(modulePath, &error)) {
        qCCritical(quillory::host::lcModule, "%s", qPrintable(error));
        return 1;
    }
    return app.exec() == 0 ? 0 : 1;
}
