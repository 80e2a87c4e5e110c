/*
 * Fetches one passphrase from the terminal, a descriptor or an environment variable, and hands
 * back either its bytes or an error message. The terminal and descriptor routes share one line
 * reader. The terminal route turns echo off around that read and keeps the old settings in
 * file-level variables, because a signal handler can reach nothing else. Those variables serve one
 * prompt at a time, so prompts must not overlap.
 */
#include "passphrase_reader.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace quillory::secure_cli {

namespace {

// Longer input is not a pass phrase someone typed; refuse it rather than grow forever.
constexpr qsizetype maxPassphraseBytes = 64 * 1024;

// Restores the terminal's echo when the user interrupts the prompt.
int ttyFd = -1;
termios savedTermios;
// Shared between the handler and normal code, hence the type. While it is 0, restoreEcho() does
// nothing, so savedTermios is never applied before it is filled.
volatile sig_atomic_t echoDisabled = 0;

void restoreEcho()
{
    if (echoDisabled) {
        tcsetattr(ttyFd, TCSAFLUSH, &savedTermios);
        echoDisabled = 0;
    }
}

// Restores the default action and raises the signal again, so the process still dies from it and
// its parent sees that.
void onInterrupt(int signal)
{
    restoreEcho();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line from fd, without "\n" or "\r\n". False on a read error or an overlong line.
bool readLine(int fd, QByteArray &line, QString &error)
{
    line.clear();
    char c;
    for (;;) {
        // Reading single bytes leaves everything after the newline unread in the descriptor.
        const ssize_t n = ::read(fd, &c, 1);
        // End of input also ends the line, so a missing newline is fine and an empty source gives
        // an empty passphrase.
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error =
                QStringLiteral("Could not read the passphrase: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (c == '\n')
            break;
        // Tested before appending: 65536 bytes are accepted, and one more is refused.
        if (line.size() >= maxPassphraseBytes) {
            OPENSSL_cleanse(line.data(), std::size_t(line.size()));
            line.clear();
            error = QStringLiteral("The passphrase is too long.");
            return false;
        }
        line.append(c);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    c = 0;
    return true;
}

PassphraseRead fromTerminal(const char *prompt)
{
    // Standard input carries the text, so the prompt and the answer use the controlling terminal
    // directly.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return {{}, QStringLiteral("No terminal to ask for the passphrase; use --passphrase-fd or --passphrase-env.")};

    PassphraseRead result;
    ttyFd = fd;
    if (tcgetattr(fd, &savedTermios) == 0) {
        termios silent = savedTermios;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // Still echoes the final newline, so later output starts on its own line.
        silent.c_lflag |= ECHONL;
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);
        std::signal(SIGHUP, onInterrupt);
        if (tcsetattr(fd, TCSAFLUSH, &silent) == 0)
            echoDisabled = 1;
    }
    if (!echoDisabled) {
        ::close(fd);
        return {{},
                QStringLiteral("Could not turn off echo on the terminal; use --passphrase-fd or --passphrase-env.")};
    }
    const ssize_t written = ::write(fd, prompt, std::strlen(prompt));
    Q_UNUSED(written);
    readLine(fd, result.bytes, result.error);
    restoreEcho();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    ::close(fd);
    ttyFd = -1;
    return result;
}

} // namespace

PassphraseRead readPassphrase(const PassphraseSource &source, const char *prompt)
{
    switch (source.kind) {
    case PassphraseSource::Kind::terminal:
        return fromTerminal(prompt);
    case PassphraseSource::Kind::fileDescriptor: {
        PassphraseRead result;
        if (::fcntl(source.fd, F_GETFD) < 0)
            return {{}, QStringLiteral("File descriptor %1 is not open.").arg(source.fd)};
        readLine(source.fd, result.bytes, result.error);
        return result;
    }
    case PassphraseSource::Kind::environment: {
        const QByteArray name = source.variable.toLocal8Bit();
        const char *value = std::getenv(name.constData());
        if (!value)
            return {{}, QStringLiteral("The environment variable %1 is not set.").arg(source.variable)};
        // Copies the value before unsetenv(), after which the pointer may no longer be valid. A
        // variable that is set but empty counts as an empty passphrase.
        PassphraseRead result{QByteArray(value), {}};
        // Keep it from reaching anything we might start.
        ::unsetenv(name.constData());
        return result;
    }
    }
    return {};
}

} // namespace quillory::secure_cli
