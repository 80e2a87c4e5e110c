/*
 * Turns text into a self-describing encrypted block and back. Argon2id derives a key from the pass
 * phrase, AES-256-GCM encrypts and authenticates with it, and a JSON object carries the
 * parameters, salt, nonce and sealed data in Base64 behind the prefix. encrypt and decrypt move
 * their inputs into a job on a QtConcurrent worker, where encryptNow and decryptNow do the work
 * and report through an Outcome, which unwrap turns into the text or an exception. Decryption
 * checks the block's fields before it spends memory and time on the key.
 */
#include "features/writing/secure_text_cipher.h"

#include "features/writing/secure_text.h"
#include "features/writing/secure_text_crypto_library.h"
#include "features/writing/secure_text_exception.h"
#include "features/writing/white_space.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

namespace quillory {

namespace {

// Limits a block may ask of us on decryption; a hostile block cannot demand more than
// 256 MiB and four passes.
constexpr int minMemoryKiB = 8;
constexpr int maxMemoryKiB = 262144;
constexpr int maxPasses = 4;
constexpr int maxLanes = 4;

// Overwrites secret bytes when it goes out of scope, on every path.
class WipeOnExit {
public:
    // Pointer and size are taken once, so the guarded bytes must not be resized or reassigned
    // afterwards. Declare the guard after the bytes, so that it is destroyed while they still
    // exist.
    WipeOnExit(const SecureTextCryptoFunctions &crypto, void *data, std::size_t size)
        : _crypto(crypto), _data(data), _size(size)
    {
    }
    // The non-const data() detaches a shared array first, so the wipe hits this array's own bytes
    // and not storage that another copy still uses.
    WipeOnExit(const SecureTextCryptoFunctions &crypto, QByteArray &bytes)
        : WipeOnExit(crypto, bytes.data(), std::size_t(bytes.size()))
    {
    }
    ~WipeOnExit()
    {
        if (_data && _size)
            _crypto.cleanse(_data, _size);
    }
    // A copy would wipe the bytes at the end of its own, possibly shorter, life.
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;

private:
    const SecureTextCryptoFunctions &_crypto;
    void *_data;
    std::size_t _size;
};

using Key = std::array<unsigned char, SecureTextCipher::keySize>;

// What the worker thread hands back; exceptions are rebuilt on the caller's thread.
struct Outcome {
    QString value;
    QString failureCode; // a SecureTextException code
    QString platformFailure; // anything else
    bool libraryMissing = false; // platformFailure says which library and why
};

Outcome failure(const QString &code)
{
    return {{}, code, {}};
}
Outcome platformFailure(const QString &message)
{
    return {{}, {}, message};
}
Outcome unavailable(SecureTextCryptoLibrary &library)
{
    return {{}, {}, library.problem(), true};
}

// Argon2id of the pass phrase. The UTF-8 pass-phrase bytes are wiped before returning.
std::optional<QString> deriveKey(const SecureTextCryptoFunctions &crypto, const QString &passphrase,
                                 const QByteArray &salt, int m, int t, int p, Key &key)
{
    QByteArray secret = passphrase.toUtf8();
    WipeOnExit wipeSecret(crypto, secret);
    // Argon2 takes passes before memory, while this function and the block's JSON list memory
    // first. Swapping the two would derive another key without any error when both values are in
    // range.
    const int rc =
        crypto.argon2idHashRaw(uint32_t(t), uint32_t(m), uint32_t(p), secret.constData(), std::size_t(secret.size()),
                               salt.constData(), std::size_t(salt.size()), key.data(), key.size());
    if (rc != ARGON2_OK)
        return QStringLiteral("Key derivation failed: %1").arg(QString::fromUtf8(crypto.argon2ErrorMessage(rc)));
    return std::nullopt;
}

// Ties the context to the library's own free function, so every early return releases it. Creation
// can fail and leave ctx null; callers test that before use.
struct CipherContext {
    explicit CipherContext(const SecureTextCryptoFunctions &crypto)
        : ctx(crypto.cipherContextNew(), crypto.cipherContextFree)
    {
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(SecureTextCryptoFunctions::cipherContextFree)> ctx;
};

// AES-256-GCM without associated data; returns ciphertext followed by the tag.
std::optional<QByteArray> seal(const SecureTextCryptoFunctions &crypto, const Key &key, const QByteArray &nonce,
                               const QByteArray &plain)
{
    CipherContext c(crypto);
    // OpenSSL takes lengths as int. The limit leaves room for the tag as well, so neither the cast
    // of the plain size nor the output size can overflow.
    if (!c.ctx || plain.size() > INT_MAX - SecureTextCipher::tagSize)
        return std::nullopt;
    QByteArray out(plain.size() + SecureTextCipher::tagSize, Qt::Uninitialized);
    auto *outData = reinterpret_cast<unsigned char *>(out.data());
    int written = 0, finalWritten = 0;
    // The order is fixed by GCM: choose the cipher, set the nonce length, and only then give key
    // and nonce. The tag exists only after the final step and is written directly behind the
    // ciphertext, where open() expects it. The short-circuit chain stops at the first call that
    // does not return 1.
    if (crypto.encryptInit(c.ctx.get(), crypto.aes256Gcm(), nullptr, nullptr, nullptr) != 1
        || crypto.cipherContextCtrl(c.ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1
        || crypto.encryptInit(c.ctx.get(), nullptr, nullptr, key.data(),
                              reinterpret_cast<const unsigned char *>(nonce.constData()))
            != 1
        || crypto.encryptUpdate(c.ctx.get(), outData, &written,
                                reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()))
            != 1
        || crypto.encryptFinal(c.ctx.get(), outData + written, &finalWritten) != 1
        || crypto.cipherContextCtrl(c.ctx.get(), EVP_CTRL_GCM_GET_TAG, SecureTextCipher::tagSize,
                                    outData + written + finalWritten)
            != 1) {
        return std::nullopt;
    }
    return out;
}

// Keeps a tag that does not match, which a wrong pass phrase or an altered block causes, apart
// from a library call that failed.
enum class OpenResult { opened, rejected, platformFailed };

// Splits ciphertext and tag, decrypts and verifies. The plaintext is only set when the
// tag verified.
OpenResult open(const SecureTextCryptoFunctions &crypto, const Key &key, const QByteArray &nonce,
                const QByteArray &data, QByteArray &plain)
{
    CipherContext c(crypto);
    if (!c.ctx)
        return OpenResult::platformFailed;
    // The caller must pass more than tagSize bytes, as decryptNow() checks; otherwise this size
    // would be zero or negative.
    const qsizetype cipherSize = data.size() - SecureTextCipher::tagSize;
    QByteArray tag = data.right(SecureTextCipher::tagSize);
    QByteArray buffer(cipherSize, Qt::Uninitialized);
    // Decryption writes plaintext here before the tag has been verified, so the buffer is wiped on
    // every return, a rejection included.
    WipeOnExit wipeBuffer(crypto, buffer);
    auto *bufferData = reinterpret_cast<unsigned char *>(buffer.data());
    int written = 0, finalWritten = 0;
    if (crypto.decryptInit(c.ctx.get(), crypto.aes256Gcm(), nullptr, nullptr, nullptr) != 1
        || crypto.cipherContextCtrl(c.ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1
        || crypto.decryptInit(c.ctx.get(), nullptr, nullptr, key.data(),
                              reinterpret_cast<const unsigned char *>(nonce.constData()))
            != 1
        || crypto.decryptUpdate(c.ctx.get(), bufferData, &written,
                                reinterpret_cast<const unsigned char *>(data.constData()), int(cipherSize))
            != 1
        || crypto.cipherContextCtrl(c.ctx.get(), EVP_CTRL_GCM_SET_TAG, SecureTextCipher::tagSize, tag.data()) != 1) {
        return OpenResult::platformFailed;
    }
    // The final step compares the tag, which therefore had to be set before it. Until it returns
    // 1, nothing in the buffer may be handed out.
    if (crypto.decryptFinal(c.ctx.get(), bufferData + written, &finalWritten) != 1)
        return OpenResult::rejected;
    // Makes a deep copy, because wipeBuffer clears the original on return. Wiping the copy is up
    // to the caller.
    plain = QByteArray(buffer.constData(), written + finalWritten);
    return OpenResult::opened;
}

// Returns the six-bit value of a Base64 character, or -1 for others. "=" also gives -1, so padding
// in a wrong place makes the decoding fail.
int base64Digit(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+' || c == u'-')
        return 62;
    if (c == u'/' || c == u'_')
        return 63;
    return -1;
}

// Base64 in either alphabet (standard or URL-safe, even mixed) with correct "=" padding.
std::optional<QByteArray> decodeBase64(QStringView text)
{
    const qsizetype size = text.size();
    if (size % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // The size is a multiple of four here, so a non-empty text has at least four characters and
    // the look at the second last one stays in range.
    if (size > 0 && text[size - 1] == u'=')
        padding = (text[size - 2] == u'=') ? 2 : 1;
    QByteArray out;
    out.reserve(size / 4 * 3);
    for (qsizetype i = 0; i < size; i += 4) {
        const bool last = i + 4 == size;
        quint32 group = 0;
        for (qsizetype k = 0; k < 4; ++k) {
            const char16_t c = text[i + k].unicode();
            int digit;
            if (last && k >= 4 - padding)
                digit = 0; // the padding itself, checked above
            else if ((digit = base64Digit(c)) < 0)
                return std::nullopt;
            group = (group << 6) | quint32(digit);
        }
        // A group always yields its first byte. Two padding characters drop the other two bytes,
        // and one drops only the last.
        out.append(char((group >> 16) & 0xFF));
        if (!last || padding < 2)
            out.append(char((group >> 8) & 0xFF));
        if (!last || padding < 1)
            out.append(char(group & 0xFF));
    }
    return out;
}

// Strict UTF-8: invalid sequences, surrogates and overlong forms fail; a leading byte-order
// mark is kept as part of the text.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A JSON number truncated toward zero; anything else counts as -1, which is out of every
// accepted range.
int readInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return -1;
    const double truncated = std::trunc(value.toDouble());
    if (!std::isfinite(truncated) || truncated < double(INT_MIN) || truncated > double(INT_MAX))
        return -1;
    return int(truncated);
}

// A standard Base64 member; missing, not a string, empty or undecodable all give nothing.
std::optional<QByteArray> readBytes(const QJsonObject &payload, QLatin1StringView name)
{
    const QJsonValue value = payload.value(name);
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    return decodeBase64(text);
}

// The JSON object inside a block, or the code of what is wrong with the block.
std::variant<QJsonObject, QString> readPayload(const QString &block)
{
    const QString trimmed = block.trimmed();
    // Separates another format version from ordinary text: "QUILLORY-ENC-V2:" followed by data is
    // an unsupported format, while "hello" is not encrypted at all.
    if (trimmed.startsWith(QLatin1StringView("QUILLORY-ENC-V")) && !trimmed.startsWith(secureTextPrefix))
        return SecureTextException::unsupportedFormat;
    if (!trimmed.startsWith(secureTextPrefix))
        return SecureTextException::notEncrypted;

    QString body;
    body.reserve(trimmed.size() - secureTextPrefix.size());
    // White space inside the block is dropped, so a block that was wrapped over several lines in a
    // mail or document still decodes.
    for (qsizetype i = secureTextPrefix.size(); i < trimmed.size(); ++i) {
        if (!isWhiteSpace(trimmed[i].unicode()))
            body.append(trimmed[i]);
    }
    const std::optional<QByteArray> json = decodeBase64(body);
    // The decoded text is thrown away; this only makes sure that the bytes are strict UTF-8 before
    // the JSON parser sees them.
    if (!json || !decodeUtf8(*json))
        return SecureTextException::corrupt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return SecureTextException::corrupt;
    return document.object();
}

// Fills the bytes from the chosen source, or from the system's when none was chosen.
bool drawRandom(const SecureTextCryptoFunctions &crypto, const SecureTextCipher::RandomSource &random,
                QByteArray &bytes)
{
    auto *buffer = reinterpret_cast<unsigned char *>(bytes.data());
    const auto size = std::size_t(bytes.size());
    if (random)
        return random(buffer, size);
    // OpenSSL's generator takes an int length and reports success as exactly 1, so any other
    // result counts as a failure.
    return size <= std::size_t(INT_MAX) && crypto.randomBytes(buffer, int(size)) == 1;
}

Outcome encryptNow(SecureTextCryptoLibrary &library, const QString &text, const QString &passphrase,
                   const SecureTextCipher::Parameters &parameters, const SecureTextCipher::RandomSource &random)
{
    const SecureTextCryptoFunctions *crypto = library.functions();
    if (!crypto)
        return unavailable(library);

    QByteArray salt(SecureTextCipher::saltSize, Qt::Uninitialized);
    QByteArray nonce(SecureTextCipher::nonceSize, Qt::Uninitialized);
    // Both values are drawn anew for each block, so the key differs even for a repeated pass
    // phrase, and GCM does not meet the same key and nonce twice. A chosen source is called on the
    // worker thread, first for the salt and then for the nonce.
    if (!drawRandom(*crypto, random, salt) || !drawRandom(*crypto, random, nonce))
        return platformFailure(QStringLiteral("The secure random source failed."));

    Key key{};
    // Set up before the derivation, so the key bytes are also wiped when that or a later step
    // fails.
    WipeOnExit wipeKey(*crypto, key.data(), key.size());
    if (auto problem = deriveKey(*crypto, passphrase, salt, parameters.m, parameters.t, parameters.p, key))
        return platformFailure(*problem);

    QByteArray plain = text.toUtf8();
    WipeOnExit wipePlain(*crypto, plain);
    const std::optional<QByteArray> sealed = seal(*crypto, key, nonce, plain);
    if (!sealed)
        return platformFailure(QStringLiteral("AES-256-GCM encryption failed."));

    // Written by hand: the members keep this order and the JSON stays compact.
    QByteArray json;
    // The parameters travel with the block, so decryption repeats the derivation with these values
    // even if the defaults change later. Numbers and Base64 need no JSON escaping.
    json += "{\"v\":1,\"kdf\":\"argon2id\",\"m\":" + QByteArray::number(parameters.m)
        + ",\"t\":" + QByteArray::number(parameters.t) + ",\"p\":" + QByteArray::number(parameters.p) + ",\"salt\":\""
        + salt.toBase64() + "\",\"nonce\":\"" + nonce.toBase64() + "\",\"data\":\"" + sealed->toBase64() + "\"}";
    // The outer layer uses the URL-safe alphabet and the inner fields the standard one;
    // decodeBase64() reads both. The "=" padding has to stay, since that decoder refuses a length
    // that is not a multiple of four.
    return {secureTextPrefix + QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding)), {}, {}};
}

Outcome decryptNow(SecureTextCryptoLibrary &library, const QString &block, const QString &passphrase)
{
    // Tested before the block is read, so an empty pass phrase is reported even when the block is
    // damaged too.
    if (passphrase.isEmpty())
        return failure(SecureTextException::emptyPassphrase);

    auto read = readPayload(block);
    if (auto *code = std::get_if<QString>(&read))
        return failure(*code);
    const QJsonObject payload = std::get<QJsonObject>(std::move(read));

    // A missing or non-numeric member becomes -1 here and fails the range check below.
    const int m = readInteger(payload.value(QLatin1StringView("m")));
    const int t = readInteger(payload.value(QLatin1StringView("t")));
    const int p = readInteger(payload.value(QLatin1StringView("p")));

    const QJsonValue version = payload.value(QLatin1StringView("v"));
    const QJsonValue kdf = payload.value(QLatin1StringView("kdf"));
    // The version is compared as it stands, not truncated, so 1.5 is refused instead of passing
    // for 1.
    if (!version.isDouble() || version.toDouble() != 1.0 || kdf != QJsonValue(QStringLiteral("argon2id")))
        return failure(SecureTextException::unsupportedFormat);

    // Argon2id also needs at least 8 KiB per lane (RFC 9106), so m = 8 with p = 4 is as
    // unusable as m = 4.
    if (m < minMemoryKiB || m > maxMemoryKiB || t < 1 || t > maxPasses || p < 1 || p > maxLanes || m < 8 * p)
        return failure(SecureTextException::unsupportedFormat);

    const auto salt = readBytes(payload, QLatin1StringView("salt"));
    const auto nonce = readBytes(payload, QLatin1StringView("nonce"));
    const auto data = readBytes(payload, QLatin1StringView("data"));
    // A longer salt is accepted, but the nonce must have the exact size. The data must exceed the
    // tag by at least one byte, which fits encrypt(), as it refuses an empty text.
    if (!salt || !nonce || !data || salt->size() < SecureTextCipher::saltSize
        || nonce->size() != SecureTextCipher::nonceSize || data->size() <= SecureTextCipher::tagSize)
        return failure(SecureTextException::corrupt);

    // Only now are the libraries needed: a block that is not even readable says so first.
    const SecureTextCryptoFunctions *crypto = library.functions();
    if (!crypto)
        return unavailable(library);

    Key key{};
    WipeOnExit wipeKey(*crypto, key.data(), key.size());
    if (auto problem = deriveKey(*crypto, passphrase, *salt, m, t, p, key))
        return platformFailure(*problem);

    QByteArray plain;
    switch (open(*crypto, key, *nonce, *data, plain)) {
    case OpenResult::rejected:
        return failure(SecureTextException::rejected);
    case OpenResult::platformFailed:
        return platformFailure(QStringLiteral("AES-256-GCM decryption failed."));
    case OpenResult::opened:
        break;
    }
    std::optional<QString> text = decodeUtf8(plain);
    // Wiped before the result is examined, so the decrypted bytes are cleared whether or not they
    // were valid UTF-8.
    crypto->cleanse(plain.data(), std::size_t(plain.size()));
    if (!text)
        return failure(SecureTextException::corrupt);
    return {*text, {}, {}};
}

// The missing library is tested before the message, so it keeps its own exception type even if the
// library gave no reason.
QString unwrap(Outcome outcome)
{
    if (!outcome.failureCode.isEmpty())
        throw SecureTextException(outcome.failureCode);
    if (outcome.libraryMissing)
        throw SecureTextCipher::LibraryMissing(outcome.platformFailure.toStdString());
    if (!outcome.platformFailure.isEmpty())
        throw std::runtime_error(outcome.platformFailure.toStdString());
    return std::move(outcome.value);
}

} // namespace

SecureTextCipher::SecureTextCipher() : SecureTextCipher(SecureTextCryptoLibrary::system())
{
}

SecureTextCipher::SecureTextCipher(RandomSource randomSource, Parameters parameters)
    : SecureTextCipher(std::move(randomSource), parameters, SecureTextCryptoLibrary::system())
{
}

// The empty random source makes drawRandom() use the system's generator.
SecureTextCipher::SecureTextCipher(std::shared_ptr<SecureTextCryptoLibrary> library)
    : SecureTextCipher({}, Parameters{}, std::move(library))
{
}

SecureTextCipher::SecureTextCipher(RandomSource randomSource, Parameters parameters,
                                   std::shared_ptr<SecureTextCryptoLibrary> library)
    : _randomSource(std::move(randomSource)), _parameters(parameters), _library(std::move(library))
{
}

QCoro::Task<QString> SecureTextCipher::encrypt(QString text, QString passphrase) const
{
    // Thrown inside the coroutine, so the caller meets these exceptions when it awaits the task,
    // and no worker is started.
    if (text.isEmpty())
        throw SecureTextException(SecureTextException::emptyText);
    if (passphrase.isEmpty())
        throw SecureTextException(SecureTextException::emptyPassphrase);

    // Copied before the first wait: the cipher may be gone when the worker finishes.
    auto job = [library = _library, text = std::move(text), passphrase = std::move(passphrase),
                parameters = _parameters,
                random = _randomSource] { return encryptNow(*library, text, passphrase, parameters, random); };
    co_return unwrap(co_await QtConcurrent::run(std::move(job)));
}

QCoro::Task<QString> SecureTextCipher::decrypt(QString block, QString passphrase) const
{
    // The job owns its inputs and shares the library, so it needs nothing from this object once
    // started. Empty or malformed input is left to decryptNow(), whose Outcome carries the
    // matching code.
    auto job = [library = _library, block = std::move(block), passphrase = std::move(passphrase)] {
        return decryptNow(*library, block, passphrase);
    };
    co_return unwrap(co_await QtConcurrent::run(std::move(job)));
}

} // namespace quillory
