// The Quillory host program on Linux: the floating window, its desktop services and the
// application module (data/libapp.so beside the executable) running inside it. The window and
// the services are in linux/; the Windows program starts from win32/qt/main.cpp.

#include "host_window.h"
#include "log_categories.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGINT and SIGTERM end the event loop instead of the process, so that the window, the tray
// icon, the module and the clipboard are taken down as on a normal exit. The handler only
// writes the signal's number into a socket that the event loop reads.
int g_signalSocket[2] = {-1, -1};

void onSignal(int signal)
{
    const char number = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalSocket[0], &number, 1);
}

bool endOnSignals(QObject *parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSocket) != 0)
        return false;
    auto *notifier = new QSocketNotifier(g_signalSocket[1], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [notifier] {
        char number = 0;
        if (::read(g_signalSocket[1], &number, 1) != 1)
            return;
        notifier->setEnabled(false);
        qCInfo(quillory::host::lcWindow, "ending on signal %d", int(number));
        QCoreApplication::quit();
    });
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The floating window needs X11 (shapes, key grabs, placement); on a Wayland session
    // that means XWayland unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setQuitOnLastWindowClosed(false);

    if (!endOnSignals(&app))
        qCWarning(quillory::host::lcWindow, "SIGINT and SIGTERM end the host without cleaning up");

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
