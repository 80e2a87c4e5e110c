#pragma once

#include "document_model.h"

#include <QByteArray>

namespace quillory::backend {

// A PDF of the same content as the Word file: A4, "Page n of m" at the foot of every page,
// text set in fonts found through fontconfig, so Latin, Cyrillic and CJK text all show
// (DejaVu Sans first; missing glyphs fall back to any installed font that has them).
// Needs a QGuiApplication; runs on any thread.
QByteArray writePdf(const DocModel &model);

} // namespace quillory::backend
