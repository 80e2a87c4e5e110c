/*
 * Builds the two error types of the backend client from their parts.
 */
#include "core/api/api_exception.h"

namespace quillory {

ApiException::ApiException(QString message, std::optional<int> statusCode, std::optional<QString> code)
    : m_message(std::move(message)), m_statusCode(statusCode), m_code(std::move(code))
{
    // Needs the other members set first, as toString() reads them. Keeping the bytes here gives
    // what() a pointer that lives as long as the exception.
    m_what = toString().toUtf8();
}

QString ApiException::toString() const
{
    const QString status = m_statusCode ? QString::number(*m_statusCode) : QStringLiteral("null");
    const QString code = m_code ? *m_code : QStringLiteral("null");
    return QStringLiteral("ApiException(%1, %2): %3").arg(status, code, m_message);
}

TransportError::TransportError(const QString &description) : std::runtime_error(description.toStdString())
{
}

} // namespace quillory
