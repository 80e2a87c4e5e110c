#include "multipart_form.h"

#include "api_error.h"

#include <QRegularExpression>

namespace quillory::backend {

namespace {

[[noreturn]] void malformed(const QString &detail)
{
    throw ApiError(400, QStringLiteral("invalid_multipart"), QStringLiteral("The upload is not valid multipart/form-data: ") + detail);
}

QString parameter(const QByteArray &header, const char *name)
{
    const QRegularExpression quoted(QStringLiteral("(?:^|;)\\s*%1=\"((?:[^\"\\\\]|\\\\.)*)\"").arg(QLatin1String(name)),
                                    QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromUtf8(header);
    const QRegularExpressionMatch q = quoted.match(text);
    if (q.hasMatch())
        return q.captured(1).replace(QStringLiteral("\\\""), QStringLiteral("\""));
    const QRegularExpression bare(QStringLiteral("(?:^|;)\\s*%1=([^;\\s]+)").arg(QLatin1String(name)),
                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch b = bare.match(text);
    return b.hasMatch() ? b.captured(1) : QString();
}

} // namespace

QList<MultipartPart> MultipartForm::parse(const QByteArray &contentType, const QByteArray &body)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        malformed(QStringLiteral("the Content-Type must be multipart/form-data."));
    const QByteArray boundary = parameter(contentType, "boundary").toUtf8();
    if (boundary.isEmpty() || boundary.size() > 200)
        malformed(QStringLiteral("the boundary is missing."));
    const QByteArray delimiter = "--" + boundary;

    QList<MultipartPart> parts;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        malformed(QStringLiteral("no part was found."));
    while (true) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break; // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            malformed(QStringLiteral("a delimiter is not followed by a line break."));
        pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            malformed(QStringLiteral("a part has no header end."));
        // A delimiter is a whole line: "--boundary" followed by a line break or by "--". A
        // line that merely starts with it belongs to the data.
        qsizetype next = headerEnd + 4 - 2;
        while (true) {
            next = body.indexOf("\r\n" + delimiter, next + 2);
            if (next < 0)
                malformed(QStringLiteral("the closing delimiter is missing."));
            const QByteArray after = body.mid(next + 2 + delimiter.size(), 2);
            if (after == "\r\n" || after == "--")
                break;
        }

        MultipartPart part;
        for (const QByteArray &line : body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray key = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                part.name = parameter(value, "name");
                part.filename = parameter(value, "filename");
            } else if (key == "content-type") {
                part.contentType = value;
            }
        }
        part.data = body.mid(headerEnd + 4, next - (headerEnd + 4));
        parts.append(part);
        pos = next + 2;
    }
    return parts;
}

std::optional<MultipartPart> MultipartForm::find(const QList<MultipartPart> &parts, const QString &name)
{
    for (const MultipartPart &part : parts)
        if (part.name == name)
            return part;
    return std::nullopt;
}

} // namespace quillory::backend
