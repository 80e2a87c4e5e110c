#pragma once

#include <QString>

#include <QCoroTask>

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>

namespace quillory {

class SecureTextCryptoLibrary;

// Encrypts text into a self-describing "QUILLORY-ENC-V1:" block and back, with Argon2id
// for the key and AES-256-GCM for the data. Key derivation is slow on purpose, so both
// operations run on a worker thread; the caller's event loop keeps turning while they run.
//
// Expected failures are SecureTextException; std::runtime_error means the platform itself
// failed (no random bytes, no memory for Argon2id), and its LibraryMissing form that
// OpenSSL or libargon2 could not be loaded.
class SecureTextCipher {
public:
    // The cipher's libraries could not be loaded; the message says which one and why, in
    // words for the user.
    class LibraryMissing : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Argon2id cost of new blocks.
    struct Parameters {
        int m = 19456; // memory in KiB
        int t = 2; // passes
        int p = 1; // lanes
    };

    // Fills the buffer with random bytes; false when the source failed. An empty source
    // stands for the system's secure random source.
    using RandomSource = std::function<bool(unsigned char *buffer, std::size_t size)>;

    static constexpr int saltSize = 16;
    static constexpr int nonceSize = 12;
    static constexpr int keySize = 32;
    static constexpr int tagSize = 16;

    // The product's cipher: the system's secure random source and the standard costs.
    SecureTextCipher();

    // Test seams: a chosen random source (for blocks with a known salt and nonce) and
    // costs, and other libraries (a missing one, say). Never used by the product.
    SecureTextCipher(RandomSource randomSource, Parameters parameters);
    explicit SecureTextCipher(std::shared_ptr<SecureTextCryptoLibrary> library);

    const Parameters &parameters() const noexcept { return _parameters; }

    // The encrypted block of a non-empty text. The text is used as given, not trimmed.
    QCoro::Task<QString> encrypt(QString text, QString passphrase) const;

    // The text inside a block; surrounding blank lines and white space inside the block
    // body (a mail program's wrapping and indenting) are ignored.
    QCoro::Task<QString> decrypt(QString block, QString passphrase) const;

private:
    SecureTextCipher(RandomSource randomSource, Parameters parameters,
                     std::shared_ptr<SecureTextCryptoLibrary> library);

    RandomSource _randomSource;
    Parameters _parameters;
    std::shared_ptr<SecureTextCryptoLibrary> _library; // opened on the first operation
};

} // namespace quillory
