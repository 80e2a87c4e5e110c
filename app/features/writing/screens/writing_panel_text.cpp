#include "writing_panel_text.h"

namespace quillory::writing_panels {

QString phaseHint(const SelectionSession &session)
{
    switch (session.phase) {
    case SelectionPhase::replaced:
        return QStringLiteral("Replaced with ") + session.replaceMethod.value_or(QString::fromLatin1(nativeEditName))
            + QLatin1Char('.');
    case SelectionPhase::copied:
        return QString::fromLatin1(copiedHint);
    default:
        return {};
    }
}

QString noteHint(const SelectionSession &session) { return session.transformNote.value_or(QString()); }

QString selectionText(const SelectionSession &session) { return session.context ? session.context->text : QString(); }

QString diffSideHtml(const QList<DiffPiece> &pieces, DiffKind highlighted, const QColor &colour, bool strike)
{
    // The tint is the colour at a fifth of its strength over the pane, the text keeps the
    // colour itself so that it stays readable in both themes.
    const QString tint = QStringLiteral("rgba(%1,%2,%3,0.2)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
    QString html;
    for (const DiffPiece &piece : pieces) {
        const QString text = piece.text.toHtmlEscaped();
        if (piece.kind == highlighted) {
            html += QStringLiteral("<span style=\"background-color:%1;color:%2;%3\">%4</span> ")
                        .arg(tint, colour.name(), strike ? QStringLiteral("text-decoration:line-through;") : QString(), text);
        } else {
            html += text + QLatin1Char(' ');
        }
    }
    return html;
}

} // namespace quillory::writing_panels
