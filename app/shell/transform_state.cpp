/*
 * Builds a changed copy of the transform state, moving in each optional that holds a value, so a
 * given empty string or map overwrites the old one while an absent optional does not.
 */
#include "shell/transform_state.h"

namespace quillory {

TransformState TransformState::copyWith(Changes c) const
{
    TransformState next = *this;
    if (c.clearSession)
        next.session = SelectionSession{};
    else if (c.session)
        next.session = std::move(*c.session);
    if (c.writingToolId)
        next.writingToolId = std::move(*c.writingToolId);
    if (c.writingOptions)
        next.writingOptions = std::move(*c.writingOptions);
    if (c.showWritingDiff)
        next.showWritingDiff = *c.showWritingDiff;
    if (c.askPrompt)
        next.askPrompt = std::move(*c.askPrompt);
    return next;
}

} // namespace quillory
