#pragma once

// Records of the office tools' backend answers: the stored upload of an import, the result
// of an analysis request and the file produced by a render or export.

#include <QJsonObject>
#include <QString>

namespace quillory {

// Answer of an import: the stored copy's id and name. Tolerant: a missing or odd member
// takes its default.
struct StoredUpload {
    QString id;
    QString filename = QStringLiteral("upload");

    static StoredUpload fromJson(const QJsonObject &json);
    bool operator==(const StoredUpload &) const = default;
};

// Answer of every analysis request. Strict: a member of another JSON type than documented
// fails the request with json::JsonTypeError (it is not a backend error).
struct AnalysisResult {
    QString previewText;
    // A produced file that can be downloaded: "id", else "file_id".
    QString fileId;
    QString filename;

    static AnalysisResult fromJson(const QJsonObject &json);
    bool operator==(const AnalysisResult &) const = default;
};

// Answer of a document render or an export: the produced file's id and name.
struct DocumentFileInfo {
    QString id;
    QString filename = QStringLiteral("document.docx");

    static DocumentFileInfo fromJson(const QJsonObject &json);
    bool operator==(const DocumentFileInfo &) const = default;
};

} // namespace quillory
