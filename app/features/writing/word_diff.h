#pragma once

#include <QList>
#include <QString>

namespace quillory {

enum class DiffKind { equal, insert, delete_ };

// Text form of a kind, for example "DiffKind.equal".
QString diffKindName(DiffKind kind);

struct DiffPiece {
    DiffKind kind = DiffKind::equal;
    QString text;

    friend bool operator==(const DiffPiece &, const DiffPiece &) = default;
};

// Both sides of a word difference: the source side holds only equal and delete pieces,
// the revised side only equal and insert pieces, each in its own word order.
struct WordDiff {
    QList<DiffPiece> source;
    QList<DiffPiece> revised;

    friend bool operator==(const WordDiff &, const WordDiff &) = default;
};

// Above this many table cells (source words × revised words) the texts are not compared.
inline constexpr qint64 wordDiffCellLimit = 250000;

// Splits at every run of white space and drops empty tokens.
QList<QString> diffTokens(const QString &text);

// Word-level longest-common-subsequence difference between the text a tool worked on and
// its result.
WordDiff diffWords(const QString &source, const QString &revised);

} // namespace quillory
