/*
 * Exercises passphrase encryption of text blocks end to end with real cryptography, plus the small
 * helpers that choose a mode and word the messages. Cipher operations are coroutines, so settle
 * runs one on a local event loop and turns its result or exception into a Settled, which outcome
 * flattens into one comparable string. initTestCase makes one cheap block that later cases damage
 * through jsonOf, withMember and blockOf, so it has to succeed before the data functions read it.
 * Other cases inject the random source, the cost parameters or the library names to fix the
 * output, hold up a worker or make loading fail.
 */
#include "features/writing/secure_text.h"
#include "features/writing/secure_text_cipher.h"
#include "features/writing/secure_text_crypto_library.h"
#include "features/writing/secure_text_exception.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <argon2.h>
#include <openssl/rand.h>

#include <atomic>
#include <exception>
#include <optional>

using namespace quillory;

namespace {

// The settled result of a cipher operation: its text, or the code of its failure.
struct Settled {
    // Set only when the task returned normally, so an empty optional means failure or timeout even
    // when both strings below are empty.
    std::optional<QString> value;
    QString code; // SecureTextException code
    // Also filled when a SecureTextException carries a message that does not belong to its code,
    // and when settle runs out of time.
    QString otherError; // anything else that was thrown
    bool libraryMissing = false; // otherError came as SecureTextCipher::LibraryMissing
};

// Awaits the task and files its ending under one field of Settled. The three pointers refer to
// locals of settle, which must stay alive until this coroutine ends.
QCoro::Task<> settleInto(QCoro::Task<QString> task, Settled *out, bool *done, QEventLoop *loop)
{
    // Handlers are tried in order, so the two specific types have to stand before std::exception;
    // otherwise a coded failure could end up as plain text in otherError.
    try {
        out->value = co_await std::move(task);
    } catch (const SecureTextException &e) {
        out->code = e.code();
        // Each expected failure also gets its message checked here. A mismatch lands in
        // otherError, which outcome appends to the code, so a comparison with "!corrupt", for
        // example, then fails and shows the wrong message.
        if (e.message() != SecureTextException::messageFor(e.code()))
            out->otherError = QStringLiteral("message does not belong to code: ") + e.message();
    } catch (const SecureTextCipher::LibraryMissing &e) {
        out->libraryMissing = true;
        out->otherError = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        out->otherError = QString::fromUtf8(e.what());
    }
    *done = true;
    // Has no effect when the loop is not running yet, which is the case for a task that finishes
    // without suspending. That is why done is set first and settle tests it before calling exec.
    loop->quit();
}

// The text, or "!" and the failure, so that comparisons show what went wrong.
QString outcome(const Settled &s)
{
    // A success gives the bare text and a failure gives "!" plus the code, such as "!rejected".
    // Anything unexpected is appended after the code, so an exact match also proves that
    // otherError was empty.
    if (s.value)
        return *s.value;
    return QStringLiteral("!") + s.code + s.otherError;
}

// Waits for the operation on a local event loop, as the product's panels do.
Settled settle(QCoro::Task<QString> task)
{
    Settled result;
    bool done = false;
    QEventLoop loop;
    // Ends the wait after 60 seconds so that a hung operation fails its case instead of blocking
    // the run. The loop is the timer's context object, so the timer cannot fire once settle has
    // returned.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    auto waiter = settleInto(std::move(task), &result, &done, &loop);
    // An operation refused at once, for instance for an empty passphrase, may already be done
    // here. Entering exec then would wait for the full 60 seconds, because its quit call has
    // already passed.
    if (!done)
        loop.exec();
    if (!done)
        result.otherError = QStringLiteral("timed out");
    return result;
}

// Cheap Argon2id costs so that most cases take microseconds.
constexpr SecureTextCipher::Parameters cheap{8, 1, 1};

// Deterministic "random" bytes: first, first + 1, ... across calls.
SecureTextCipher::RandomSource countingBytes(unsigned char first)
{
    // The counter sits behind a shared pointer so that copies of the returned function continue
    // one sequence. Starting at 0x10, a 16-byte salt gets 10..1f and the 12-byte nonce drawn next
    // gets 20..2b. After 0xff the count wraps to 0.
    return [next = std::make_shared<unsigned char>(first)](unsigned char *buffer, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            buffer[i] = (*next)++;
        return true;
    };
}

// Reports failure to the cipher unless RAND_bytes returns exactly 1, its only success value.
bool systemRandom(unsigned char *buffer, std::size_t size)
{
    return RAND_bytes(buffer, int(size)) == 1;
}

// Cuts off the 16 characters of "QUILLORY-ENC-V1:" and decodes the rest to the JSON object inside.
// It expects an undamaged block with nothing in front of the prefix, as encrypt produces it.
QByteArray jsonOf(const QString &block)
{
    return QByteArray::fromBase64(block.mid(16).toLatin1(), QByteArray::Base64UrlEncoding);
}

// The inverse of jsonOf. Trailing "=" padding is kept, which matters because a body without its
// padding counts as corrupt.
QString blockOf(const QByteArray &json)
{
    return QStringLiteral("QUILLORY-ENC-V1:") + QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding));
}

// Replaces a member's raw JSON value, or removes the member when value is null.
QByteArray withMember(QByteArray json, const char *name, const char *value)
{
    // Matches the quoted name, the colon and then either a quoted string or everything up to the
    // next comma or brace. This is enough for the flat JSON of a block, which has no spaces after
    // colons and no nested values. The quotes around the name keep "m" from matching inside a
    // longer name.
    const QRegularExpression member(QStringLiteral("\"%1\":(\"[^\"]*\"|[^,}]*)").arg(QLatin1String(name)));
    QString text = QString::fromUtf8(json);
    if (value) {
        text.replace(member, QStringLiteral("\"%1\":%2").arg(QLatin1String(name), QString::fromUtf8(value)));
    } else {
        // Takes one neighbouring comma along so that the JSON stays well formed. The first pattern
        // serves a member followed by another; the second serves the last one, so removing data
        // turns ,"data":"..."} into }. Once the first has matched, the second finds nothing.
        text.replace(QRegularExpression(member.pattern() + QStringLiteral(",")), QString());
        text.replace(QRegularExpression(QStringLiteral(",") + member.pattern()), QString());
    }
    // An unchanged result means the member was missing or already had this value. The row built
    // from it would then test a good block under the name of a broken one, so the run stops at
    // once.
    if (text.toUtf8() == json)
        qFatal("member %s not found in the test block", name);
    return text.toUtf8();
}

// A block made by an independent implementation (Python `cryptography`) with the
// product's costs, salt 00..0f and nonce a0..ab.
const QString knownBlockText =
    QStringLiteral("QUILLORY-ENC-V1:"
                   "eyJ2IjoxLCJrZGYiOiJhcmdvbjJpZCIsIm0iOjE5NDU2LCJ0IjoyLCJwIjoxLCJzYWx0IjoiQUFFQ0F3UUZCZ2NJQ1FvTERBME9"
                   "Edz09Iiwibm9uY2UiOiJvS0dpbzZTbHBxZW9xYXFyIiwiZGF0YSI6IlJ1bTRVOTVkR3VneUY0UnlEbVREaFNVamtWc1IxejNHRX"
                   "RiVmp0OElnR2lMU0hQWmJ0SURIeERzSUFqMFdGUldhSktHc0p6WENmaGRySC9HdFFpWSJ9");
// Umlauts, a dash, a newline with a tab and two trailing spaces: trimming or normalising the text
// anywhere on the way would change the result.
const QString knownText = QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln \u2014 10:00 Uhr\n\tzweite Zeile  ");
// The emoji takes two UTF-16 code units in a QString, so the passphrase must be converted as whole
// characters to give the same key as the independent implementation.
const QString knownPassphrase = QStringLiteral("correct horse \U0001F434 staple");

} // namespace

// Qt Test runs initTestCase first and calls each _data function before its test. Data functions
// may therefore build rows from _base and _baseJson, and if initTestCase fails the remaining tests
// do not run.
class SecureTextTests : public QObject {
    Q_OBJECT

    QString _base; // a cheap block of "secret text" under "pw"
    QByteArray _baseJson;

private slots:
    void initTestCase()
    {
        // Counting bytes instead of real randomness make _base the same in each run, so a failure
        // in a case derived from it can be repeated.
        SecureTextCipher cipher(countingBytes(0x10), cheap);
        const Settled s = settle(cipher.encrypt(QStringLiteral("secret text"), QStringLiteral("pw")));
        QVERIFY2(s.value, qPrintable(s.code + s.otherError));
        _base = *s.value;
        _baseJson = jsonOf(_base);
        // Opened with a default cipher, not the cheap one that made the block: decryption has to
        // take its costs from the block itself.
        QCOMPARE(outcome(settle(SecureTextCipher().decrypt(_base, QStringLiteral("pw")))),
                 QStringLiteral("secret text"));
    }

    void detection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ciphertext");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("plain") << QStringLiteral("hello") << false;
        // Detection looks at the prefix alone. This text selects decrypt mode although opening it
        // fails as corrupt, as a row of decryptFailures shows.
        QTest::newRow("prefix only") << QStringLiteral("QUILLORY-ENC-V1:") << true;
        // White space before the prefix is skipped, because selected text often brings blank lines
        // along. Other text before it is not skipped, as the last row shows.
        QTest::newRow("blank lines around") << QStringLiteral("\n\n  QUILLORY-ENC-V1:abc \n") << true;
        QTest::newRow("lower case prefix") << QStringLiteral("quillory-enc-v1:abc") << false;
        // Offered for encryption here, while decrypt reports the same prefix as unsupported_format
        // instead of not_encrypted.
        QTest::newRow("other version") << QStringLiteral("QUILLORY-ENC-V2:abc") << false;
        QTest::newRow("prefix later") << QStringLiteral("see QUILLORY-ENC-V1:abc") << false;
    }
    void detection()
    {
        QFETCH(QString, text);
        QFETCH(bool, ciphertext);
        QCOMPARE(isQuilloryCiphertext(text), ciphertext);
        QCOMPARE(detectSecureTextMode(text), ciphertext ? SecureTextMode::decrypt : SecureTextMode::encrypt);
    }

    void passphraseProblems_data()
    {
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<SecureTextMode>("mode");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("problem");
        const auto enc = SecureTextMode::encrypt;
        const auto dec = SecureTextMode::decrypt;
        // The confirmation differs too, but the missing passphrase is the problem that must be
        // named first.
        QTest::newRow("empty, encrypt") << QStringLiteral("x") << enc << QString()
                                        << QStringLiteral("Enter a passphrase.");
        QTest::newRow("empty, decrypt") << QString() << dec << QString() << QStringLiteral("Enter a passphrase.");
        QTest::newRow("mismatch") << QStringLiteral("abd") << enc << QStringLiteral("abc")
                                  << QStringLiteral("The passphrases do not match.");
        QTest::newRow("no trimming") << QStringLiteral("abc ") << enc << QStringLiteral("abc")
                                     << QStringLiteral("The passphrases do not match.");
        QTest::newRow("match") << QStringLiteral("abc") << enc << QStringLiteral("abc") << QString();
        QTest::newRow("decrypt ignores confirmation")
            << QStringLiteral("zzz") << dec << QStringLiteral("abc") << QString();
    }
    void passphraseProblems()
    {
        QFETCH(QString, confirmation);
        QFETCH(SecureTextMode, mode);
        QFETCH(QString, passphrase);
        QFETCH(QString, problem);
        // No problem is an empty optional, which value_or turns into the empty string that such
        // rows expect.
        QCOMPARE(passphraseProblem(confirmation, mode, passphrase).value_or(QString()), problem);
    }

    // Fixes the wording shown for each code. settleInto compares messages only with messageFor, so
    // a changed wording would pass there and is caught here.
    void messages()
    {
        const QList<std::pair<QString, QString>> expected{
            {QStringLiteral("empty_text"), QStringLiteral("Select or type the text to encrypt.")},
            {QStringLiteral("empty_passphrase"), QStringLiteral("Enter a passphrase.")},
            {QStringLiteral("not_encrypted"),
             QStringLiteral("This is not Quillory encrypted text. Switch to Encrypt, or select an encrypted block.")},
            {QStringLiteral("unsupported_format"),
             QStringLiteral("This encrypted text uses a format Quillory does not support.")},
            {QStringLiteral("corrupt"), QStringLiteral("This encrypted text is damaged and cannot be opened.")},
            {QStringLiteral("rejected"),
             QStringLiteral("The passphrase is incorrect, or the encrypted text was changed.")},
        };
        for (const auto &[code, message] : expected) {
            const SecureTextException e(code);
            QCOMPARE(e.code(), code);
            QCOMPARE(e.message(), message);
            // what() has to give the same text as UTF-8 for code that catches only std::exception.
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    // libargon2's own reference vectors for Argon2id (version 0x13), including parallelism 2.
    void argon2idReferenceVectors_data()
    {
        // Columns are passes, memory in KiB and lanes, in the order argon2id_hash_raw takes them.
        // 1 << 16 is 65536 KiB, or 64 MiB, and 1 << 8 is 256 KiB.
        QTest::addColumn<int>("t");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("p");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("t2 m64MiB p1") << 2 << (1 << 16) << 1 << QByteArray("password")
                                      << QByteArray("09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");
        QTest::newRow("t2 m256KiB p1") << 2 << (1 << 8) << 1 << QByteArray("password")
                                       << QByteArray(
                                              "9dfeb910e80bad0311fee20f9c0e2b12c17987b4cac90c2ef54d5b3021c68bfe");
        QTest::newRow("t2 m256KiB p2") << 2 << (1 << 8) << 2 << QByteArray("password")
                                       << QByteArray(
                                              "6d093c501fd5999645e0ea3bf620d7b8be7fd2db59c20d9fff9539da2bf57037");
    }
    void argon2idReferenceVectors()
    {
        QFETCH(int, t);
        QFETCH(int, m);
        QFETCH(int, p);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, expected);
        QByteArray out(32, 0);
        const QByteArray salt("somesalt");
        // Calls the library function directly, without SecureTextCipher. When knownBlock fails and
        // this passes, the key derivation function itself is not the cause.
        QCOMPARE(argon2id_hash_raw(t, m, p, password.constData(), password.size(), salt.constData(), salt.size(),
                                   out.data(), out.size()),
                 int(ARGON2_OK));
        QCOMPARE(out.toHex(), expected);
    }

    // With the product's costs, a fixed salt and nonce must give the exact block an
    // independent implementation builds, and that block must open.
    void knownBlock()
    {
        // Salt 00..0f on the first draw, nonce a0..ab on the second.
        SecureTextCipher seam(
            [calls = std::make_shared<int>(0)](unsigned char *buffer, std::size_t size) {
                // The first draw starts at 0x00 and later ones at 0xA0, so the expected block
                // matches only if the salt is drawn before the nonce. Sixteen bytes end at 0x0f,
                // and twelve end at 0xa0 + 11 = 0xab.
                const unsigned char first = (*calls)++ == 0 ? 0x00 : 0xA0;
                for (std::size_t i = 0; i < size; ++i)
                    buffer[i] = (unsigned char)(first + i);
                return true;
            },
            SecureTextCipher::Parameters{});
        // Pins the default costs by number: 19456 KiB is 19 MiB. Cheaper defaults would weaken new
        // blocks without any round trip noticing.
        QCOMPARE(seam.parameters().m, 19456);
        QCOMPARE(seam.parameters().t, 2);
        QCOMPARE(seam.parameters().p, 1);
        const Settled encrypted = settle(seam.encrypt(knownText, knownPassphrase));
        QCOMPARE(outcome(encrypted), knownBlockText);

        // Opens the fixed text, not the block just made, so decryption is checked on its own even
        // if encryption were wrong in a matching way.
        const Settled decrypted = settle(SecureTextCipher().decrypt(knownBlockText, knownPassphrase));
        QCOMPARE(outcome(decrypted), knownText);
    }

    void encryptFailures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("code");
        // Both inputs are empty, and the text is the one that must be reported.
        QTest::newRow("empty text first") << QString() << QString() << QStringLiteral("empty_text");
        QTest::newRow("empty text") << QString() << QStringLiteral("pw") << QStringLiteral("empty_text");
        QTest::newRow("empty passphrase") << QStringLiteral("abc") << QString() << QStringLiteral("empty_passphrase");
        QTest::newRow("spaces are text") << QStringLiteral("   ") << QStringLiteral("pw") << QString();
    }
    void encryptFailures()
    {
        QFETCH(QString, text);
        QFETCH(QString, passphrase);
        QFETCH(QString, code);
        const Settled s = settle(SecureTextCipher(countingBytes(1), cheap).encrypt(text, passphrase));
        QCOMPARE(s.otherError, QString());
        QCOMPARE(s.code, code);
        // An empty code marks a row that must succeed. Reading *s.value is allowed because the two
        // checks above have already ruled out a failure.
        if (code.isEmpty())
            QCOMPARE(outcome(settle(SecureTextCipher().decrypt(*s.value, passphrase))), text);
    }

    void roundTripsWithFreshSaltAndNonce()
    {
        const SecureTextCipher::Parameters costs{8, 1, 1};
        // A leading byte order mark, an emoji and a CRLF must all come back unchanged. Text
        // decoders often drop the first, and text handling often rewrites the last.
        const QString text = QStringLiteral("\uFEFFabc \U0001F600\r\n");
        const Settled first = settle(SecureTextCipher(&systemRandom, costs).encrypt(text, QStringLiteral("p\u00e4ss")));
        const Settled second =
            settle(SecureTextCipher(&systemRandom, costs).encrypt(text, QStringLiteral("p\u00e4ss")));
        QVERIFY(first.value && second.value);
        // Text, passphrase and costs are equal, so only a fresh salt and nonce can make the blocks
        // differ.
        QVERIFY(*first.value != *second.value);
        // The block has to be a single line; line breaks inside it come only from programs that
        // wrap it later.
        QVERIFY(!first.value->contains(u'\n'));
        QCOMPARE(outcome(settle(SecureTextCipher().decrypt(*first.value, QStringLiteral("p\u00e4ss")))), text);
        QCOMPARE(outcome(settle(SecureTextCipher().decrypt(*second.value, QStringLiteral("p\u00e4ss")))), text);
    }

    // Every way a block can fail, and that the first failing check decides.
    void decryptFailures_data()
    {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("code");
        const QByteArray j = _baseJson;
        // Rows use the right passphrase "pw" unless they give another, so the damage to the block
        // is what decides the result.
        auto row = [&](const char *name, const QString &block, const QString &code,
                       const QString &pass = QStringLiteral("pw")) { QTest::newRow(name) << block << pass << code; };
        const QString prefix = QStringLiteral("QUILLORY-ENC-V1:");

        // The passphrase is checked before the block is looked at, so even plain text reports the
        // missing passphrase.
        row("empty passphrase before anything", QStringLiteral("plain text"), "empty_passphrase", QString());
        row("empty passphrase, good block", _base, "empty_passphrase", QString());
        row("empty block", QString(), "not_encrypted");
        row("plain text", QStringLiteral("Dear Sam, see you."), "not_encrypted");
        row("lower-case prefix", _base.toLower(), "not_encrypted");
        row("other version", QStringLiteral("QUILLORY-ENC-V2:") + _base.mid(16), "unsupported_format");
        // The family name without a complete version counts as an unsupported format, not as
        // ordinary text.
        row("version without colon", QStringLiteral("QUILLORY-ENC-V1"), "unsupported_format");
        row("prefix only", prefix, "corrupt");
        row("not base64", prefix + QStringLiteral("!!!!"), "corrupt");
        row("missing padding", prefix + QStringLiteral("eyJ2IjoxfQ"), "corrupt");
        row("misplaced padding", prefix + QStringLiteral("ey=JeyJ2"), "corrupt");
        row("json array", blockOf("[1,2,3]"), "corrupt");
        // Drops the closing brace.
        row("broken json", blockOf(j.left(j.size() - 1)), "corrupt");
        row("not utf-8", blockOf(QByteArray("{\"v\":1,\"kdf\":\"\xff\"}")), "corrupt");
        row("v is 2", blockOf(withMember(j, "v", "2")), "unsupported_format");
        row("v is text", blockOf(withMember(j, "v", "\"1\"")), "unsupported_format");
        row("v missing", blockOf(withMember(j, "v", nullptr)), "unsupported_format");
        row("kdf argon2i", blockOf(withMember(j, "kdf", "\"argon2i\"")), "unsupported_format");
        row("m 4", blockOf(withMember(j, "m", "4")), "unsupported_format");
        // Fractions are cut off before the limits apply: 7.9 becomes 7, below the minimum of 8,
        // while decryptAccepts shows 8.99 passing as 8.
        row("m 7.9 truncates to 7", blockOf(withMember(j, "m", "7.9")), "unsupported_format");
        // The limit is 256 * 1024 = 262144 KiB, so this is one too many. Without a limit, a block
        // could demand huge amounts of memory before its passphrase is even tried.
        row("m above 256 MiB", blockOf(withMember(j, "m", "262145")), "unsupported_format");
        // Far outside any integer type. Converting such a double to int is undefined in C++, so
        // the range must be checked first.
        row("m huge", blockOf(withMember(j, "m", "1e300")), "unsupported_format");
        row("m as text", blockOf(withMember(j, "m", "\"8\"")), "unsupported_format");
        row("m missing", blockOf(withMember(j, "m", nullptr)), "unsupported_format");
        // Argon2 needs at least 8 KiB for each lane. Four lanes need 32, so 16 fails although it
        // is above the minimum for one lane.
        row("m below 8 per lane", blockOf(withMember(withMember(j, "m", "16"), "p", "4")), "unsupported_format");
        row("t 0", blockOf(withMember(j, "t", "0")), "unsupported_format");
        // Truncates to 0 passes, which is below the minimum of 1.
        row("t 0.9", blockOf(withMember(j, "t", "0.9")), "unsupported_format");
        row("t 5", blockOf(withMember(j, "t", "5")), "unsupported_format");
        row("t null", blockOf(withMember(j, "t", "null")), "unsupported_format");
        row("p 0", blockOf(withMember(j, "p", "0")), "unsupported_format");
        row("p 5", blockOf(withMember(j, "p", "5")), "unsupported_format");
        row("p -1.5", blockOf(withMember(j, "p", "-1.5")), "unsupported_format");
        // The salt is missing as well, which alone would be corrupt; the expected code shows that
        // the version is checked first.
        row("format checked before members", blockOf(withMember(withMember(j, "v", "2"), "salt", nullptr)),
            "unsupported_format");
        row("costs checked before members", blockOf(withMember(withMember(j, "m", "4"), "nonce", "\"AAAA\"")),
            "unsupported_format");
        row("salt missing", blockOf(withMember(j, "salt", nullptr)), "corrupt");
        row("salt empty", blockOf(withMember(j, "salt", "\"\"")), "corrupt");
        row("salt number", blockOf(withMember(j, "salt", "16")), "corrupt");
        // Qt's default Base64 decoding skips characters outside the alphabet, so strict decoding
        // is needed to report this one.
        row("salt undecodable", blockOf(withMember(j, "salt", "\"@@@@AAAAAAAAAAAAAAAAAAAA\"")), "corrupt");
        row("salt unpadded", blockOf(withMember(j, "salt", "\"EBESExQVFhcYGRobHB0eHw\"")), "corrupt");
        row("salt 15 bytes", blockOf(withMember(j, "salt", "\"EBESExQVFhcYGRobHB0e\"")), "corrupt");
        row("nonce 11 bytes", blockOf(withMember(j, "nonce", "\"ICEiIyQlJicoKSo=\"")), "corrupt");
        row("nonce 15 bytes", blockOf(withMember(j, "nonce", "\"ICEiIyQlJicoKSorLC0u\"")), "corrupt");
        // Sixteen bytes are just the tag with no encrypted text before it. Encrypt refuses empty
        // text and so does not make such a block.
        row("data only a tag", blockOf(withMember(j, "data", "\"AAAAAAAAAAAAAAAAAAAAAA==\"")), "corrupt");
        // With a wrong passphrase, reaching decryption would give rejected. Getting corrupt shows
        // that the members are checked beforehand.
        row("members checked before the key", blockOf(withMember(j, "data", nullptr)), "corrupt",
            QStringLiteral("wrong"));
        row("wrong passphrase", _base, "rejected", QStringLiteral("Pw"));
        {
            // Flip one bit of the tag.
            const QJsonObject o = QJsonDocument::fromJson(j).object();
            QByteArray data = QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1());
            // The tag is at the end of data, so changing the last byte leaves the encrypted text
            // as it was.
            data[data.size() - 1] = char(data[data.size() - 1] ^ 0x01);
            row("tampered tag", blockOf(withMember(j, "data", ("\"" + data.toBase64() + "\"").constData())),
                "rejected");
            // The same XOR undoes the first change, so the next row differs from the good block
            // only in the first encrypted byte.
            data[data.size() - 1] = char(data[data.size() - 1] ^ 0x01);
            data[0] = char(data[0] ^ 0x80);
            row("tampered ciphertext", blockOf(withMember(j, "data", ("\"" + data.toBase64() + "\"").constData())),
                "rejected");
        }
        // Expects corrupt, not rejected: the row is about decrypted bytes that are not UTF-8,
        // which is a different failure from a tag that does not match.
        row("plaintext not utf-8",
            QStringLiteral(
                "QUILLORY-ENC-V1:"
                "eyJ2IjoxLCJrZGYiOiJhcmdvbjJpZCIsIm0iOjgsInQiOjEsInAiOjEsInNhbHQiOiJBQUFBQUFBQUFBQUFBQUFBQUFBQUFBPT0iLC"
                "Jub25jZSI6IkFBQUFBQUFBQUFBQUFBQUEiLCJkYXRhIjoiUDlaS2pMak9IcTM5VXhiOU5qNE4zSlAxclpFTHRnbysrR21aIn0="),
            "corrupt");
    }
    void decryptFailures()
    {
        QFETCH(QString, block);
        QFETCH(QString, passphrase);
        QFETCH(QString, code);
        const Settled s = settle(SecureTextCipher().decrypt(block, passphrase));
        QCOMPARE(outcome(s), QStringLiteral("!") + code);
    }

    // Blocks that must open: mail-program damage, tolerated encodings, costs within limits,
    // and blocks made elsewhere with more than one lane.
    void decryptAccepts_data()
    {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("text");
        const QString secret = QStringLiteral("secret text");
        const QString pw = QStringLiteral("pw");
        const QByteArray j = _baseJson;

        QString wrapped = QStringLiteral("\r\n\r\n") + _base.left(16);
        // Breaks the body into pieces of 40 characters, each on its own line with four spaces
        // before it, as a mail program might. mid clips the last piece to what is left.
        for (qsizetype i = 16; i < _base.size(); i += 40)
            wrapped += QStringLiteral("\r\n    ") + _base.mid(i, 40);
        wrapped += QStringLiteral("\n\n");
        QTest::newRow("wrapped and indented") << wrapped << pw << secret;
        QString quoted = _base;
        // The second position counts in the already lengthened string, so 60 is 58 in the
        // original. Both fall in the body, after the 16-character prefix.
        quoted.insert(30, QStringLiteral("\n\t")).insert(60, QStringLiteral(" \u00A0 "));
        QTest::newRow("tabs and no-break spaces in the body") << quoted << pw << secret;
        // 8.99 becomes 8 and 1.0 becomes 1, the values the block was made with. The derived key is
        // therefore the same and the text opens.
        QTest::newRow("fractional costs truncate")
            << blockOf(withMember(withMember(j, "m", "8.99"), "t", "1.0")) << pw << secret;
        QTest::newRow("v as 1.0") << blockOf(withMember(j, "v", "1.0")) << pw << secret;
        QTest::newRow("standard alphabet body")
            << _base.left(16) + _base.mid(16).replace(u'-', u'+').replace(u'_', u'/') << pw << secret;
        {
            const QJsonObject o = QJsonDocument::fromJson(j).object();
            const QByteArray data = QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1());
            const QByteArray urlData = "\"" + data.toBase64(QByteArray::Base64UrlEncoding) + "\"";
            // Encrypt's own blocks and the other rows use the standard alphabet inside the JSON;
            // members in the URL-safe one must open too.
            QTest::newRow("url-safe member") << blockOf(withMember(j, "data", urlData.constData())) << pw << secret;
        }
        QTest::newRow("four lanes") << QStringLiteral(
            "QUILLORY-ENC-V1:"
            "eyJ2IjoxLCJrZGYiOiJhcmdvbjJpZCIsIm0iOjY0LCJ0IjoxLCJwIjo0LCJzYWx0IjoiRUJFU0V4UVZGaGNZR1JvYkhCMGVIeUFoSWlNPS"
            "IsIm5vbmNlIjoiQUFBQUFBQUFBQUFBQUFBQSIsImRhdGEiOiJNRVc4Tkh2NG5qbThHUGJod3B3dW5lRTRwamtsaTlab0VnMD0ifQ==")
                                    << QStringLiteral("lanes") << QStringLiteral("four lanes");
        QTest::newRow("two lanes, three passes") << QStringLiteral(
            "QUILLORY-ENC-V1:"
            "eyJ2IjoxLCJrZGYiOiJhcmdvbjJpZCIsIm0iOjMyLCJ0IjozLCJwIjoyLCJzYWx0IjoiQUFFQ0F3UUZCZ2NJQ1FvTERBME9Edz09Iiwibm"
            "9uY2UiOiJBQUVDQXdRRkJnY0lDUW9MIiwiZGF0YSI6IlJnQ0dJbDhoUFhubjJHSGJyd2J2NVNFR3pJT01NOCtpNFE9PSJ9")
                                                 << QStringLiteral("lanes") << QStringLiteral("two lanes");
    }
    void decryptAccepts()
    {
        QFETCH(QString, block);
        QFETCH(QString, passphrase);
        QFETCH(QString, text);
        const Settled s = settle(SecureTextCipher().decrypt(block, passphrase));
        QCOMPARE(outcome(s), text);
    }

    // One changed character anywhere in the body never opens to a different text.
    void singleCharacterChangesNeverMislead()
    {
        int refused = 0;
        // Starts after the 16-character prefix, because a change there is a question of format and
        // is covered by decryptFailures.
        for (qsizetype i = 16; i < _base.size(); ++i) {
            QString changed = _base;
            // "A" becomes "B" and anything else becomes "A", so the character is different in each
            // round.
            changed[i] = changed[i] == u'A' ? u'B' : u'A';
            const Settled s = settle(SecureTextCipher().decrypt(changed, QStringLiteral("pw")));
            QVERIFY2(s.otherError.isEmpty(), qPrintable(s.otherError));
            // Opening is still allowed, because some changes do not alter the content: the last
            // Base64 character before padding has unused bits, for example. What must not happen
            // is a different text.
            if (s.value)
                QCOMPARE(*s.value, QStringLiteral("secret text"));
            else
                ++refused;
        }
        QVERIFY(refused > 0);
    }

    // A library that cannot be opened, or lacks a function, fails every operation that needs
    // it with a message naming the library and the loader's reason; nothing crashes.
    void missingLibraries_data()
    {
        QTest::addColumn<QString>("crypto");
        QTest::addColumn<QString>("argon2");
        QTest::addColumn<QString>("message"); // how the message begins
        QTest::addColumn<QString>("reason"); // a part of the loader's reason
        // The real libraries' names, one that does not exist and one that exists without them.
        const SecureTextCryptoLibrary::Files real;
        // The default file names let each row break one library while the other stays usable, so
        // the message must name the right one.
        const QString crypto = real.crypto;
        const QString argon2 = real.argon2;
#if defined(Q_OS_WIN)
        const QString missing = QStringLiteral("libquillory-missing.dll");
        const QString other = QStringLiteral("version.dll");
#else
        const QString missing = QStringLiteral("libquillory-missing.so.1");
        // A library that loads but has none of the needed functions, which tests the lookup of
        // functions separately from the opening of the file.
        const QString other = QStringLiteral("libz.so.1");
#endif
        QTest::newRow("no libcrypto")
            << missing << argon2
            << QStringLiteral("Secure text needs OpenSSL (%1), which could not be loaded: ").arg(missing) << missing;
        QTest::newRow("no libargon2")
            << crypto << missing
            << QStringLiteral("Secure text needs libargon2 (%1), which could not be loaded: ").arg(missing) << missing;
        QTest::newRow("libcrypto without the cipher")
            << other << argon2
            << QStringLiteral("Secure text needs OpenSSL (%1), which could not be loaded: ").arg(other)
            << QStringLiteral("EVP_CIPHER_CTX_new");
        QTest::newRow("libargon2 without Argon2id")
            << crypto << other
            << QStringLiteral("Secure text needs libargon2 (%1), which could not be loaded: ").arg(other)
            << QStringLiteral("argon2id_hash_raw");
    }
    void missingLibraries()
    {
        QFETCH(QString, crypto);
        QFETCH(QString, argon2);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        const SecureTextCipher cipher(
            std::make_shared<SecureTextCryptoLibrary>(SecureTextCryptoLibrary::Files{crypto, argon2}));
        // All three share one library object. The last attempt checks that an earlier failure
        // leads to the same clear error again, not to a call through functions that were never
        // found.
        const QList<Settled> attempts{
            settle(cipher.encrypt(QStringLiteral("secret text"), QStringLiteral("pw"))),
            settle(cipher.decrypt(_base, QStringLiteral("pw"))),
            settle(cipher.encrypt(QStringLiteral("again"), QStringLiteral("pw"))), // the first result stays
        };
        for (const Settled &s : attempts) {
            QVERIFY2(s.libraryMissing, qPrintable(outcome(s)));
            QVERIFY2(s.otherError.startsWith(message) && s.otherError.endsWith(u'.'), qPrintable(s.otherError));
            // Looks only behind the fixed beginning. That part already contains the file name, so
            // searching the whole message would succeed even if the loader's reason were lost.
            QVERIFY2(s.otherError.mid(message.size()).contains(reason), qPrintable(s.otherError));
        }
        // What can be told without the libraries still is, and in the same order.
        QCOMPARE(outcome(settle(cipher.encrypt(QString(), QStringLiteral("pw")))), QStringLiteral("!empty_text"));
        QCOMPARE(outcome(settle(cipher.decrypt(QStringLiteral("plain"), QStringLiteral("pw")))),
                 QStringLiteral("!not_encrypted"));
        // Costs are judged from the block alone, so the unsupported format is reported although
        // neither encryption nor key derivation could run.
        QCOMPARE(outcome(settle(cipher.decrypt(blockOf(withMember(_baseJson, "m", "4")), QStringLiteral("pw")))),
                 QStringLiteral("!unsupported_format"));
    }

    // Many first uses at once, from worker threads, open the libraries once and all work.
    void firstUseFromManyThreads()
    {
        const auto library = std::make_shared<SecureTextCryptoLibrary>(SecureTextCryptoLibrary::Files{});
        QList<QFuture<const SecureTextCryptoFunctions *>> loads;
        // Each worker holds its own shared pointer, so the library object stays alive until the
        // last of them has finished.
        for (int i = 0; i < 8; ++i)
            loads.append(QtConcurrent::run([library] { return library->functions(); }));
        for (auto &load : loads) {
            QVERIFY(load.result() != nullptr);
            // The same address from each worker shows that they all received one table of
            // functions. result() waits for its worker, so no further synchronisation is needed.
            QCOMPARE(load.result(), loads.first().result());
        }
        const Settled s = settle(SecureTextCipher(library).encrypt(QStringLiteral("abc"), QStringLiteral("pw")));
        QVERIFY2(s.value, qPrintable(outcome(s)));
        QCOMPARE(outcome(settle(SecureTextCipher().decrypt(*s.value, QStringLiteral("pw")))), QStringLiteral("abc"));
    }

    // The key derivation runs on a worker: the caller's timers keep firing meanwhile, and the
    // cipher object may go away before the result arrives.
    void eventLoopKeepsTurning()
    {
        QTimer ticker;
        ticker.setInterval(1);
        int ticks = 0;
        QSemaphore ticked;
        connect(&ticker, &QTimer::timeout, this, [&] {
            ++ticks;
            ticked.release();
        });
        ticker.start();

        std::atomic<QThread *> workerThread{nullptr};
        // The cipher calls this on its worker. Three ticks can arrive only while the calling
        // thread runs its event loop; had the work stayed on that thread, the wait would block the
        // timer and give up. Its 20 seconds are shorter than the 60 in settle, so the case then
        // fails with the cipher's error and not with a timeout.
        auto random = [&](unsigned char *buffer, std::size_t size) {
            workerThread = QThread::currentThread();
            // Only possible if the event loop keeps running while we wait here.
            if (!ticked.tryAcquire(3, 20000))
                return false;
            return systemRandom(buffer, size);
        };
        // Lets the task outlive the inner block. The cipher is destroyed at the end of that block,
        // before the result is awaited, so the operation must not depend on the cipher object.
        std::optional<QCoro::Task<QString>> task;
        {
            SecureTextCipher cipher(random, SecureTextCipher::Parameters{});
            task.emplace(cipher.encrypt(QStringLiteral("abc"), QStringLiteral("pw")));
        }
        const int ticksBefore = ticks;
        const Settled s = settle(std::move(*task));
        QVERIFY2(s.value, qPrintable(outcome(s)));
        // The draw recorded its thread. It must not be the one running this test.
        QVERIFY(workerThread != QThread::currentThread());
        QVERIFY(ticks >= ticksBefore + 3);
        QCOMPARE(outcome(settle(SecureTextCipher().decrypt(*s.value, QStringLiteral("pw")))), QStringLiteral("abc"));
    }
};

// Supplies a main with a QCoreApplication, which the event loops and timers above need, and no
// display.
QTEST_GUILESS_MAIN(SecureTextTests)
#include "secure_text_tests.moc"
