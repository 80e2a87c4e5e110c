// quillory-secure encrypt|decrypt: the writing tools' text cipher over standard input and
// output. The pass phrase comes from the terminal (without echo), or for scripts from a
// file descriptor or an environment variable; it never appears on the command line.

#include "passphrase_reader.h"

#include "features/writing/secure_text.h"
#include "features/writing/secure_text_cipher.h"
#include "features/writing/secure_text_exception.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QStringDecoder>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

using namespace quillory;
using namespace quillory::secure_cli;

namespace {

// Scripts rely on these numbers and the help text in main repeats them, so both must change
// together. The values below 10 are the tool's own failures.
enum ExitCode {
    success = 0,
    platformFailed = 1,
    usage = 2,
    passphraseUnavailable = 3,
    passphrasesDiffer = 4,
    badInput = 5,
    // One per cipher error code.
    emptyText = 10,
    emptyPassphrase = 11,
    notEncrypted = 12,
    unsupportedFormat = 13,
    corrupt = 14,
    rejected = 15,
};

// The qualified names are the cipher's string codes and the plain ones this file's numbers. A code
// that is not listed becomes 1, the general system failure.
int exitCodeFor(const QString &code)
{
    if (code == SecureTextException::emptyText)
        return emptyText;
    if (code == SecureTextException::emptyPassphrase)
        return emptyPassphrase;
    if (code == SecureTextException::notEncrypted)
        return notEncrypted;
    if (code == SecureTextException::unsupportedFormat)
        return unsupportedFormat;
    if (code == SecureTextException::corrupt)
        return corrupt;
    if (code == SecureTextException::rejected)
        return rejected;
    return platformFailed;
}

// Messages go to standard error, so standard output carries nothing but the result or the help.
// The code is handed back to let callers write "return fail(...)".
int fail(int code, const QString &message)
{
    std::fprintf(stderr, "quillory-secure: %s\n", message.toLocal8Bit().constData());
    return code;
}

// Overwrites a QString's characters in place (it must not be shared).
void wipe(QString &text)
{
    // data() would detach a shared string, and the overwrite would then hit a fresh copy while the
    // original stays in memory. OPENSSL_cleanse is used because a plain memset before a release
    // may be optimised away.
    if (!text.isEmpty())
        OPENSSL_cleanse(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

// The same for bytes, with the same condition that no other QByteArray shares them.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

// Reads to the end of the input. An empty input gives an empty array, a failed read gives no
// value, and main then takes the reason from errno.
std::optional<QByteArray> readAll(int fd)
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return data;
        if (n < 0) {
            // A signal that interrupts the read is no failure; the read is simply tried again.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        data.append(buffer, n);
    }
}

// A write to a pipe may take only a part. If 4096 of 10000 bytes go out, the next round starts at
// offset 4096 with 5904 left. Empty data succeeds without a write.
bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, std::size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

// How a cipher task ended: with a text, with the code of a SecureTextException, or with the
// message of another exception. The text is optional so that an empty result differs from none.
struct Result {
    std::optional<QString> text;
    QString code;
    QString platformError;
};

// Waits for the task and turns its exceptions into fields of the result. The pointers refer to
// locals of run(), which must not return before done is set.
QCoro::Task<> settleInto(QCoro::Task<QString> task, Result *out, bool *done, QEventLoop *loop)
{
    try {
        out->text = co_await std::move(task);
    } catch (const SecureTextException &e) {
        out->code = e.code();
    } catch (const std::exception &e) {
        out->platformError = QString::fromUtf8(e.what());
    }
    *done = true;
    // quit() has no effect on a loop that has not started, which is why the flag is set as well.
    loop->quit();
}

// Lets the synchronous main wait for a coroutine. A QCoro task starts at once and may already be
// finished when settleInto returns; entering the loop then would hang, because its quit() has
// already passed.
Result run(QCoro::Task<QString> task)
{
    Result result;
    bool done = false;
    QEventLoop loop;
    auto waiter = settleInto(std::move(task), &result, &done, &loop);
    if (!done)
        loop.exec();
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef _WIN32
    // The text goes through byte for byte: no CR LF translation, no end at Ctrl+Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // Needed before run(), whose event loop depends on an application object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillory-secure"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Encrypts standard input into a Quillory encrypted block, or decrypts a block back to its text.\n"
        "The pass phrase is asked on the terminal unless an option names another source.\n\n"
        "Exit codes: 0 done, 1 system failure, 2 usage, 3 no passphrase available, "
        "4 passphrases do not match, 5 unreadable input or unwritable output,\n"
        "10 empty text, 11 empty passphrase, 12 not encrypted text, 13 unsupported format, "
        "14 damaged block, 15 wrong passphrase or changed block."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("encrypt or decrypt"));
    const QCommandLineOption fdOption(QStringLiteral("passphrase-fd"),
                                      QStringLiteral("Read the passphrase (one line) from file descriptor <fd>."),
                                      QStringLiteral("fd"));
    const QCommandLineOption envOption(QStringLiteral("passphrase-env"),
                                       QStringLiteral("Take the passphrase from environment variable <name>."),
                                       QStringLiteral("name"));
    parser.addOption(fdOption);
    parser.addOption(envOption);
    // parse() is used instead of process(), which would end the program by itself. This way a
    // wrong option gives exit code 2, and help has to be handled by hand below.
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(usage, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return success;
    }

    const QStringList positional = parser.positionalArguments();
    // After this check the command is one of the two words, so the choice of mode can treat
    // everything but encrypt as decrypt.
    if (positional.size() != 1 || (positional[0] != u"encrypt" && positional[0] != u"decrypt"))
        return fail(usage, QStringLiteral("Say encrypt or decrypt. See --help."));
    const SecureTextMode mode = positional[0] == u"encrypt" ? SecureTextMode::encrypt : SecureTextMode::decrypt;

    PassphraseSource source;
    if (parser.isSet(fdOption) && parser.isSet(envOption))
        return fail(usage, QStringLiteral("Give either --passphrase-fd or --passphrase-env, not both."));
    if (parser.isSet(fdOption)) {
        bool ok = false;
        source.kind = PassphraseSource::Kind::fileDescriptor;
        source.fd = parser.value(fdOption).toInt(&ok);
        // "abc" fails the conversion, while "-1" converts but is no descriptor; both are refused.
        if (!ok || source.fd < 0)
            return fail(usage, QStringLiteral("--passphrase-fd needs a file descriptor number."));
        if (source.fd == STDIN_FILENO)
            return fail(usage, QStringLiteral("--passphrase-fd cannot be 0: standard input carries the text."));
    } else if (parser.isSet(envOption)) {
        source.kind = PassphraseSource::Kind::environment;
        source.variable = parser.value(envOption);
        if (source.variable.isEmpty())
            return fail(usage, QStringLiteral("--passphrase-env needs a variable name."));
    }

    // Read the data first, so that a terminal prompt follows a finished paste.
    std::optional<QByteArray> input = readAll(STDIN_FILENO);
    if (!input)
        return fail(
            badInput,
            QStringLiteral("Could not read standard input: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Stateless makes a character cut off at the end an error instead of holding it back for a
    // next call. ConvertInitialBom keeps a leading byte order mark as a character, so it survives
    // encrypting and decrypting.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion happens in this assignment, so the bytes can be wiped right after it and
    // hasError() has its answer only from here on.
    QString text = decoder.decode(*input);
    wipe(*input);
    if (decoder.hasError())
        return fail(badInput, QStringLiteral("Standard input is not UTF-8 text; nothing was changed."));

    // Nothing to encrypt: say so before asking for a pass phrase.
    if (mode == SecureTextMode::encrypt && text.isEmpty())
        return fail(emptyText, SecureTextException::messageFor(SecureTextException::emptyText));

    // An empty pass phrase that was read without error is let through here and left to the cipher.
    PassphraseRead first = readPassphrase(source, "Passphrase: ");
    if (!first.error.isEmpty())
        return fail(passphraseUnavailable, first.error);
    QString passphrase = QString::fromUtf8(first.bytes);
    wipe(first.bytes);

    // A slip while typing would lock the text under an unknown pass phrase, so encrypting asks
    // twice. Decrypting needs no repeat, since a wrong one is refused, and neither do the script
    // sources.
    if (mode == SecureTextMode::encrypt && source.kind == PassphraseSource::Kind::terminal && !passphrase.isEmpty()) {
        PassphraseRead again = readPassphrase(source, "Repeat passphrase: ");
        if (!again.error.isEmpty())
            return fail(passphraseUnavailable, again.error);
        QString confirmation = QString::fromUtf8(again.bytes);
        wipe(again.bytes);
        const std::optional<QString> problem = passphraseProblem(confirmation, mode, passphrase);
        // Wiped before the result is looked at, so that both outcomes clear it.
        wipe(confirmation);
        if (problem) {
            wipe(passphrase);
            return fail(passphrasesDiffer, *problem);
        }
    }

    Result result;
    {
        const SecureTextCipher cipher;
        // Only the chosen task is created, and run() returns after it has settled. Text and pass
        // phrase therefore stay intact while it works and are wiped afterwards, whether it
        // succeeded or not.
        result =
            run(mode == SecureTextMode::encrypt ? cipher.encrypt(text, passphrase) : cipher.decrypt(text, passphrase));
    }
    wipe(passphrase);
    wipe(text);

    if (!result.code.isEmpty())
        return fail(exitCodeFor(result.code), SecureTextException::messageFor(result.code));
    // Neither a code nor a text means that another exception ended the task.
    if (!result.text)
        return fail(platformFailed, result.platformError);

    QByteArray output = result.text->toUtf8();
    wipe(*result.text);
    // The line break ends the block neatly on a terminal or in a file. Decrypted text gets none,
    // so that it comes out byte for byte as it went in.
    if (mode == SecureTextMode::encrypt)
        output.append('\n');
    const bool written = writeAll(STDOUT_FILENO, output);
    wipe(output);
    // Unwritable output shares exit code 5 with unreadable input, as the help text says.
    if (!written)
        return fail(badInput,
                    QStringLiteral("Could not write the result: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return success;
}
