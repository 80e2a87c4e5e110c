#pragma once

#include "document_model.h"

#include <QByteArray>

namespace quillory::backend {

// What came of writing a PDF.
struct PdfInfo {
    int pages = 0;
    bool shortened = false; // the document went on beyond kMaxPdfPages; the last page says so
};

// The most pages a PDF we write holds.
inline constexpr int kMaxPdfPages = 1000;

// A PDF of the same content as the Word file: A4, "Page n of m" at the foot of every page,
// text set in fonts found through fontconfig, so Latin, Cyrillic and CJK text all show
// (DejaVu Sans first; missing glyphs fall back to any installed font that has them).
// Every block is laid out once and placed on its page, so the time grows with the text;
// tables fit the page width and wrap only between words; images are narrowed to the page.
// Needs a QGuiApplication; runs on any thread.
QByteArray writePdf(const DocModel &model, PdfInfo *info = nullptr);

} // namespace quillory::backend
