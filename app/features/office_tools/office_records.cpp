/*
 * Builds the records from the backend's JSON objects, one member at a time. Where a record
 * declares an initial filename, that value is passed along as the default, so the header stays the
 * one place that defines it.
 */
#include "features/office_tools/office_records.h"

#include "core/api/json_fields.h"

namespace quillory {

using namespace json;

StoredUpload StoredUpload::fromJson(const QJsonObject &json)
{
    StoredUpload upload;
    upload.id = text(json.value(QStringLiteral("id")));
    upload.filename = text(json.value(QStringLiteral("filename")), upload.filename);
    return upload;
}

AnalysisResult AnalysisResult::fromJson(const QJsonObject &json)
{
    // The value is dropped: the call is here for its type check, which makes a mistyped member
    // fail the request.
    optionalBool(json, QStringLiteral("source_preserved"));
    AnalysisResult result;
    result.previewText = stringOr(json, QStringLiteral("preview_text"), QString());
    // With both members present "id" wins, and "file_id" is then neither read nor checked.
    if (auto id = optionalString(json, QStringLiteral("id")))
        result.fileId = *id;
    else
        result.fileId = stringOr(json, QStringLiteral("file_id"), QString());
    result.filename = stringOr(json, QStringLiteral("filename"), QString());
    return result;
}

DocumentFileInfo DocumentFileInfo::fromJson(const QJsonObject &json)
{
    DocumentFileInfo info;
    info.id = text(json.value(QStringLiteral("id")));
    info.filename = text(json.value(QStringLiteral("filename")), info.filename);
    return info;
}

} // namespace quillory
