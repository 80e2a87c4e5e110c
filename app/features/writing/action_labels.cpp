#include "features/writing/action_labels.h"

#include <QHash>

#include <utility>

namespace quillory::ActionLabels {

namespace {

using Labels = std::pair<QString, QString>; // run, busy

const QHash<QString, Labels> &writingLabels()
{
    static const QHash<QString, Labels> labels{
        {QStringLiteral("proofread"), {QStringLiteral("Proofread"), QStringLiteral("Proofreading")}},
        {QStringLiteral("polish"), {QStringLiteral("Polish"), QStringLiteral("Polishing")}},
        {QStringLiteral("rewrite"), {QStringLiteral("Rewrite"), QStringLiteral("Rewriting")}},
        {QStringLiteral("shorten"), {QStringLiteral("Shorten"), QStringLiteral("Shortening")}},
        {QStringLiteral("expand"), {QStringLiteral("Expand"), QStringLiteral("Expanding")}},
        {QStringLiteral("change_tone"), {QStringLiteral("Change tone"), QStringLiteral("Adjusting tone")}},
        {QStringLiteral("translate"), {QStringLiteral("Translate"), QStringLiteral("Translating")}},
        {QStringLiteral("humanise"), {QStringLiteral("Humanise"), QStringLiteral("Humanising")}},
        {QStringLiteral("simplify"), {QStringLiteral("Simplify"), QStringLiteral("Simplifying")}},
        {QStringLiteral("structure"), {QStringLiteral("Structure"), QStringLiteral("Structuring")}},
        {QStringLiteral("secure_text"), {QStringLiteral("Encrypt"), QStringLiteral("Working locally")}},
    };
    return labels;
}

} // namespace

QString writing(const QString &toolId)
{
    const auto it = writingLabels().constFind(toolId);
    return it != writingLabels().constEnd() ? it->first : QStringLiteral("Improve text");
}

QString writingBusy(const QString &toolId)
{
    const auto it = writingLabels().constFind(toolId);
    return it != writingLabels().constEnd() ? it->second : QStringLiteral("Working on it");
}

QString personal(const QString &label)
{
    return label.trimmed().isEmpty() ? QStringLiteral("Run tool") : label;
}

} // namespace quillory::ActionLabels
