#pragma once

#include "features/text_capture/selection_session.h"
#include "features/writing/word_diff.h"

#include <QColor>
#include <QString>

namespace quillory::writing_panels {

inline constexpr const char *copiedHint = "Preview copied to the clipboard.";
inline constexpr const char *nativeEditName = "a native edit";

// "Replaced with <method>." after a replace, the copied hint after a copy, else "".
QString phaseHint(const SelectionSession &session);

// The session's note, or "".
QString noteHint(const SelectionSession &session);

// The text of the selection the session holds, or "" without one.
QString selectionText(const SelectionSession &session);

// One side of a word difference as rich text: every piece is its escaped text followed by
// one space; pieces of `highlighted` kind get the colour as a tinted background, and are
// struck through when `strike` is set.
QString diffSideHtml(const QList<DiffPiece> &pieces, DiffKind highlighted, const QColor &colour, bool strike);

} // namespace quillory::writing_panels
