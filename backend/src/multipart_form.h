#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quillory::backend {

// A multipart/form-data body (RFC 7578), as sent by the desktop's file imports.
struct MultipartPart {
    QString name;
    QString filename;
    QByteArray contentType;
    QByteArray data;
};

class MultipartForm {
public:
    // A form holds one file and a few fields; every part costs work, so more is refused.
    static constexpr qsizetype kMaxParts = 100;
    static constexpr qsizetype kMaxPartHeaderBytes = 16 * 1024;

    // Throws ApiError 400 when the body is not well-formed multipart/form-data or holds more
    // than kMaxParts parts. Linear in the size of the body.
    static QList<MultipartPart> parse(const QByteArray &contentType, const QByteArray &body);
    static std::optional<MultipartPart> find(const QList<MultipartPart> &parts, const QString &name);
};

} // namespace quillory::backend
