#pragma once

#include "document_export.h"
#include "service_context.h"
#include "upload_store.h"

#include <QFileInfo>
#include <QJsonObject>

namespace quillory::backend {

// Keeps a produced file for its owner's download and answers with the record the
// clients read ("id", "filename", "size", "format").
inline QJsonObject storeOutput(ServiceContext &context, const QString &owner, const QString &kind,
                               const RenderedFile &file)
{
    const QJsonObject stored = context.uploads->store(owner, kind, file.filename, file.contentType, file.data);
    QJsonObject reply{{QStringLiteral("id"), stored.value(QStringLiteral("id"))},
                      {QStringLiteral("filename"), stored.value(QStringLiteral("filename"))},
                      {QStringLiteral("size"), stored.value(QStringLiteral("size"))},
                      {QStringLiteral("format"), QFileInfo(file.filename).suffix()}};
    if (!file.note.isEmpty())
        reply.insert(QStringLiteral("note"), file.note);
    return reply;
}

} // namespace quillory::backend
