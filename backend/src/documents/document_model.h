#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillory::backend {

// A stretch of text with one look: what "**bold**", "*italic*" (or "_italic_") and
// "[text](url)" mark up inside a line. Only http, https and mailto addresses become links.
struct TextRun {
    QString text;
    bool bold = false;
    bool italic = false;
    QString link;
};

// The runs of one line of marked-up text; "\*" and the like are the characters themselves.
QList<TextRun> inlineRuns(const QString &markup);
// The text a reader sees, marks removed; a link whose text differs from its address keeps
// the address in parentheses ("guide (https://…)").
QString plainText(const QString &markup);
// Text that is shown as it stands, whatever marks it holds (names, numbers, transcripts).
QString escapeInline(const QString &text);

// One block of a document we write. Texts and table cells are marked-up lines
// (`inlineRuns`); text that must show as it stands goes through `escapeInline`.
struct DocBlock {
    enum class Kind { heading, paragraph, bullet, numbered, table, image, checkbox }; // checkbox: a to-do item
    Kind kind = Kind::paragraph;
    int level = 0; // heading 1..3; list nesting 0..
    int listId = 0; // numbered items of one list share it; the count restarts with the next
    QString text; // paragraphs keep their line breaks
    QList<QStringList> rows; // table: the first row is the header
    QImage image; // image: drawn at its size in points, narrowed to the page (PDF only)
};

// A document as the writers take it: the title, its properties and its blocks.
struct DocModel {
    QString title;
    QString subject; // for the file's properties, e.g. "Meeting minutes"
    QString author = QStringLiteral("Quillory");
    QList<DocBlock> blocks;

    // Reads the plain text the tools show: "# " headings (up to "### "), "- " or "* " bullets
    // and "1. " numbered items (two blanks of indent per level), tables, and paragraphs split
    // by blank lines. A table is a run of "| a | b |" rows (separator rows dropped) or of two
    // or more lines "a | b | c" with the same number of cells; `tableHeader`, when given, heads
    // such a table whose first line is not that header already. Inline marks stay in the
    // texts for the writers.
    static DocModel fromText(const QString &title, const QString &text, const QStringList &tableHeader = {});

    // What a CSV export holds: a document with one table gives its rows, then a blank row and
    // one row per other paragraph or item; any other gives one row per list item and
    // paragraph under {"Section", "Item"}, and every table's rows behind the name of the
    // section they are in. Texts without their marks.
    QList<QStringList> toRows() const;
};

} // namespace quillory::backend
