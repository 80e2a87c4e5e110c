/*
 * Fetches one secret from a terminal, a descriptor or an environment variable and returns either
 * its bytes or an error text. readPassphrase picks the path by kind; the descriptor path and the
 * POSIX terminal path share readLine, while the Windows console has its own UTF-16 loop. The
 * terminal paths save the input mode in file-level variables, turn echo off, prompt, read and then
 * restore. An interrupt handler uses the same variables to bring echo back, so only one prompt can
 * run at a time.
 */
#include "passphrase_reader.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace quillory::secure_cli {

namespace {

// Longer input is not a pass phrase someone typed; refuse it rather than grow forever.
constexpr qsizetype maxPassphraseBytes = 64 * 1024;

#ifdef _WIN32
// The C runtime's descriptors on Windows.
int readFd(int fd, char *c)
{
    return ::_read(fd, c, 1);
}
bool fdIsOpen(int fd)
{
    return ::_get_osfhandle(fd) != intptr_t(INVALID_HANDLE_VALUE);
}
void unsetEnvironment(const char *name)
{
    ::_putenv_s(name, "");
}
#else
ssize_t readFd(int fd, char *c)
{
    // One byte per call, so nothing after the newline is consumed and the next reader of the
    // descriptor starts on the following line.
    return ::read(fd, c, 1);
}
bool fdIsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) >= 0;
}
void unsetEnvironment(const char *name)
{
    ::unsetenv(name);
}
#endif

#ifndef _WIN32
// Restores the terminal's echo when the user interrupts the prompt.
int ttyFd = -1;
termios savedTermios;
// Set to 1 only once echo is really off, so a nonzero value means that ttyFd and savedTermios are
// filled in. The type is one a signal handler may access.
volatile sig_atomic_t echoDisabled = 0;

void restoreEcho()
{
    if (echoDisabled) {
        // TCSAFLUSH also drops typed but unread input, so leftovers of an interrupted passphrase
        // do not reach the shell.
        tcsetattr(ttyFd, TCSAFLUSH, &savedTermios);
        echoDisabled = 0;
    }
}

void onInterrupt(int signal)
{
    restoreEcho();
    // With the default action back, the raised signal ends the process as if it had never been
    // caught; otherwise it would come straight back here.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

// One line from fd, without "\n" or "\r\n". False on a read error or an overlong line.
bool readLine(int fd, QByteArray &line, QString &error)
{
    line.clear();
    char c;
    for (;;) {
        const auto n = readFd(fd, &c);
        // End of input finishes the line just as a newline does, so a file without a final newline
        // works and empty input gives an empty line and true.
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
        // Tested before appending: 65536 bytes followed by "\n" pass, but one more byte, even a
        // "\r", fails.
        if (line.size() >= maxPassphraseBytes) {
            OPENSSL_cleanse(line.data(), std::size_t(line.size()));
            line.clear();
            error = QStringLiteral("The passphrase is too long.");
            return false;
        }
        line.append(c);
    }
    // Removes a single "\r": "abc\r\n" gives "abc", while "abc\r\r\n" keeps one.
    if (line.endsWith('\r'))
        line.chop(1);
    c = 0;
    return true;
}

#ifdef _WIN32
// The console's input mode before the prompt, put back when the user presses Ctrl+C.
HANDLE consoleIn = INVALID_HANDLE_VALUE;
DWORD savedConsoleMode = 0;
volatile LONG echoDisabled = 0;

void restoreEcho()
{
    // Windows runs the control handler on its own thread. The exchange lets just one of the two
    // threads see the 1 and restore the mode.
    if (InterlockedExchange(&echoDisabled, 0))
        SetConsoleMode(consoleIn, savedConsoleMode);
}

BOOL WINAPI onConsoleInterrupt(DWORD)
{
    restoreEcho();
    return FALSE; // the default handler ends the program
}

// The console's own input (CONIN$), not standard input, which may be a pipe: read as UTF-16
// with echo off and turned into UTF-8 like the other sources.
PassphraseRead fromTerminal(const char *prompt)
{
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return {{}, QStringLiteral("No terminal to ask for the passphrase; use --passphrase-fd or --passphrase-env.")};
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    PassphraseRead result;
    consoleIn = in;
    if (GetConsoleMode(in, &savedConsoleMode)) {
        // Line input makes Enter arrive as "\r\n", which ends the loop below; processed input lets
        // the system turn Ctrl+C into a control event.
        const DWORD silent = (savedConsoleMode & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
        SetConsoleCtrlHandler(onConsoleInterrupt, TRUE);
        if (SetConsoleMode(in, silent))
            echoDisabled = 1;
    }
    auto close = [&] {
        // Needs consoleIn still open, so it comes before the handles are closed.
        restoreEcho();
        SetConsoleCtrlHandler(onConsoleInterrupt, FALSE);
        if (out != INVALID_HANDLE_VALUE)
            CloseHandle(out);
        CloseHandle(in);
        consoleIn = INVALID_HANDLE_VALUE;
    };
    if (!echoDisabled) {
        close();
        return {{},
                QStringLiteral("Could not turn off echo on the terminal; use --passphrase-fd or --passphrase-env.")};
    }
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE)
        WriteConsoleA(out, prompt, DWORD(std::strlen(prompt)), &written, nullptr);

    QString line;
    for (;;) {
        wchar_t c = 0;
        DWORD read = 0;
        if (!ReadConsoleW(in, &c, 1, &read, nullptr)) {
            result.error = QStringLiteral("Could not read the passphrase: error %1").arg(GetLastError());
            break;
        }
        if (read == 0 || c == L'\n')
            break;
        if (line.size() >= maxPassphraseBytes) {
            result.error = QStringLiteral("The passphrase is too long.");
            break;
        }
        // A character outside the basic plane arrives as two units in two reads, so conversion to
        // UTF-8 waits for the whole line.
        line.append(QChar(c));
    }
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    if (result.error.isEmpty())
        result.bytes = line.toUtf8();
    // Echo is off, so the user's Enter did not move to the next line.
    if (out != INVALID_HANDLE_VALUE)
        WriteConsoleA(out, "\r\n", 2, &written, nullptr);
    if (!line.isEmpty())
        OPENSSL_cleanse(line.data(), std::size_t(line.size()) * sizeof(QChar));
    close();
    return result;
}
#else
PassphraseRead fromTerminal(const char *prompt)
{
    // The controlling terminal, which works even when standard input is redirected.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return {{}, QStringLiteral("No terminal to ask for the passphrase; use --passphrase-fd or --passphrase-env.")};

    PassphraseRead result;
    ttyFd = fd;
    if (tcgetattr(fd, &savedTermios) == 0) {
        termios silent = savedTermios;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still echoes the Enter key, so later output starts on a new line.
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
    // Echo comes back while the handlers are still installed; in the other order, Ctrl+C in
    // between would end the program with echo off.
    restoreEcho();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    ::close(fd);
    ttyFd = -1;
    return result;
}
#endif

} // namespace

// The prompt must not be null for the terminal kind, since its length is measured. A descriptor
// passed in stays open.
PassphraseRead readPassphrase(const PassphraseSource &source, const char *prompt)
{
    switch (source.kind) {
    case PassphraseSource::Kind::terminal:
        return fromTerminal(prompt);
    case PassphraseSource::Kind::fileDescriptor: {
        PassphraseRead result;
        if (!fdIsOpen(source.fd))
            return {{}, QStringLiteral("File descriptor %1 is not open.").arg(source.fd)};
        readLine(source.fd, result.bytes, result.error);
        return result;
    }
    case PassphraseSource::Kind::environment: {
        const QByteArray name = source.variable.toLocal8Bit();
        const char *value = std::getenv(name.constData());
        if (!value)
            return {{}, QStringLiteral("The environment variable %1 is not set.").arg(source.variable)};
        // Copies the value before the variable is removed, because getenv points into the
        // environment. The value is taken whole, with no line splitting or length limit.
        PassphraseRead result{QByteArray(value), {}};
        // Keep it from reaching anything we might start.
        unsetEnvironment(name.constData());
        return result;
    }
    }
    return {};
}

} // namespace quillory::secure_cli
