/*
 * Tells encrypted blocks from plain text by their prefix, which settles the default mode, and
 * checks the pass phrase fields before a run.
 */
#include "features/writing/secure_text.h"

namespace quillory {

QString secureTextModeName(SecureTextMode mode)
{
    return mode == SecureTextMode::encrypt ? QStringLiteral("SecureTextMode.encrypt")
                                           : QStringLiteral("SecureTextMode.decrypt");
}

bool isQuilloryCiphertext(const QString &text)
{
    return text.trimmed().startsWith(secureTextPrefix);
}

SecureTextMode detectSecureTextMode(const QString &text)
{
    return isQuilloryCiphertext(text) ? SecureTextMode::decrypt : SecureTextMode::encrypt;
}

std::optional<QString> passphraseProblem(const QString &confirmation, SecureTextMode mode, const QString &passphrase)
{
    if (passphrase.isEmpty())
        return QStringLiteral("Enter a passphrase.");
    // An empty pass phrase is reported first, so two empty fields ask for one instead of counting
    // as a match.
    if (mode == SecureTextMode::encrypt && confirmation != passphrase)
        return QStringLiteral("The passphrases do not match.");
    return std::nullopt;
}

} // namespace quillory
