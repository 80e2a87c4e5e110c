#pragma once

#include <QString>

// Run-button and busy labels. A namespace rather than a class so that other areas (the
// office tools, personal tools) can add their own label functions beside these.
namespace quillory::ActionLabels {

// Label of the run button of a writing tool; "Improve text" for unknown ids.
QString writing(const QString &toolId);

// Label shown while a writing tool runs; "Working on it" for unknown ids.
QString writingBusy(const QString &toolId);

// Run label of a personal tool: its own label unless blank, else "Run tool".
QString personal(const QString &label);

} // namespace quillory::ActionLabels
