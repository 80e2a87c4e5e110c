#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quillory {

// An expected failure of encrypting or decrypting text: a short code and the message
// shown to the user.
class SecureTextException : public std::exception {
public:
    // The codes, in the words the product reports them.
    static inline const QString emptyText = QStringLiteral("empty_text");
    static inline const QString emptyPassphrase = QStringLiteral("empty_passphrase");
    static inline const QString notEncrypted = QStringLiteral("not_encrypted");
    static inline const QString unsupportedFormat = QStringLiteral("unsupported_format");
    static inline const QString corrupt = QStringLiteral("corrupt");
    static inline const QString rejected = QStringLiteral("rejected");

    // Builds the exception for one of the codes above with its user-facing message.
    explicit SecureTextException(const QString &code);
    SecureTextException(QString code, QString message);

    const QString &code() const noexcept { return _code; }
    const QString &message() const noexcept { return _message; }
    const char *what() const noexcept override { return _what.constData(); }

    // The user-facing message of a code; empty for an unknown code.
    static QString messageFor(const QString &code);

private:
    QString _code;
    QString _message;
    QByteArray _what;
};

} // namespace quillory
