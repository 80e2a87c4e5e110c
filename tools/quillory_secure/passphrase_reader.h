#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillory::secure_cli {

// Where the pass phrase comes from: the terminal (asked without echo), an open file
// descriptor, or an environment variable.
struct PassphraseSource {
    enum class Kind { terminal, fileDescriptor, environment } kind = Kind::terminal;
    int fd = -1;
    QString variable;
};

// The pass-phrase bytes, or an error message. The caller wipes the bytes after use.
struct PassphraseRead {
    QByteArray bytes;
    QString error;
};

// Reads one line from the source (without its line ending). `prompt` is shown on the
// terminal only.
PassphraseRead readPassphrase(const PassphraseSource &source, const char *prompt);

} // namespace quillory::secure_cli
