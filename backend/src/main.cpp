#include "api_error.h"
#include "backend_config.h"
#include "backend_service.h"
#include "logging.h"
#include "server_options.h"
#include "tool_catalogue.h"
#include "user_command.h"

#include <QGuiApplication>
#include <QDir>
#include <QTextStream>

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Only write() is safe inside a signal handler; the event loop picks the byte up.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    using namespace quillory::backend;

    // PDFs are laid out with Qt's text engine, which needs the GUI application (its fonts);
    // without a display it runs on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillory-backend"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLORY_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    ServerOptions options;
    QString error;
    if (!ServerOptions::parse(app.arguments(), options, error)) {
        const bool help =
            app.arguments().contains(QStringLiteral("--help")) || app.arguments().contains(QStringLiteral("-h"));
        (help ? out : err) << error << Qt::endl;
        return help ? 0 : 2;
    }

    const BackendConfig config = BackendConfig::load(options.envFile);
    if (!options.command.isEmpty())
        return runUserCommand(options, config, out, err);
    if (!options.checkAddress(config.tokensRequired(), error)) {
        err << error << Qt::endl;
        return 2;
    }
    BackendService service(options, config);
    try {
        const quint16 port = service.start();
        const QString host = options.address.protocol() == QAbstractSocket::IPv6Protocol
            ? QStringLiteral("[%1]").arg(options.address.toString())
            : options.address.toString();
        // Tests and scripts read this line to learn the port.
        out << "Listening on http://" << host << ':' << port << Qt::endl;
        out << "Data folder: " << QDir::toNativeSeparators(options.dataDir) << Qt::endl;
        out << "Database: " << service.databaseLocation().describe() << Qt::endl;
        out << "Access tokens: " << (config.tokensRequired() ? "required" : "not required") << Qt::endl;
        out << "Language model: " << (config.llmConfigured() ? config.llmModel : QStringLiteral("not configured"))
            << Qt::endl;
    } catch (const CatalogueError &failure) {
        qCCritical(lcService).noquote() << "The built-in tool catalogue cannot be read:" << failure.message();
        return 1;
    } catch (const ApiError &failure) {
        qCCritical(lcService).noquote() << failure.message();
        return 1;
    }

    // Stop cleanly on Ctrl+C and on the stop of the run script, so the database is closed.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        for (int sig : {SIGINT, SIGTERM})
            std::signal(sig, onStopSignal);
    }
    return app.exec();
}
