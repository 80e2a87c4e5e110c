/*
 * Opens libcrypto and libargon2 at run time and fills a table of function pointers for the text
 * cipher to call through. Both functions() and problem() reach _load() through one once-flag, so
 * either may be called first and both report the same attempt. _load() takes libcrypto first and
 * libargon2 second, stops at the first failure and leaves its message in _problem. The table is
 * handed out only once _complete says that every pointer was found.
 */
#include "features/writing/secure_text_crypto_library.h"

#include <utility>

namespace quillory {

namespace {

// Sets target to the library's function of that name; false, with the reason, when the
// library is missing or lacks the function.
template<typename Function> bool resolve(QLibrary &library, const char *name, Function &target, QString &reason)
{
    if (!library.isLoaded() && !library.load()) {
        reason = library.errorString();
        return false;
    }
    target = reinterpret_cast<Function>(library.resolve(name));
    if (!target)
        reason = QStringLiteral("it has no function %1").arg(QLatin1StringView(name));
    return target != nullptr;
}

QString missingLibrary(const QString &what, const QLibrary &library, const QString &reason)
{
    // One arg() call fills all three places in a single pass, so a percent sign and digit inside
    // the file name or the reason stay as they are.
    return QStringLiteral("Secure text needs %1 (%2), which could not be loaded: %3.")
        .arg(what, library.fileName(), reason);
}

} // namespace

std::shared_ptr<SecureTextCryptoLibrary> SecureTextCryptoLibrary::system()
{
    static const auto shared = std::make_shared<SecureTextCryptoLibrary>(Files{});
    return shared;
}

SecureTextCryptoLibrary::SecureTextCryptoLibrary(Files files) : _files(std::move(files))
{
}

const SecureTextCryptoFunctions *SecureTextCryptoLibrary::functions()
{
    // Concurrent first callers wait here until _load() has finished, so the reads of _complete and
    // _functions that follow need no lock.
    std::call_once(_loaded, [this] { _load(); });
    return _complete ? &_functions : nullptr;
}

QString SecureTextCryptoLibrary::problem()
{
    std::call_once(_loaded, [this] { _load(); });
    return _problem;
}

void SecureTextCryptoLibrary::_load()
{
    // The name is written once, beside the header's declaration that gives the type.
#define QUILLORY_RESOLVE(library, member, function)                                                                    \
    resolve<decltype(&function)>(library, #function, _functions.member, reason)

    // The libraries stay loaded for the life of the process: a QLibrary never unloads on
    // destruction, and nothing here calls unload().
    QString reason;
    _crypto.setFileName(_files.crypto);
    // The && chain stops at the first function that fails, so reason still holds that failure and
    // no later lookup overwrites it.
    const bool crypto = QUILLORY_RESOLVE(_crypto, cipherContextNew, EVP_CIPHER_CTX_new)
        && QUILLORY_RESOLVE(_crypto, cipherContextFree, EVP_CIPHER_CTX_free)
        && QUILLORY_RESOLVE(_crypto, cipherContextCtrl, EVP_CIPHER_CTX_ctrl)
        && QUILLORY_RESOLVE(_crypto, aes256Gcm, EVP_aes_256_gcm)
        && QUILLORY_RESOLVE(_crypto, encryptInit, EVP_EncryptInit_ex)
        && QUILLORY_RESOLVE(_crypto, encryptUpdate, EVP_EncryptUpdate)
        && QUILLORY_RESOLVE(_crypto, encryptFinal, EVP_EncryptFinal_ex)
        && QUILLORY_RESOLVE(_crypto, decryptInit, EVP_DecryptInit_ex)
        && QUILLORY_RESOLVE(_crypto, decryptUpdate, EVP_DecryptUpdate)
        && QUILLORY_RESOLVE(_crypto, decryptFinal, EVP_DecryptFinal_ex)
        && QUILLORY_RESOLVE(_crypto, randomBytes, RAND_bytes) && QUILLORY_RESOLVE(_crypto, cleanse, OPENSSL_cleanse);
    // Pointers found before the failure stay set in _functions, but _complete stays false, so
    // functions() gives null instead of a half-filled table.
    if (!crypto) {
        _problem = missingLibrary(QStringLiteral("OpenSSL"), _crypto, reason);
        return;
    }

    _argon2.setFileName(_files.argon2);
    const bool argon2 = QUILLORY_RESOLVE(_argon2, argon2idHashRaw, argon2id_hash_raw)
        && QUILLORY_RESOLVE(_argon2, argon2ErrorMessage, argon2_error_message);
    if (!argon2) {
        _problem = missingLibrary(QStringLiteral("libargon2"), _argon2, reason);
        return;
    }
#undef QUILLORY_RESOLVE

    _complete = true;
}

} // namespace quillory
