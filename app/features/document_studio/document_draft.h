#pragma once

// The document studio's records: the document types it writes, the draft the backend returns
// for a brief, and the name a rendered document is saved under.

#include "features/office_tools/mini_app_option.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillory {

// A document type the studio writes: its id and label.
using StudioDocumentType = ChoiceOption;

// Letter, memo, report, … in the order the drop-down shows them.
const QList<StudioDocumentType> &studioDocumentTypes();
// Word (.docx) and PDF.
const QList<ChoiceOption> &studioExportFormats();

// Answer of the draft request: the title and preview to edit, a note and open questions.
struct DocumentDraft {
    QString title;
    QString previewText;
    QString note;
    QStringList questions;
    QStringList placeholders;

    static DocumentDraft fromJson(const QJsonObject &json);
    bool operator==(const DocumentDraft &) const = default;
};

// The file name a title is saved under, without extension: the title trimmed with
// < > : " / \ | ? * replaced by "-" (spaces kept); "document" when nothing is left.
QString studioFileName(const QString &title);

} // namespace quillory
