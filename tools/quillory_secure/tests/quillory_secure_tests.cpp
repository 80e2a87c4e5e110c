/*
 * Runs the built tool as a child process and judges it from outside, by exit code, standard output
 * and standard error. Most tests go through one helper that starts the tool without a controlling
 * terminal and supplies the passphrase by environment variable or on descriptor 3. The prompt test
 * instead gives the child a pseudo-terminal and plays the user. Decryption is checked against a
 * fixed block, and a round trip covers encryption and decryption together.
 */
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// A cheap block (64 KiB, one pass, four lanes) of "four lanes" under "lanes", made by an
// independent implementation.
const QByteArray lanesBlock =
    "QUILLORY-ENC-V1:"
    "eyJ2IjoxLCJrZGYiOiJhcmdvbjJpZCIsIm0iOjY0LCJ0IjoxLCJwIjo0LCJzYWx0IjoiRUJFU0V4UVZGaGNZR1JvYkhCMGVIeUFoSWlNPSIsIm5vbm"
    "NlIjoiQUFBQUFBQUFBQUFBQUFBQSIsImRhdGEiOiJNRVc4Tkh2NG5qbThHUGJod3B3dW5lRTRwamtsaTlab0VnMD0ifQ==";

// An exitCode of -1 stands for a run that timed out or crashed, a value the tool itself does not
// return.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool without a controlling terminal. `fdText`, when given, is readable on file
// descriptor 3 of the child.
Run runTool(const QStringList &args, const QByteArray &input, const QMap<QString, QString> &env = {},
            const std::optional<QByteArray> &fdText = std::nullopt)
{
    // Without fdText both ends stay -1, and the child modifier then leaves descriptor 3 alone.
    int fds[2] = {-1, -1};
    if (fdText) {
        if (::pipe(fds) != 0)
            qFatal("pipe failed");
        // Written before the child exists, so the text must fit in the pipe's buffer or this call
        // would block. Closing the write end afterwards lets the child see end of file, which a
        // passphrase without a line ending depends on.
        if (::write(fds[1], fdText->constData(), size_t(fdText->size())) != fdText->size())
            qFatal("pipe write failed");
        ::close(fds[1]);
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    const int readEnd = fds[0];
    // This runs in the child between fork and exec, so it captures only a plain number.
    process.setChildProcessModifier([readEnd] {
        ::setsid(); // no controlling terminal, so nothing can prompt
        // dup2() clears close-on-exec on a new descriptor but changes nothing when readEnd is
        // already 3. Clearing the flag explicitly covers that case too.
        if (readEnd >= 0) {
            ::dup2(readEnd, 3);
            ::fcntl(3, F_SETFD, 0);
        }
    });
    process.start(QStringLiteral(QUILLORY_SECURE_PATH), args);
    process.write(input);
    // The tool reads standard input to its end before doing anything else with it, so it would
    // hang if this channel stayed open.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(120000);
    if (readEnd >= 0)
        ::close(readEnd);
    if (!finished)
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once per row
// added there.
class QuillorySecureTests : public QObject {
    Q_OBJECT

private slots:
    // The rows cover exit codes 2, 3, 5 and 10 to 15. Code 4 needs two typed answers and is tested
    // in terminalPrompts().
    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("passphrase"); // in QS_PASS, or on fd 3 with --passphrase-fd
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");

        const QStringList encEnv{"encrypt", "--passphrase-env", "QS_PASS"};
        const QStringList decEnv{"decrypt", "--passphrase-env", "QS_PASS"};
        const QStringList decFd{"decrypt", "--passphrase-fd", "3"};

        QTest::newRow("no command") << QStringList{} << QByteArray() << "" << 2
                                    << QByteArray("Say encrypt or decrypt.");
        QTest::newRow("unknown command") << QStringList{"scramble"} << QByteArray() << "" << 2
                                         << QByteArray("Say encrypt or decrypt.");
        QTest::newRow("both sources") << QStringList{"decrypt", "--passphrase-fd", "3", "--passphrase-env", "X"}
                                      << QByteArray() << "" << 2 << QByteArray("not both");
        QTest::newRow("fd 0") << QStringList{"decrypt", "--passphrase-fd", "0"} << QByteArray() << "" << 2
                              << QByteArray("cannot be 0");
        QTest::newRow("fd not a number") << QStringList{"decrypt", "--passphrase-fd", "three"} << QByteArray() << ""
                                         << 2 << QByteArray("file descriptor number");
        // With no source option the tool falls back to the terminal, which the child's new session
        // does not have.
        QTest::newRow("no terminal") << QStringList{"decrypt"} << lanesBlock << "" << 3
                                     << QByteArray("No terminal to ask for the passphrase");
        QTest::newRow("variable not set")
            << QStringList{"decrypt", "--passphrase-env", "QS_UNSET_VARIABLE"} << lanesBlock << "" << 3
            << QByteArray("The environment variable QS_UNSET_VARIABLE is not set.");
        // Relies on descriptor 57 not being open in the child; any high unused number would do.
        QTest::newRow("fd not open") << QStringList{"decrypt", "--passphrase-fd", "57"} << lanesBlock << "" << 3
                                     << QByteArray("File descriptor 57 is not open.");
        // Byte E9 opens a three-byte UTF-8 sequence, but the input ends right after it. The
        // decoder has to treat that incomplete ending as an error.
        QTest::newRow("input not utf-8") << encEnv << QByteArray("caf\xe9") << "pw" << 5
                                         << QByteArray("not UTF-8 text");
        QTest::newRow("empty text") << encEnv << QByteArray() << "pw" << 10
                                    << QByteArray("Select or type the text to encrypt.");
        // QS_PASS is set but empty here, so the result is the cipher's code 11 and not code 3 for
        // a missing source.
        QTest::newRow("empty passphrase")
            << encEnv << QByteArray("abc") << "" << 11 << QByteArray("Enter a passphrase.");
        QTest::newRow("not encrypted")
            << decEnv << QByteArray("hello") << "pw" << 12
            << QByteArray("This is not Quillory encrypted text. Switch to Encrypt, or select an encrypted block.");
        QTest::newRow("unsupported") << decEnv << QByteArray("QUILLORY-ENC-V2:e30=") << "pw" << 13
                                     << QByteArray("This encrypted text uses a format Quillory does not support.");
        QTest::newRow("corrupt") << decEnv << QByteArray("QUILLORY-ENC-V1:e30") << "pw" << 14
                                 << QByteArray("This encrypted text is damaged and cannot be opened.");
        // The block is intact and only the capital L differs from the right passphrase, so this
        // reaches the cipher's own rejection.
        QTest::newRow("wrong passphrase on fd")
            << decFd << lanesBlock << "Lanes\n"
            << 15 << QByteArray("The passphrase is incorrect, or the encrypted text was changed.");
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QString, passphrase);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        // Needs both arguments, so the rows with descriptor 0, "three" or 57 get no pipe. QS_PASS
        // is set for every row, but only rows that name it make the tool look at it.
        const bool viaFd = args.contains(QStringLiteral("--passphrase-fd")) && args.contains(QStringLiteral("3"));
        const Run run = runTool(args, input, {{QStringLiteral("QS_PASS"), passphrase}},
                                viaFd ? std::optional<QByteArray>(passphrase.toUtf8()) : std::nullopt);
        QCOMPARE(run.exitCode, exitCode);
        // The prefix must be the very first output, so a stray warning printed ahead of it would
        // fail the row as well.
        QVERIFY2(run.err.startsWith("quillory-secure: ") && run.err.contains(message), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }

    void decryptsFromFdAndEnv_data()
    {
        QTest::addColumn<bool>("viaFd");
        QTest::addColumn<QByteArray>("passphraseText");
        // The reader stops at the newline and then drops the carriage return, leaving "lanes"; the
        // second line must not become part of the passphrase.
        QTest::newRow("fd, line ending dropped") << true << QByteArray("lanes\r\nignored second line");
        QTest::newRow("fd, no line ending") << true << QByteArray("lanes");
        QTest::newRow("environment") << false << QByteArray("lanes");
    }
    void decryptsFromFdAndEnv()
    {
        QFETCH(bool, viaFd);
        QFETCH(QByteArray, passphraseText);
        // Imitates a block that was wrapped and indented when pasted. The 16-character prefix lies
        // within the first 50 characters, so the break falls inside the encoded body, and
        // decryption has to ignore the added white space.
        const QByteArray wrapped = "\n  " + lanesBlock.left(50) + "\n  " + lanesBlock.mid(50) + "\n\n";
        const Run run = viaFd ? runTool({"decrypt", "--passphrase-fd", "3"}, wrapped, {}, passphraseText)
                              : runTool({"decrypt", "--passphrase-env", "QS_PASS"}, wrapped,
                                        {{QStringLiteral("QS_PASS"), QString::fromUtf8(passphraseText)}});
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.exitCode, 0);
        // An exact comparison, so it also proves that decrypting adds no newline.
        QCOMPARE(run.out, QByteArray("four lanes"));
    }

    // The terminal path: prompts on the terminal, no echo, asked twice for encryption.
    void terminalPrompts_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("mismatch") << QByteArray("hunter2\n") << QByteArray("hunter3\n") << 4;
        QTest::newRow("match") << QByteArray("hunter2\n") << QByteArray("hunter2\n") << 0;
    }
    void terminalPrompts()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(int, exitCode);

        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's own controlling
        // terminal.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        // ptsname() returns a static buffer, so the path is copied here, before the child is
        // started.
        const QByteArray slavePath = ::ptsname(master);

        QProcess process;
        // setsid() has to come before open(): only a session leader without a terminal can gain
        // one by opening it.
        process.setChildProcessModifier([slavePath] {
            ::setsid();
            // Becomes the controlling terminal; kept open so the master never sees a hang-up
            // before the tool opens /dev/tty.
            ::open(slavePath.constData(), O_RDWR);
        });
        process.start(QStringLiteral(QUILLORY_SECURE_PATH), {QStringLiteral("encrypt")});
        QVERIFY(process.waitForStarted());
        process.write("some text");
        process.closeWriteChannel();
        QVERIFY(process.waitForBytesWritten(10000)); // we block in poll() below, not in Qt

        // Answer each prompt once it is shown (the tool flushes input typed before it).
        QByteArray screen;
        const QList<std::pair<QByteArray, QByteArray>> dialogue{{"Passphrase: ", first},
                                                                {"Repeat passphrase: ", second}};
        // A read may bring only part of a prompt, so output is collected until it ends with the
        // expected text. The comparison is case-sensitive, so "Repeat passphrase: " cannot be
        // mistaken for the first prompt.
        for (const auto &[prompt, answer] : dialogue) {
            while (!screen.endsWith(prompt)) {
                pollfd pfd{master, POLLIN, 0};
                // If no output arrives for 30 seconds the test fails and shows what was on the
                // screen so far.
                QVERIFY2(::poll(&pfd, 1, 30000) == 1, screen.constData());
                char buffer[256];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                QVERIFY(n > 0);
                screen.append(buffer, n);
            }
            QCOMPARE(::write(master, answer.constData(), size_t(answer.size())), ssize_t(answer.size()));
        }
        QVERIFY(process.waitForFinished(120000));
        pollfd pfd{master, POLLIN, 0};
        // Collects what the tool still printed, stopping after 200 ms of silence. Once the child's
        // side is closed, read() on the master can fail, which ends the loop too.
        while (::poll(&pfd, 1, 200) == 1) {
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            screen.append(buffer, n);
        }
        ::close(master);

        // Both answers begin with "hunter", so this one search finds an echo of either. It comes
        // after the last output is collected so that a late echo is caught.
        QVERIFY2(!screen.contains("hunter"), screen.constData());
        QCOMPARE(process.exitCode(), exitCode);
        if (exitCode == 0) {
            QVERIFY(process.readAllStandardOutput().startsWith("QUILLORY-ENC-V1:"));
        } else {
            QCOMPARE(process.readAllStandardError(), QByteArray("quillory-secure: The passphrases do not match.\n"));
            QVERIFY(process.readAllStandardOutput().isEmpty());
        }
    }

    // One real-cost round trip: the text comes back byte for byte, trailing newline included.
    void roundTrip()
    {
        // The literal is split because a hex escape takes every hex digit that follows: without
        // the break, the "e" would be read as part of \x9f.
        const QByteArray text = "Gr\xc3\xbc\xc3\x9f"
                                "e\n\tline two\n";
        // The non-ASCII letter checks that both sources agree: encryption takes the passphrase
        // from the environment in the local encoding, decryption reads it from descriptor 3 as
        // UTF-8. They match where the local encoding is UTF-8.
        const QMap<QString, QString> env{{QStringLiteral("QS_PASS"), QStringLiteral("s\u00e9same")}};
        const Run encrypted = runTool({"encrypt", "--passphrase-env", "QS_PASS"}, text, env);
        QCOMPARE(encrypted.err, QByteArray());
        QCOMPARE(encrypted.exitCode, 0);
        QVERIFY(encrypted.out.startsWith("QUILLORY-ENC-V1:"));
        QVERIFY(encrypted.out.endsWith('\n'));
        // The single newline is the one the tool appends, so the block itself must be one unbroken
        // line.
        QCOMPARE(encrypted.out.count('\n'), 1);

        // The output is passed on unchanged, so decryption must also accept the newline after the
        // block.
        const Run decrypted =
            runTool({"decrypt", "--passphrase-fd", "3"}, encrypted.out, {}, QStringLiteral("s\u00e9same\n").toUtf8());
        QCOMPARE(decrypted.err, QByteArray());
        QCOMPARE(decrypted.exitCode, 0);
        QCOMPARE(decrypted.out, text);
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(QuillorySecureTests)
#include "quillory_secure_tests.moc"
