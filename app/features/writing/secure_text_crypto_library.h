#pragma once

#include <QLibrary>
#include <QString>

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>

namespace quillory {

// What the text cipher calls in OpenSSL's libcrypto and in libargon2. The pointer types
// come from the libraries' own headers, so the compiler checks every call as before.
struct SecureTextCryptoFunctions {
    decltype(&EVP_CIPHER_CTX_new) cipherContextNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) cipherContextFree = nullptr;
    decltype(&EVP_CIPHER_CTX_ctrl) cipherContextCtrl = nullptr;
    decltype(&EVP_aes_256_gcm) aes256Gcm = nullptr;
    decltype(&EVP_EncryptInit_ex) encryptInit = nullptr;
    decltype(&EVP_EncryptUpdate) encryptUpdate = nullptr;
    decltype(&EVP_EncryptFinal_ex) encryptFinal = nullptr;
    decltype(&EVP_DecryptInit_ex) decryptInit = nullptr;
    decltype(&EVP_DecryptUpdate) decryptUpdate = nullptr;
    decltype(&EVP_DecryptFinal_ex) decryptFinal = nullptr;
    decltype(&RAND_bytes) randomBytes = nullptr;
    decltype(&OPENSSL_cleanse) cleanse = nullptr;
    decltype(&argon2id_hash_raw) argon2idHashRaw = nullptr;
    decltype(&argon2_error_message) argon2ErrorMessage = nullptr;
};

// libcrypto and libargon2, opened on first use instead of at start: few sessions ever
// encrypt, and both libraries would otherwise cost every process memory and start-up time.
class SecureTextCryptoLibrary {
public:
    // The library files, by their versioned names as the system's loader knows them.
    struct Files {
#if defined(Q_OS_WIN)
        QString crypto = QStringLiteral("libcrypto-3-x64.dll");
        QString argon2 = QStringLiteral("libargon2.dll");
#else
        QString crypto = QStringLiteral("libcrypto.so.3");
        QString argon2 = QStringLiteral("libargon2.so.1");
#endif
    };

    // The system's libraries, shared by every cipher. Nothing is opened before the first
    // call of functions().
    static std::shared_ptr<SecureTextCryptoLibrary> system();

    // Test seam: other files (a missing library, say). Never used by the product.
    explicit SecureTextCryptoLibrary(Files files);

    SecureTextCryptoLibrary(const SecureTextCryptoLibrary &) = delete;
    SecureTextCryptoLibrary &operator=(const SecureTextCryptoLibrary &) = delete;

    // Opens both libraries and resolves every function on the first call, from any thread;
    // later calls return the same result. Null when that failed: problem() then says which
    // library and why, in words for the user.
    const SecureTextCryptoFunctions *functions();
    QString problem();

private:
    void _load();

    const Files _files;
    std::once_flag _loaded;
    QLibrary _crypto;
    QLibrary _argon2;
    SecureTextCryptoFunctions _functions;
    bool _complete = false;
    QString _problem;
};

} // namespace quillory
