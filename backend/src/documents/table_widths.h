#pragma once

#include <QList>
#include <QStringList>

#include <vector>

namespace quillory::backend {

// What one table column needs: its widest word (it never breaks) and its longest line.
struct ColumnNeeds {
    double least = 0;
    double natural = 0;
};

// Column widths that fill `available`: the natural widths scaled to it when they fit; else
// each column's widest word plus a share of the rest by how much more text it holds; when
// even the widest words do not fit side by side, widths in their proportion and `fits`
// false (the caller shrinks its type or lets words break).
std::vector<double> shareWidths(const std::vector<ColumnNeeds> &needs, double available, bool *fits = nullptr);

// The needs of the columns of `rows` (cells in plain text) measured by `width` of a text.
template<typename Measure>
std::vector<ColumnNeeds> columnNeeds(const QList<QStringList> &rows, qsizetype columns, Measure width,
                                     double padding, double widestWord)
{
    std::vector<ColumnNeeds> needs(static_cast<size_t>(columns));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < columns; ++c) {
            ColumnNeeds &need = needs[size_t(c)];
            for (const QString &line : rows[r].value(c).split(QLatin1Char('\n'))) {
                need.natural = std::max(need.natural, width(line, r == 0));
                for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    need.least = std::max(need.least, std::min(width(word, r == 0), widestWord));
            }
        }
    for (ColumnNeeds &need : needs) {
        need.least += 2 * padding;
        need.natural = std::max(need.natural + 2 * padding, need.least);
    }
    return needs;
}

} // namespace quillory::backend
