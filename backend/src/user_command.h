#pragma once

#include <QStringList>
#include <QTextStream>

namespace quillory::backend {

struct BackendConfig;
struct ServerOptions;

// "quillory-backend users add NAME | users revoke NAME | users list": the access tokens of
// a shared backend, kept in the database the service would use (QUILLORY_DATABASE_URL or
// the data folder's SQLite file). "add" prints the new token alone on standard output, so
// that a script can take it; it is shown this once. Returns the process's exit code.
int runUserCommand(const ServerOptions &options, const BackendConfig &config, QTextStream &out, QTextStream &err);

} // namespace quillory::backend
