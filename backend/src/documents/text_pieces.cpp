/*
 * Cuts a text from front to back into trimmed pieces and records how far it got, so a caller can
 * report what was left out.
 */
#include "text_pieces.h"

namespace quillory::backend {

TextPieces cutIntoPieces(const QString &text, qsizetype pieceChars, int maxPieces)
{
    TextPieces result;
    result.totalChars = text.size();
    qsizetype at = 0;
    while (at < text.size() && result.pieces.size() < maxPieces) {
        qsizetype end = qMin(at + pieceChars, text.size());
        if (end < text.size()) {
            // Prefer a paragraph end, then a line end, then a blank, in the second half.
            for (const QString &mark : {QStringLiteral("\n\n"), QStringLiteral("\n"), QStringLiteral(" ")}) {
                const qsizetype found = text.lastIndexOf(mark, end - 1);
                // With 12000 characters from 0, a break must lie beyond 6000; otherwise the next
                // weaker mark is tried, and at last the cut is made at 12000.
                if (found > at + pieceChars / 2) {
                    end = found + mark.size();
                    break;
                }
            }
        }
        const QString piece = text.mid(at, end - at).trimmed();
        if (!piece.isEmpty())
            result.pieces << piece;
        // pieceChars must be positive, or this would never advance.
        at = end;
    }
    result.usedChars = at;
    result.shortened = at < text.size() && !text.mid(at).trimmed().isEmpty();
    return result;
}

} // namespace quillory::backend
