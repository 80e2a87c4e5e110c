#include "shell/selection_hints.h"

namespace quillory::selection_hints {

QString phaseHint(const SelectionSession &session)
{
    switch (session.phase) {
    case SelectionPhase::replaced:
        return QString::fromLatin1(session.replaceVerified.value_or(true) ? replacedHint : pastedUnverifiedHint);
    case SelectionPhase::copied:
        return QString::fromLatin1(copiedHint);
    default:
        return {};
    }
}

QString noteHint(const SelectionSession &session)
{
    return session.transformNote.value_or(QString());
}

QString selectionText(const SelectionSession &session)
{
    return session.context ? session.context->text : QString();
}

} // namespace quillory::selection_hints
