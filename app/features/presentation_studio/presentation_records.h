#pragma once

// The presentation studio's records: the outline the backend drafts, the file it renders, the
// themes a deck can take, and the file name a deck is saved under.

#include "features/office_tools/mini_app_option.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace quillory {

// Answer of an outline draft. Tolerant: a missing member takes its default.
struct PresentationDraft {
    QString title;
    QString outlineText;
    qint64 slideCount = 0;
    QString note;

    static PresentationDraft fromJson(const QJsonObject &json);
    bool operator==(const PresentationDraft &) const = default;
};

// Answer of a render: the file's id and its number of slides (the title slide included).
struct PresentationFileInfo {
    QString id;
    qint64 slideCount = 0;

    static PresentationFileInfo fromJson(const QJsonObject &json);
    bool operator==(const PresentationFileInfo &) const = default;
};

// The themes, in the order offered.
const QList<ChoiceOption> &presentationThemes();
// A theme's label by id; "Ocean" for an unknown one.
QString presentationThemeLabel(const QString &id);

// The deck's file name without extension: the title trimmed, with only letters, digits, "_",
// "-" and white space kept, and each run of white space made one "-"; "presentation" when
// nothing is left.
QString presentationFileName(const QString &title);

} // namespace quillory
