// Encrypting and decrypting 10 KB of text against the Argon2id call alone with the same
// costs: the key derivation should be nearly all of it.
#include "bench_report.h"

#include "features/writing/secure_text_cipher.h"
#include "features/writing/secure_text_exception.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <argon2.h>
#include <openssl/rand.h>

#include <array>
#include <optional>
#include <stdexcept>

using namespace quillory;
using namespace quillory::bench;

namespace {

// Runs as a coroutine and writes through pointers to the caller's locals, so the caller must not
// return before done is set. After a std::exception, out stays empty but done is still set and the
// loop still quits, so the caller wakes up either way.
QCoro::Task<> settleInto(QCoro::Task<QString> task, std::optional<QString> *out, bool *done, QEventLoop *loop)
{
    try {
        *out = co_await std::move(task);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
    }
    *done = true;
    loop->quit();
}

// Awaits the operation on an event loop, as the app does.
QString await(QCoro::Task<QString> task)
{
    std::optional<QString> result;
    bool done = false;
    QEventLoop loop;
    auto waiter = settleInto(std::move(task), &result, &done, &loop);
    // A task that finishes without suspending has already called quit, which does nothing on a
    // loop that is not running. Entering exec then would wait forever.
    if (!done)
        loop.exec();
    if (!result)
        std::exit(1);
    return *result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = runsFromArgs(argc, argv, 5);

    QString text;
    // Counts UTF-8 bytes, not characters: the sentence takes 72 bytes because of the ö and the
    // dash, so the loop stops at 143 copies, 10 296 bytes.
    while (text.toUtf8().size() < 10 * 1024)
        text += QStringLiteral("Quarterly figures for the Köln office — revenue up 4.2%, costs flat. ");
    text.truncate(10 * 1024);
    const QString passphrase = QStringLiteral("correct horse battery staple");
    const SecureTextCipher::Parameters costs;
    const QString block = await(SecureTextCipher().encrypt(text, passphrase));

    auto argon2Alone = [&] {
        const QByteArray secret = passphrase.toUtf8();
        std::array<unsigned char, 16> salt{};
        std::array<unsigned char, 32> key{};
        RAND_bytes(salt.data(), int(salt.size()));
        if (argon2id_hash_raw(costs.t, costs.m, costs.p, secret.constData(), size_t(secret.size()), salt.data(),
                              salt.size(), key.data(), key.size())
            != ARGON2_OK)
            std::exit(1);
    };

    // The costs in these labels are plain text, not taken from costs, so they must be edited when
    // the defaults change.
    CaseResult encrypt{"encrypt 10 KB", "Argon2id alone (m=19456, t=2, p=1)", {}, {}};
    CaseResult decrypt{"decrypt 10 KB", "Argon2id alone (m=19456, t=2, p=1)", {}, {}};
    for (int run = 0; run < runs; ++run) {
        // Both cases of a run share this one baseline, as each is compared with a single key
        // derivation.
        const double baseline = meanSeconds(argon2Alone, 0.2);
        encrypt.baseline.push_back(baseline);
        encrypt.operation.push_back(meanSeconds([&] { await(SecureTextCipher().encrypt(text, passphrase)); }, 0.2));
        decrypt.baseline.push_back(baseline);
        decrypt.operation.push_back(meanSeconds(
            [&] {
                // Comparing the result inside the timed call ends the program on a wrong
                // decryption instead of reporting its time.
                if (await(SecureTextCipher().decrypt(block, passphrase)) != text)
                    std::exit(1);
            },
            0.2));
    }
    printHeader();
    encrypt.print();
    decrypt.print();
    return 0;
}
