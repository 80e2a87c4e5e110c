#pragma once

#include <QString>
#include <QStringList>

namespace quillory::backend {

// A long text cut for the language model: pieces of at most `pieceChars` characters,
// broken at paragraph ends where possible, at most `maxPieces` of them. `shortened`
// says that text beyond the last piece was left out.
struct TextPieces {
    QStringList pieces;
    bool shortened = false;
    qsizetype usedChars = 0;
    qsizetype totalChars = 0;
};

TextPieces cutIntoPieces(const QString &text, qsizetype pieceChars = 12000, int maxPieces = 8);

} // namespace quillory::backend
