/*
 * Compares two texts word by word and returns two lists of pieces, the source with its deletions
 * and the revision with its insertions. diffWords() splits both texts with diffTokens(), numbers
 * the distinct words, fills a longest-common-subsequence table and walks it back from the end;
 * merged() then restores reading order. White space only separates words, so the original spacing
 * and line breaks are lost, except when the texts are too large to compare and come back whole.
 */
#include "features/writing/word_diff.h"

#include "features/writing/white_space.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace quillory {

QString diffKindName(DiffKind kind)
{
    switch (kind) {
    case DiffKind::equal:
        return QStringLiteral("DiffKind.equal");
    case DiffKind::insert:
        return QStringLiteral("DiffKind.insert");
    case DiffKind::delete_:
        return QStringLiteral("DiffKind.delete");
    }
    return {};
}

QList<QString> diffTokens(const QString &text)
{
    QList<QString> tokens;
    const qsizetype size = text.size();
    const char16_t *data = reinterpret_cast<const char16_t *>(text.constData());
    qsizetype i = 0;
    while (i < size) {
        while (i < size && isWhiteSpace(data[i]))
            ++i;
        const qsizetype start = i;
        while (i < size && !isWhiteSpace(data[i]))
            ++i;
        // Trailing white space leads here with an empty range, which must not become a token.
        if (i > start)
            tokens.append(text.mid(start, i - start));
    }
    return tokens;
}

namespace {

// Joins neighbouring pieces of the same kind with one space.
QList<DiffPiece> merged(const std::vector<DiffPiece> &reversed)
{
    QList<DiffPiece> out;
    out.reserve(qsizetype(reversed.size()));
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) {
        if (!out.isEmpty() && out.last().kind == it->kind) {
            out.last().text += u' ';
            out.last().text += it->text;
        } else {
            out.append(*it);
        }
    }
    return out;
}

} // namespace

WordDiff diffWords(const QString &source, const QString &revised)
{
    const QList<QString> a = diffTokens(source);
    const QList<QString> b = diffTokens(revised);
    const qsizetype n = a.size();
    const qsizetype m = b.size();

    // Above the limit both texts come back as equal pieces even where they differ, so equal is no
    // proof of sameness here. An empty text gives a product of 0 and passes.
    if (qint64(n) * qint64(m) > wordDiffCellLimit)
        return {{DiffPiece{DiffKind::equal, source}}, {DiffPiece{DiffKind::equal, revised}}};

    // Compare small integers instead of strings inside the table.
    QHash<QString, int> ids;
    ids.reserve(n + m);
    std::vector<int> ia(static_cast<size_t>(n)), ib(static_cast<size_t>(m));
    auto idOf = [&ids](const QString &token) {
        auto it = ids.constFind(token);
        if (it != ids.constEnd())
            return it.value();
        const int id = int(ids.size());
        ids.insert(token, id);
        return id;
    };
    for (qsizetype i = 0; i < n; ++i)
        ia[size_t(i)] = idOf(a[i]);
    for (qsizetype j = 0; j < m; ++j)
        ib[size_t(j)] = idOf(b[j]);

    // The guard bounds min(n, m) to 500, so every cell fits 16 bits.
    const size_t width = size_t(m) + 1;
    // cell(i, j) is the greatest number of words that the first i and first j words share in the
    // same order, gaps allowed. Row 0 and column 0 stand for an empty prefix and keep their zeros,
    // so i - 1 and j - 1 stay in range.
    std::vector<quint16> table((size_t(n) + 1) * width, 0);
    auto cell = [&](qsizetype i, qsizetype j) -> quint16 & { return table[size_t(i) * width + size_t(j)]; };
    for (qsizetype i = 1; i <= n; ++i) {
        const int ai = ia[size_t(i - 1)];
        for (qsizetype j = 1; j <= m; ++j) {
            if (ai == ib[size_t(j - 1)])
                cell(i, j) = cell(i - 1, j - 1) + 1;
            else
                cell(i, j) = std::max(cell(i, j - 1), cell(i - 1, j));
        }
    }

    std::vector<DiffPiece> left, right;
    left.reserve(size_t(n));
    right.reserve(size_t(m));
    qsizetype i = n, j = m;
    // For "a b c" against "a x c" the walk takes c as equal, then meets b and x with 1 in both
    // neighbouring cells. A tie goes to the insertion, so x is pushed first, then b as deleted,
    // then a as equal.
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && ia[size_t(i - 1)] == ib[size_t(j - 1)]) {
            left.push_back({DiffKind::equal, a[i - 1]});
            right.push_back({DiffKind::equal, b[j - 1]});
            --i;
            --j;
        } else if (j == 0) {
            left.push_back({DiffKind::delete_, a[i - 1]});
            --i;
        } else if (i == 0) {
            right.push_back({DiffKind::insert, b[j - 1]});
            --j;
        } else if (cell(i, j - 1) < cell(i - 1, j)) {
            left.push_back({DiffKind::delete_, a[i - 1]});
            --i;
        } else {
            right.push_back({DiffKind::insert, b[j - 1]});
            --j;
        }
    }
    return {merged(left), merged(right)};
}

} // namespace quillory
