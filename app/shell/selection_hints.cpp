/*
 * Turns a selection session into the short texts shown about it, with an empty string wherever
 * there is nothing to say.
 */
#include "shell/selection_hints.h"

#include <QLocale>

#include <algorithm>

namespace quillory::selection_hints {

QString phaseHint(const SelectionSession &session)
{
    switch (session.phase) {
    case SelectionPhase::replaced:
        // An unset replaceVerified counts as verified; an explicit false is needed for the
        // unverified hint.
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

QString captureLimitHint(const SelectionSession &session)
{
    if (session.wholeSelectionRead() || !session.context)
        return {};
    const QString &text = session.context->text;
    // A character outside the basic plane takes two UTF-16 units, so its low surrogate is not
    // counted: "a😀b" has size 4 and counts as 3. The US locale groups digits, so 4000 reads
    // "4,000".
    const qsizetype characters = text.size() - std::count_if(text.cbegin(), text.cend(), [](QChar c) {
                                     return c.isLowSurrogate();
                                 });
    return QStringLiteral("Only the first %1 characters were read.")
        .arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(qlonglong(characters)));
}

QString selectionText(const SelectionSession &session)
{
    return session.context ? session.context->text : QString();
}

} // namespace quillory::selection_hints
