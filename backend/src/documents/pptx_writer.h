#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillory::backend {

// One slide of an outline: "# Title" starts it, "- " lines (two blanks of indent per
// level) are its points, and "Notes:" or "> " lines are the speaker notes. A "Title: " line
// before the first slide names the deck (outlineTitle). Titles and points keep their inline
// marks (document_model.h).
struct SlideOutline {
    QString title;
    QList<QPair<int, QString>> points; // level, text
    QString notes;
};

QList<SlideOutline> parseOutline(const QString &outline);

// The deck's title from a "Title: " first line of the outline; empty without one.
QString outlineTitle(const QString &outline);

// The four looks of the presentation studio; an unknown id is "ocean".
QStringList presentationThemes();

// A PowerPoint file: a title slide, then one slide per outline section (title, points in the
// body area, the slide's number), in the colours and fonts of the theme, with speaker notes
// where the outline has them. The parts are those PowerPoint writes and checks.
QByteArray writePptx(const QString &title, const QList<SlideOutline> &slides, const QString &theme);

} // namespace quillory::backend
