#pragma once

#include "features/writing/word_diff.h"

#include <QColor>
#include <QString>

namespace quillory::writing_panels {

// One side of a word difference as rich text: every piece is its escaped text followed by
// one space; pieces of `highlighted` kind get the colour as a tinted background, and are
// struck through when `strike` is set.
QString diffSideHtml(const QList<DiffPiece> &pieces, DiffKind highlighted, const QColor &colour, bool strike);

} // namespace quillory::writing_panels
