/*
 * Carries out one token command directly on the database and turns the outcome into an exit code.
 * It opens the configured database, falling back on the SQLite path in the data folder, then
 * issues, revokes or lists through AccessTokens. Results go to out and remarks to err.
 */
#include "user_command.h"

#include "access_tokens.h"
#include "api_error.h"
#include "backend_config.h"
#include "database.h"
#include "server_options.h"

namespace quillory::backend {

int runUserCommand(const ServerOptions &options, const BackendConfig &config, QTextStream &out, QTextStream &err)
{
    // value() gives an empty string when an argument is absent, so a short command line is no
    // error at this point. An action other than "add" or "revoke" ends in the listing below.
    const QString action = options.command.value(1);
    const QString name = options.command.value(2);
    try {
        Database db;
        db.open(
            DatabaseLocation::fromSetting(config.databaseUrl, options.dataDir + QStringLiteral("/quillory.sqlite3")));
        AccessTokens tokens(db);
        if (action == QLatin1String("add")) {
            out << tokens.issue(name) << Qt::endl;
            err << "A new access token for " << name << ": keep it, it is not shown again." << Qt::endl;
            if (!config.tokensRequired())
                err << "This backend does not ask for tokens until QUILLORY_AUTH=tokens is set." << Qt::endl;
        } else if (action == QLatin1String("revoke")) {
            const int ended = tokens.revoke(name);
            out << "Revoked " << ended << (ended == 1 ? " token" : " tokens") << " of " << name << '.' << Qt::endl;
        } else {
            for (const AccessTokens::User &user : tokens.users())
                out << user.name << '\t' << user.activeTokens << (user.activeTokens == 1 ? " token" : " tokens")
                    << "\tsince " << user.createdAt << Qt::endl;
        }
    } catch (const ApiError &failure) {
        // Only an ApiError becomes a message and exit code 1; other exceptions pass on to the
        // caller.
        err << failure.message() << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace quillory::backend
