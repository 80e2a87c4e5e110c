#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace quillory::backend {

// The one failure type of request handling. Whatever throws it ends the request with
// {"error": {"code", "message"}} and the given HTTP status.
class ApiError : public std::exception {
public:
    ApiError(int status, QString code, QString message)
        : m_status(status), m_code(std::move(code)), m_message(std::move(message)), m_what(m_message.toStdString())
    {
    }

    int status() const { return m_status; }
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

    static ApiError notFound(const QString &what)
    {
        return ApiError(404, QStringLiteral("not_found"), what + QStringLiteral(" was not found."));
    }
    static ApiError invalidField(const QString &message)
    {
        return ApiError(422, QStringLiteral("invalid_field"), message);
    }
    // A request without an access token (empty authorization), or with one that is unknown
    // or revoked, where the backend requires tokens.
    static ApiError unauthorized(const QByteArray &authorization)
    {
        if (authorization.trimmed().isEmpty())
            return ApiError(401, QStringLiteral("token_required"),
                            QStringLiteral("This backend needs an access token: send \"Authorization: Bearer "
                                           "<token>\". Its administrator makes one with \"quillory-backend users add "
                                           "NAME\"."));
        return ApiError(401, QStringLiteral("invalid_token"),
                        QStringLiteral("The access token is not valid or has been revoked."));
    }
    static ApiError storage(const QString &detail)
    {
        return ApiError(500, QStringLiteral("storage_error"),
                        QStringLiteral("The backend could not read or write its database: ") + detail);
    }
    // What cannot be written yet (for example "Word or PDF") and what to copy instead.
    static ApiError renderingNotAvailable(const QString &formats, const QString &copyInstead = QStringLiteral("text"))
    {
        return ApiError(
            501, QStringLiteral("rendering_not_available"),
            QStringLiteral("This backend cannot write %1 files yet. Copy the %2 instead.").arg(formats, copyInstead));
    }
    static ApiError readingNotAvailable(const QString &what)
    {
        return ApiError(
            501, QStringLiteral("reading_not_available"),
            QStringLiteral("This backend cannot read %1 yet. Paste the text into a text tool instead.").arg(what));
    }

private:
    int m_status;
    QString m_code;
    QString m_message;
    std::string m_what;
};

} // namespace quillory::backend
