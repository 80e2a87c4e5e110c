#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillory::backend {

// A document's text as the reading tools see it: headings as "# ", list items as "- " or
// "1. " (indented two blanks per level), table rows as "| a | b |", pages of a PDF in order.
struct ReadDocument {
    QString format; // "docx", "pdf" or "txt"
    QString text;
    int pages = 0; // PDF only
};

// Reads an uploaded document of the named format ("docx", "pdf", "txt"). The content is
// checked first: a file whose bytes are not that format is refused with 415, a damaged,
// locked or hostile one with 422 (file_errors.h). Runs on any thread.
ReadDocument readDocument(const QByteArray &data, const QString &format);

// The format the bytes really are: "pdf", "docx", "xlsx", "pptx", "zip", "ole" (a
// password-protected or legacy Office file), "text" or "binary".
QString sniffFormat(const QByteArray &data);

// Throws 415 when the bytes are not of the format their name says.
void requireFormat(const QByteArray &data, const QString &format);

// The text of a DOCX file (word/document.xml with its numbering and styles).
QString readDocxText(const QByteArray &data);

} // namespace quillory::backend
