/*
 * Pairs each failure code with its sentence for the user and keeps that sentence as UTF-8 bytes
 * too, so the pointer from what() stays valid while the exception lives.
 */
#include "features/writing/secure_text_exception.h"

#include <utility>

namespace quillory {

SecureTextException::SecureTextException(const QString &code) : SecureTextException(code, messageFor(code))
{
}

// _what reads the member _message because the parameter has been moved from by then; this relies
// on _message being declared before _what.
SecureTextException::SecureTextException(QString code, QString message)
    : _code(std::move(code)), _message(std::move(message)), _what(_message.toUtf8())
{
}

QString SecureTextException::messageFor(const QString &code)
{
    if (code == emptyText)
        return QStringLiteral("Select or type the text to encrypt.");
    if (code == emptyPassphrase)
        return QStringLiteral("Enter a passphrase.");
    if (code == notEncrypted)
        return QStringLiteral("This is not Quillory encrypted text. Switch to Encrypt, or select an encrypted block.");
    if (code == unsupportedFormat)
        return QStringLiteral("This encrypted text uses a format Quillory does not support.");
    if (code == corrupt)
        return QStringLiteral("This encrypted text is damaged and cannot be opened.");
    if (code == rejected)
        return QStringLiteral("The passphrase is incorrect, or the encrypted text was changed.");
    // An unknown code still makes a usable exception, with an empty what().
    return {};
}

} // namespace quillory
