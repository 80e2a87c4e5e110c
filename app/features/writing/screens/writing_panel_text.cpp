#include "writing_panel_text.h"

namespace quillory::writing_panels {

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
                        .arg(tint, colour.name(), strike ? QStringLiteral("text-decoration:line-through;") : QString(),
                             text);
        } else {
            html += text + QLatin1Char(' ');
        }
    }
    return html;
}

} // namespace quillory::writing_panels
