#pragma once

#include "features/text_capture/selection_session.h"

#include <QString>

// The texts that every panel working on the captured selection shows about it.
namespace quillory::selection_hints {

inline constexpr const char *copiedHint = "Preview copied to the clipboard.";
inline constexpr const char *replacedHint = "Replaced in the document.";

// The replaced hint after a replace (whichever way the text went in), the copied hint after
// a copy, else "".
QString phaseHint(const SelectionSession &session);

// The session's note, or "".
QString noteHint(const SelectionSession &session);

// "Only the first 100,000 characters were read." (the number the host read) when the host
// read only the beginning of the selection, else "".
QString captureLimitHint(const SelectionSession &session);

// The text of the selection the session holds, or "" without one.
QString selectionText(const SelectionSession &session);

} // namespace quillory::selection_hints
