#include "multipart_form.h"

#include "api_error.h"

#include <QByteArrayMatcher>

namespace quillory::backend {

namespace {

[[noreturn]] void malformed(const QString &detail)
{
    throw ApiError(400, QStringLiteral("invalid_multipart"),
                   QStringLiteral("The upload is not valid multipart/form-data: ") + detail);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The value of parameter `name` in a header value such as
// `form-data; name="file"; filename="a; b.txt"` (names in any case; the first word is the
// type, not a parameter). One pass over the header, no pattern to build.
QByteArray parameter(const QByteArray &header, QByteArrayView name)
{
    const qsizetype size = header.size();
    qsizetype pos = header.indexOf(';');
    while (pos >= 0 && pos < size) {
        ++pos; // past ';'
        while (pos < size && isBlank(header.at(pos)))
            ++pos;
        const qsizetype nameStart = pos;
        while (pos < size && header.at(pos) != '=' && header.at(pos) != ';')
            ++pos;
        const QByteArray key = header.sliced(nameStart, pos - nameStart).trimmed();
        QByteArray value;
        if (pos < size && header.at(pos) == '=') {
            ++pos;
            while (pos < size && isBlank(header.at(pos)))
                ++pos;
            if (pos < size && header.at(pos) == '"') {
                // A quoted string: \" stands for a quote; any other backslash is kept as it is
                // (browsers send Windows-style names unescaped).
                ++pos;
                while (pos < size && header.at(pos) != '"') {
                    if (header.at(pos) == '\\' && pos + 1 < size) {
                        if (header.at(pos + 1) != '"')
                            value.append('\\');
                        value.append(header.at(pos + 1));
                        pos += 2;
                        continue;
                    }
                    value.append(header.at(pos++));
                }
                pos = header.indexOf(';', pos);
            } else {
                const qsizetype end = header.indexOf(';', pos);
                value = header.sliced(pos, (end < 0 ? size : end) - pos).trimmed();
                pos = end;
            }
        }
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace

QList<MultipartPart> MultipartForm::parse(const QByteArray &contentType, const QByteArray &body)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        malformed(QStringLiteral("the Content-Type must be multipart/form-data."));
    const QByteArray boundary = parameter(contentType, "boundary");
    if (boundary.isEmpty() || boundary.size() > 200)
        malformed(QStringLiteral("the boundary is missing."));
    const QByteArray delimiter = "--" + boundary;
    // Every later delimiter starts a line; the matcher is built once for the whole body.
    const QByteArrayMatcher lineDelimiter("\r\n" + delimiter);

    QList<MultipartPart> parts;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        malformed(QStringLiteral("no part was found."));
    while (true) {
        pos += delimiter.size();
        const QByteArrayView rest = QByteArrayView(body).sliced(pos);
        if (rest.startsWith("--"))
            break; // closing delimiter
        if (!rest.startsWith("\r\n"))
            malformed(QStringLiteral("a delimiter is not followed by a line break."));
        if (parts.size() == kMaxParts)
            malformed(QStringLiteral("the form has more than %1 parts.").arg(kMaxParts));
        pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            malformed(QStringLiteral("a part has no header end."));
        if (headerEnd - pos > kMaxPartHeaderBytes)
            malformed(QStringLiteral("the headers of a part are longer than %1 bytes.").arg(kMaxPartHeaderBytes));
        // A delimiter is a whole line: "--boundary" followed by a line break or by "--". A
        // line that merely starts with it belongs to the data.
        const qsizetype dataStart = headerEnd + 4;
        qsizetype next = -1;
        for (qsizetype from = dataStart;; from = next + 2) {
            next = lineDelimiter.indexIn(body, from);
            if (next < 0)
                malformed(QStringLiteral("the closing delimiter is missing."));
            const QByteArrayView after = QByteArrayView(body).sliced(next + 2 + delimiter.size());
            if (after.startsWith("\r\n") || after.startsWith("--"))
                break;
        }

        MultipartPart part;
        for (const QByteArray &line : body.sliced(pos, headerEnd - pos).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray key = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                part.name = QString::fromUtf8(parameter(value, "name"));
                part.filename = QString::fromUtf8(parameter(value, "filename"));
            } else if (key == "content-type") {
                part.contentType = value;
            }
        }
        part.data = body.sliced(dataStart, next - dataStart);
        parts.append(std::move(part));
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
