#include "document_export.h"

#include "csv_writer.h"
#include "docx_writer.h"
#include "pdf_writer.h"

#include <QRegularExpression>

namespace quillory::backend {

QString safeFileName(const QString &name, const QString &fallback)
{
    static const QRegularExpression unsafe(QStringLiteral("[^\\p{L}\\p{N} ._()-]+"));
    QString safe = QString(name).replace(unsafe, QStringLiteral(" ")).simplified().left(80).trimmed();
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    return safe.isEmpty() ? fallback : safe;
}

QString contentTypeFor(const QString &extension)
{
    if (extension == QLatin1String("docx"))
        return QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    if (extension == QLatin1String("pptx"))
        return QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation");
    if (extension == QLatin1String("xlsx"))
        return QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    if (extension == QLatin1String("pdf"))
        return QStringLiteral("application/pdf");
    if (extension == QLatin1String("csv"))
        return QStringLiteral("text/csv; charset=utf-8");
    if (extension == QLatin1String("txt"))
        return QStringLiteral("text/plain; charset=utf-8");
    return QStringLiteral("application/octet-stream");
}

RenderedFile renderDocument(const DocModel &model, const QString &format, const QString &baseName)
{
    RenderedFile file;
    if (format == QLatin1String("pdf")) {
        PdfInfo info;
        file.data = writePdf(model, &info);
        if (info.shortened)
            file.note = QStringLiteral("The PDF stops after %1 pages; the Word format holds the whole document.")
                            .arg(info.pages);
    }
    else if (format == QLatin1String("csv"))
        file.data = writeCsv(model.toRows());
    else
        file.data = writeDocx(model);
    const QString extension =
        format == QLatin1String("pdf") || format == QLatin1String("csv") ? format : QStringLiteral("docx");
    file.filename = safeFileName(baseName, QStringLiteral("document")) + QLatin1Char('.') + extension;
    file.contentType = contentTypeFor(extension);
    return file;
}

} // namespace quillory::backend
