#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace quillory {

// The one error of the backend client: a user-facing message, the HTTP status of a completed
// response that was not 2xx, and the backend's machine code when its error body had one.
class ApiException : public std::exception {
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt,
                          std::optional<QString> code = std::nullopt);

    const QString &message() const { return m_message; }
    const std::optional<int> &statusCode() const { return m_statusCode; }
    const std::optional<QString> &code() const { return m_code; }

    // "ApiException(<status>, <code>): <message>", an absent part written as "null".
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    std::optional<int> m_statusCode;
    std::optional<QString> m_code;
    QByteArray m_what;
};

// A transport failure that the caller sees as itself rather than as an ApiException (the
// multipart upload reports these unconverted).
class TransportError : public std::runtime_error {
public:
    explicit TransportError(const QString &description);
};

} // namespace quillory
