/*
 * Turns the command line into ServerOptions and decides whether the chosen address may be listened
 * on. Parsing checks the user command first, then address and port, and fills in default paths
 * last. The address check is a separate step, because it depends on whether access tokens are
 * required, which is not a command-line option.
 */
#include "server_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillory::backend {

// Writes into options as it goes, so after a false return they may be partly filled: with "users
// list --port x" the command is already set when the port fails. Use them only after true.
bool ServerOptions::parse(const QStringList &arguments, ServerOptions &options, QString &error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quillory backend service"));
    parser.addHelpOption();
    const QCommandLineOption addressOption({QStringLiteral("a"), QStringLiteral("address")},
                                           QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                           QStringLiteral("address"));
    const QCommandLineOption portOption({QStringLiteral("p"), QStringLiteral("port")},
                                        QStringLiteral("Port to listen on; 0 picks a free one (default 8765)."),
                                        QStringLiteral("port"));
    const QCommandLineOption dataOption({QStringLiteral("d"), QStringLiteral("data-dir")},
                                        QStringLiteral("Folder for the database, audio and uploads."),
                                        QStringLiteral("folder"));
    const QCommandLineOption envOption(QStringLiteral("env-file"),
                                       QStringLiteral("Settings file (default backend/.env)."), QStringLiteral("file"));
    const QCommandLineOption remoteOption(QStringLiteral("allow-remote"),
                                          QStringLiteral("Allow listening on an address other than loopback."));
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Do not log each request."));
    parser.addOptions({addressOption, portOption, dataOption, envOption, remoteOption, quietOption});
    parser.addPositionalArgument(QStringLiteral("users"),
                                 QStringLiteral("Access tokens (QUILLORY_AUTH=tokens), then exit: \"users add NAME\" "
                                                "prints a new token for NAME, \"users revoke NAME\" ends NAME's "
                                                "tokens, \"users list\" lists the users."),
                                 QStringLiteral("[users add|revoke NAME | users list]"));
    // parse() reports errors through its result, where QCommandLineParser::process() would print
    // them and end the program itself.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return false;
    }
    // A request for help also returns false, with the help text in error, so the caller cannot
    // tell it from a failure by the result alone.
    if (parser.isSet(QStringLiteral("help"))) {
        error = parser.helpText();
        return false;
    }
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        // value(1) gives an empty string when "users" stands alone; that is neither a named action
        // nor "list", so the usage message follows.
        const QString action = positional.value(1);
        const bool named = action == QLatin1String("add") || action == QLatin1String("revoke");
        if (positional.first() != QLatin1String("users")) {
            error = QStringLiteral("Unexpected argument: %1").arg(positional.first());
            return false;
        }
        // The count includes "users" itself: "users add NAME" has three arguments and "users list"
        // two. A missing name or an extra word is refused.
        if (!(named && positional.size() == 3) && !(action == QLatin1String("list") && positional.size() == 2)) {
            error = QStringLiteral("Use \"users add NAME\", \"users revoke NAME\" or \"users list\".");
            return false;
        }
        options.command = positional;
    }
    options.allowRemote = parser.isSet(remoteOption);
    options.quiet = parser.isSet(quietOption);
    if (parser.isSet(addressOption)) {
        const QString text = parser.value(addressOption);
        QHostAddress address;
        // QHostAddress reads numeric addresses and looks up no names, so "localhost" is translated
        // here, to the IPv4 loopback address.
        if (text == QLatin1String("localhost"))
            address = QHostAddress(QHostAddress::LocalHost);
        else if (!address.setAddress(text)) {
            error = QStringLiteral("Not an IP address: %1").arg(text);
            return false;
        }
        options.address = address;
    }
    if (parser.isSet(portOption)) {
        bool ok = false;
        const uint port = parser.value(portOption).toUInt(&ok);
        // The range is checked before the cast to 16 bits, which would turn 65536 into 0, the
        // value that picks a free port. Text such as "-1" or "http" already fails in toUInt.
        if (!ok || port > 65535) {
            error = QStringLiteral("Not a port number: %1").arg(parser.value(portOption));
            return false;
        }
        options.port = quint16(port);
    }
    options.dataDir = parser.isSet(dataOption) ? parser.value(dataOption) : defaultDataDir();
    options.envFile = parser.isSet(envOption) ? parser.value(envOption) : defaultEnvFile();
    return true;
}

bool ServerOptions::checkAddress(bool tokensRequired, QString &error) const
{
    if (address.isLoopback() || allowRemote || tokensRequired)
        return true;
    error = QStringLiteral("Refusing to listen on %1: without QUILLORY_AUTH=tokens the backend has no "
                           "authentication. Use a loopback address, require access tokens, or pass --allow-remote "
                           "to accept the risk.")
                .arg(address.toString());
    return false;
}

QString ServerOptions::defaultDataDir()
{
    // $XDG_DATA_HOME/quillory/backend, normally ~/.local/share/quillory/backend.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quillory/backend");
}

QString ServerOptions::defaultEnvFile()
{
    // Depends on the folder the program is started from. Without a file there, the path set at
    // build time is returned whether or not it exists.
    const QString local = QDir::current().filePath(QStringLiteral("backend/.env"));
    if (QFileInfo::exists(local))
        return local;
    return QStringLiteral(QUILLORY_BACKEND_SOURCE_DIR "/.env");
}

} // namespace quillory::backend
