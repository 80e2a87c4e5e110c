#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillory::backend {

// One slide of an outline: "# Title" starts it, "- " lines (two blanks of indent per
// level) are its points, and "Notes:" or "> " lines are the speaker notes.
struct SlideOutline {
    QString title;
    QList<QPair<int, QString>> points; // level, text
    QString notes;
};

QList<SlideOutline> parseOutline(const QString &outline);

// The four looks of the presentation studio; an unknown id is "ocean".
QStringList presentationThemes();

// A PowerPoint file: a title slide, then one slide per outline section, in the colours and
// fonts of the theme, with speaker notes where the outline has them.
QByteArray writePptx(const QString &title, const QList<SlideOutline> &slides, const QString &theme);

} // namespace quillory::backend
