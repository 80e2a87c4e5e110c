#pragma once

#include "features/text_capture/selection_session.h"

namespace quillory {

// The pure transitions of a selection session. None of them looks at the current phase or
// calls anything: the caller decides when each one is due.
struct SelectionLifecycle {
    static constexpr const char *emptySelectionCode = "empty_selection";
    static constexpr const char *emptySelectionMessage = "Nothing is selected in the foreground application.";
    static constexpr const char *pasteRequiredCode = "paste_required";

    static SelectionSession beginCapture(const SelectionSession &session);
    static SelectionSession applyCapture(const SelectionSession &session, const SelectionOutcome &outcome);
    static SelectionSession beginTransform(const SelectionSession &session);
    static SelectionSession applyPreview(const SelectionSession &session, const QString &text,
                                         std::optional<QString> note = std::nullopt);
    static SelectionSession fail(const SelectionSession &session, const QString &code, const QString &message);
    static SelectionSession beginReplace(const SelectionSession &session);
    static SelectionSession applyReplace(const SelectionSession &session, const SelectionOutcome &outcome);
    static SelectionSession copied(const SelectionSession &session);
};

} // namespace quillory
