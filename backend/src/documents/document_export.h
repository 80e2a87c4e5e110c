#pragma once

#include "document_model.h"

#include <QByteArray>
#include <QString>

namespace quillory::backend {

// A file produced for download.
struct RenderedFile {
    QByteArray data;
    QString filename;
    QString contentType;
    QString note; // what the reader of the file should know (a PDF cut at its page ceiling)
};

// The columns of an action register, for a register written without its header line.
inline QStringList actionRegisterHeader()
{
    return {QStringLiteral("Action"), QStringLiteral("Owner"), QStringLiteral("Due")};
}

// The document as "docx", "pdf" or "csv" (the rows of DocModel::toRows), named after
// `baseName` made safe for any file system.
RenderedFile renderDocument(const DocModel &model, const QString &format, const QString &baseName);

// A file name part that every system accepts: letters, digits, blanks, "-", "_", "." and
// parentheses, at most 80 characters; `fallback` when nothing is left.
QString safeFileName(const QString &name, const QString &fallback);

QString contentTypeFor(const QString &extension);

} // namespace quillory::backend
