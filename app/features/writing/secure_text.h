#pragma once

#include <QString>

#include <optional>

namespace quillory {

enum class SecureTextMode { encrypt, decrypt };

// Text form of a mode, for example "SecureTextMode.decrypt".
QString secureTextModeName(SecureTextMode mode);

// Every encrypted block starts with this, exactly.
inline const QString secureTextPrefix = QStringLiteral("QUILLORY-ENC-V1:");

// True when the trimmed text begins with the encrypted-block prefix.
bool isQuilloryCiphertext(const QString &text);

// Decrypt for an encrypted block, encrypt for anything else.
SecureTextMode detectSecureTextMode(const QString &text);

// What is wrong with the pass phrase fields, or nothing. The confirmation only counts when
// encrypting, and is compared exactly.
std::optional<QString> passphraseProblem(const QString &confirmation, SecureTextMode mode, const QString &passphrase);

} // namespace quillory
