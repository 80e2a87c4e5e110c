#pragma once

#include "features/text_capture/selection_session.h"

#include <QString>

// The texts that every panel working on the captured selection shows about it.
namespace quillory::selection_hints {

inline constexpr const char *copiedHint = "Preview copied to the clipboard.";
inline constexpr const char *replacedHint = "Replaced in the document.";
// A paste the application took where its document cannot be read back.
inline constexpr const char *pastedUnverifiedHint = "Pasted, not verified: check the document.";
// A selection from a terminal, where nothing is ever typed.
inline constexpr const char *copyOnlyHint =
    "Quillory does not type into terminals: copy the result and paste it there yourself.";

// The replaced hint after a replace that was seen in the document, the unverified hint after a
// paste that could not be checked, the copied hint after a copy, else "".
QString phaseHint(const SelectionSession &session);

// The session's note, or "".
QString noteHint(const SelectionSession &session);

// "Only the first 100,000 characters were read." (the number the host read) when the host
// read only the beginning of the selection, else "".
QString captureLimitHint(const SelectionSession &session);

// The text of the selection the session holds, or "" without one.
QString selectionText(const SelectionSession &session);

} // namespace quillory::selection_hints
