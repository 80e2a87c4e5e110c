/*
 * Supplies the document studio's fixed choices, reads the backend's draft answer into a
 * DocumentDraft and derives a file name from a title. The functions are independent of each other
 * and share no state.
 */
#include "features/document_studio/document_draft.h"

#include "core/api/json_fields.h"
#include "features/office_tools/local_files.h"

namespace quillory {

const QList<StudioDocumentType> &studioDocumentTypes()
{
    // Each entry is the id followed by the label shown to the user, so "sop" appears as "SOP".
    static const QList<StudioDocumentType> types{
        {QStringLiteral("letter"), QStringLiteral("Letter")},
        {QStringLiteral("memo"), QStringLiteral("Memo")},
        {QStringLiteral("report"), QStringLiteral("Report")},
        {QStringLiteral("proposal"), QStringLiteral("Proposal")},
        {QStringLiteral("agenda"), QStringLiteral("Agenda")},
        {QStringLiteral("minutes"), QStringLiteral("Meeting minutes")},
        {QStringLiteral("sop"), QStringLiteral("SOP")},
        {QStringLiteral("checklist"), QStringLiteral("Checklist")},
        {QStringLiteral("notice"), QStringLiteral("Administrative notice")},
    };
    return types;
}

const QList<ChoiceOption> &studioExportFormats()
{
    static const QList<ChoiceOption> formats{{QStringLiteral("docx"), QStringLiteral("Word (.docx)")},
                                             {QStringLiteral("pdf"), QStringLiteral("PDF")}};
    return formats;
}

DocumentDraft DocumentDraft::fromJson(const QJsonObject &json)
{
    // The answer is nested: title, questions and placeholders sit inside "content", while the
    // preview text and note sit beside it. If "content" is missing or not an object, an empty one
    // stands in and the outer fields are still read.
    const QJsonValue contentValue = json.value(QStringLiteral("content"));
    const QJsonObject content = contentValue.isObject() ? contentValue.toObject() : QJsonObject();
    DocumentDraft draft;
    draft.title = json::text(content.value(QStringLiteral("title")));
    draft.previewText = json::text(json.value(QStringLiteral("preview_text")));
    draft.note = json::text(json.value(QStringLiteral("note")));
    draft.questions = json::textList(content.value(QStringLiteral("questions")));
    draft.placeholders = json::textList(content.value(QStringLiteral("placeholders")));
    return draft;
}

QString studioFileName(const QString &title)
{
    // The second argument is the name used when the title leaves nothing usable.
    return local_files::safeFileName(title, QStringLiteral("document"));
}

} // namespace quillory
