// The Quillory host program on Linux: the floating window, its desktop services and the
// application module (data/libapp.so beside the executable) running inside it. The window and
// the services are in linux/; the Windows program starts from win32/qt/main.cpp.
//
// Installed, the program and its module live in /usr/lib/quillory/ and /usr/bin/quillory is
// a link to it: the module is found beside the link's target.

#include "desktop_activation.h"
#include "host_window.h"
#include "log_categories.h"
#include "quillory/channels/trace.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char *kHelp =
    "Usage: quillory [--activate | --help | --version]\n"
    "\n"
    "Quillory floats as an orb above every window. Select text in any application and press\n"
    "Ctrl+Alt+Space (or tap the orb) for writing tools, questions, secure text, meeting notes\n"
    "and office tools. Needs an X11 session (XWayland on Wayland).\n"
    "\n"
    "Options:\n"
    "  --activate     Do what the hotkey does in the running Quillory (start it when none\n"
    "                 runs). Bind this command to a key in the desktop's keyboard settings\n"
    "                 where the hotkey cannot be grabbed (Wayland) or where you prefer it.\n"
    "  -h, --help     Show this help and exit.\n"
    "  -v, --version  Show the version and exit.\n"
    "\n"
    "Environment:\n"
    "  QUILLORY_BACKEND_URL  The backend service (default http://127.0.0.1:8765). The package\n"
    "                        runs it as the user service quillory-backend:\n"
    "                        systemctl --user start quillory-backend\n"
    "  QT_LOGGING_RULES      What is logged, e.g. \"quillory.host.*.debug=true\".\n"
    "  QUILLORY_TRACE=1      Print timing marks.\n";

// --help and --version are answered before anything needs a display; every other argument
// is left to Qt (-platform, -display, ...).
std::optional<int> answerInformationOptions(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("quillory %s\n", QUILLORY_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

// data/libapp.so beside the program, or beside the file a link to it names (the installed
// /usr/bin/quillory).
QString modulePathBesideProgram()
{
    const QString module = QStringLiteral("data/libapp.so");
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(module);
    if (QFileInfo::exists(beside))
        return beside;
    const QString target = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    const QString linked = target.isEmpty() ? QString() : QDir(target).filePath(module);
    return QFileInfo::exists(linked) ? linked : beside;
}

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
    if (const std::optional<int> answered = answerInformationOptions(argc, argv))
        return *answered;
    // The floating window needs X11 (shapes, key grabs, placement); on a Wayland session
    // that means XWayland unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    quillory::channels::trace("application-created");
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setQuitOnLastWindowClosed(false);

    // --activate reaches the running instance; without one, this one starts.
    const bool activate = QCoreApplication::arguments().contains(QStringLiteral("--activate"));
    if (activate) {
        QString why;
        if (quillory::host::DesktopActivation::activateRunning(QDBusConnection::sessionBus(), &why))
            return 0;
        qCInfo(quillory::host::lcWindow, "no running Quillory answered (%s): starting one", qPrintable(why));
    }

    if (!endOnSignals(&app))
        qCWarning(quillory::host::lcWindow, "SIGINT and SIGTERM end the host without cleaning up");

    quillory::host::HostWindow host;
    if (!host.open(QStringLiteral("Quillory"), QPoint(80, 80), QSize(420, 700))) {
        qCCritical(quillory::host::lcWindow, "cannot create the main window");
        return 1;
    }

    const QString modulePath = modulePathBesideProgram();
    QString error;
    if (!host.startModule(modulePath, &error)) {
        qCCritical(quillory::host::lcModule, "%s", qPrintable(error));
        return 1;
    }
    return app.exec() == 0 ? 0 : 1;
}
