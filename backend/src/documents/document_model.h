#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillory::backend {

// One block of a document we write.
struct DocBlock {
    enum class Kind { heading, paragraph, bullet, numbered, table, image };
    Kind kind = Kind::paragraph;
    int level = 0; // heading 1..3; list nesting 0..
    int listId = 0; // numbered items of one list share it; the count restarts with the next
    QString text; // paragraphs keep their line breaks
    QList<QStringList> rows; // table: the first row is the header
    QImage image; // image: drawn at its size in points (PDF only)
};

// A document as the writers take it: the title, its properties and its blocks.
struct DocModel {
    QString title;
    QString subject; // for the file's properties, e.g. "Meeting minutes"
    QString author = QStringLiteral("Quillory");
    QList<DocBlock> blocks;

    // Reads the plain text the tools show: "# " headings (up to "### "), "- " or "* " bullets
    // and "1. " numbered items (two blanks of indent per level), "| a | b |" table rows
    // (separator rows dropped), and paragraphs split by blank lines. "**" marks are dropped.
    static DocModel fromText(const QString &title, const QString &text);

    // The rows of the first table, or one row per list item and paragraph under the
    // header row {"Section", "Item"}: what a CSV export holds.
    QList<QStringList> toRows() const;
};

} // namespace quillory::backend
