/*
 * Divides a table's width among its columns, choosing one of three formulas for the whole table
 * from the summed needs. The 1.0 floors keep empty columns from dividing by zero.
 */
#include "table_widths.h"

#include <numeric>

namespace quillory::backend {

std::vector<double> shareWidths(const std::vector<ColumnNeeds> &needs, double available, bool *fits)
{
    double least = 0, natural = 0;
    for (const ColumnNeeds &need : needs) {
        least += need.least;
        natural += need.natural;
    }
    if (fits)
        *fits = least <= available;
    std::vector<double> widths;
    for (const ColumnNeeds &need : needs) {
        if (least > available)
            widths.push_back(need.least * available / std::max(least, 1.0));
        else if (natural <= available)
            widths.push_back(need.natural * available / std::max(natural, 1.0));
        else
            widths.push_back(need.least
                             + (available - least) * (need.natural - need.least) / std::max(natural - least, 1.0));
    }
    return widths;
}

} // namespace quillory::backend
