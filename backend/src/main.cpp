#include "api_error.h"
#include "backend_config.h"
#include "backend_service.h"
#include "server_options.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <csignal>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillory-backend"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLORY_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    ServerOptions options;
    QString error;
    if (!ServerOptions::parse(app.arguments(), options, error)) {
        const bool help = app.arguments().contains(QStringLiteral("--help")) || app.arguments().contains(QStringLiteral("-h"));
        (help ? out : err) << error << Qt::endl;
        return help ? 0 : 2;
    }

    const BackendConfig config = BackendConfig::load(options.envFile);
    BackendService service(options, config);
    try {
        const quint16 port = service.start();
        const QString host = options.address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(options.address.toString())
                                 : options.address.toString();
        // Tests and scripts read this line to learn the port.
        out << "Listening on http://" << host << ':' << port << Qt::endl;
        out << "Data folder: " << QDir::toNativeSeparators(options.dataDir) << Qt::endl;
        out << "Language model: " << (config.llmConfigured() ? config.llmModel : QStringLiteral("not configured"))
            << Qt::endl;
    } catch (const ApiError &failure) {
        err << failure.message() << Qt::endl;
        return 1;
    }

    // Stop cleanly on Ctrl+C and on the stop of the run script.
    for (int sig : {SIGINT, SIGTERM})
        std::signal(sig, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
