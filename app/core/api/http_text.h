#pragma once

// How the backend client turns response bytes into text and JSON, and reads the error body.

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quillory::http {

// Decodes a body by the charset of its Content-Type. "application/json" without a charset is
// UTF-8; any other type without one (or an unknown charset) is Latin-1.
QString decodeBody(const QByteArray &body, const QByteArray &contentType);

// Parses JSON text of any kind (object, list or scalar); nullopt when it is not valid JSON.
std::optional<QJsonValue> parseJson(const QString &text);

// The error body's message, or "Backend request failed (<status>)." when it has none.
QString errorMessage(const QString &body, int statusCode);
// The error body's code when it is text.
std::optional<QString> errorCode(const QString &body);

// One path segment, percent-encoded so that data cannot change the path's shape ("/", "?",
// "#", "%" and the like are escaped). An empty segment or a dot segment ("." or "..") would
// still name another resource once the path is normalised: those throw ApiException.
QString pathSegment(const QString &segment);

} // namespace quillory::http
