/*
 * Turns response bytes into text, text into JSON values, and identifiers into URL path segments. A
 * body is first decoded by its content type; the two error readers then parse the decoded text and
 * look inside its "error" object. Bodies of an unexpected shape lead to a fallback text or to no
 * value, so an error page that is not JSON can still be reported.
 */
#include "core/api/http_text.h"

#include "core/api/api_exception.h"
#include "core/api/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrl>

namespace quillory::http {

namespace {

struct ContentType {
    QByteArray mimeType;
    std::optional<QByteArray> charset;
};

// Type, parameter name and charset are lowercased for comparison: Text/HTML; Charset="UTF-8" gives
// text/html and utf-8. If charset is repeated, the last one wins.
ContentType parseContentType(const QByteArray &header)
{
    ContentType out;
    const QList<QByteArray> parts = header.split(';');
    out.mimeType = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        out.charset = value.toLower();
    }
    return out;
}

} // namespace

QString decodeBody(const QByteArray &body, const QByteArray &contentTypeHeader)
{
    const ContentType type = parseContentType(contentTypeHeader);
    if (type.charset) {
        const QByteArray &name = *type.charset;
        if (name == "us-ascii" || name == "ascii")
            return QString::fromLatin1(body);
        if (auto encoding = QStringConverter::encodingForName(name.constData())) {
            QStringDecoder decoder(*encoding);
            return decoder.decode(body);
        }
        // Latin-1 maps every byte to a character, so decoding with an unknown charset cannot fail.
        return QString::fromLatin1(body);
    }
    if (type.mimeType == "application/json")
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

std::optional<QJsonValue> parseJson(const QString &text)
{
    // QJsonDocument reads only objects and lists at the top: read the text as the one
    // element of a list. Anything that is not exactly one value fails to parse or shows up
    // as a list of another length.
    const QByteArray wrapped = "[" + text.toUtf8() + "]";
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    // The text 1,2 becomes [1,2] with two elements and an empty text becomes [] with none, so both
    // are refused here.
    if (array.size() != 1)
        return std::nullopt;
    return array.first();
}

QString errorMessage(const QString &body, int statusCode)
{
    const QString fallback = QStringLiteral("Backend request failed (%1).").arg(statusCode);
    const auto decoded = parseJson(body);
    if (!decoded || !decoded->isObject())
        return fallback;
    const QJsonValue error = decoded->toObject().value(QStringLiteral("error"));
    if (!error.isObject())
        return fallback;
    // A message that is not text is converted, so 12 reads as "12"; a missing or null one gives
    // the fallback. The code, in contrast, is taken only when it is text.
    return json::text(error.toObject().value(QStringLiteral("message")), fallback);
}

std::optional<QString> errorCode(const QString &body)
{
    const auto decoded = parseJson(body);
    if (!decoded || !decoded->isObject())
        return std::nullopt;
    const QJsonValue error = decoded->toObject().value(QStringLiteral("error"));
    if (!error.isObject())
        return std::nullopt;
    const QJsonValue code = error.toObject().value(QStringLiteral("code"));
    if (!code.isString())
        return std::nullopt;
    return code.toString();
}

QString pathSegment(const QString &segment)
{
    // Percent-encoding leaves dots as they are, so dot segments have to be refused before it.
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
        throw ApiException(QStringLiteral("Invalid identifier \"%1\" for a backend request.").arg(segment));
    // For example, "a/b" becomes "a%2Fb" and stays one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

} // namespace quillory::http
