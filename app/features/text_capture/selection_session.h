#pragma once

#include "features/text_capture/selection_models.h"

#include <QString>

#include <optional>

namespace quillory {

enum class SelectionPhase {
    idle,
    capturing,
    captured,
    transforming,
    preview,
    replacing,
    replaced,
    awaitingPasteApproval,
    copied,
    failed,
};

// "SelectionPhase." followed by the value name.
QString toString(SelectionPhase phase);

// One captured selection's progress, from capture to write-back. Immutable; every change is
// a copy. The initial session is idle with every other field absent.
struct SelectionSession {
    SelectionPhase phase = SelectionPhase::idle;
    std::optional<SelectionContext> context;
    std::optional<QString> previewText;
    std::optional<QString> transformNote;
    std::optional<QString> errorCode;
    std::optional<QString> errorMessage;
    std::optional<QString> replaceMethod;
    // The replaced text was seen in the document (a native write, or a paste read back);
    // false for a paste the application took that could not be read back.
    std::optional<bool> replaceVerified;

    struct Changes {
        std::optional<SelectionPhase> phase;
        std::optional<SelectionContext> context;
        std::optional<QString> previewText;
        std::optional<QString> transformNote;
        std::optional<QString> errorCode;
        std::optional<QString> errorMessage;
        std::optional<QString> replaceMethod;
        std::optional<bool> replaceVerified;
        bool clearContext = false;
        bool clearPreview = false;
        bool clearNote = false;
        bool clearError = false;
    };

    // A clear flag wins over a value given for the same field. `errorCode` is only ever the
    // given one: a copy that gives no code drops the old one.
    SelectionSession copyWith(Changes changes) const;

    // Capability tests, computed on every read. Non-empty means a length above zero; text is
    // never trimmed here.
    bool hasSelection() const;
    bool canCopy() const;
    bool canReplace() const;
    bool needsPasteApproval() const;
    bool canApplyToSelection() const;
    // False when the host read only the beginning of a longer selection.
    bool wholeSelectionRead() const;

    bool operator==(const SelectionSession &) const = default;
};

} // namespace quillory
