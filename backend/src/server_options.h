#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace quillory::backend {

// Command-line options of quillory-backend. Without arguments it listens on
// 127.0.0.1:8765 and keeps its data in the per-user data location; "users …" manages the
// access tokens of a shared backend instead (user_command.h).
struct ServerOptions {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8765;
    QString dataDir;
    QString envFile; // empty: backend/.env in the working folder or the source tree
    bool allowRemote = false;
    bool quiet = false;
    QStringList command; // "users", "add", NAME and so on; empty: run the service

    // Fills the options from the arguments; on failure returns false and sets error.
    static bool parse(const QStringList &arguments, ServerOptions &options, QString &error);
    // Without access tokens the service listens on loopback only, unless --allow-remote
    // accepts the risk; on failure returns false and sets error.
    bool checkAddress(bool tokensRequired, QString &error) const;
    static QString defaultDataDir();
    static QString defaultEnvFile();
};

} // namespace quillory::backend
