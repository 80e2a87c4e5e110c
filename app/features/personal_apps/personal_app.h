#pragma once

#include <QString>

#include <optional>

namespace quillory {

// One personal tool as the backend lists it, for the menu and the command palette.
struct PersonalAppSummary {
    QString id;
    QString name = QStringLiteral("Tool");
    std::optional<QString> description;
    std::optional<QString> category;
    std::optional<QString> icon;
    bool enabled = true;
    std::optional<bool> allowCopy;
    std::optional<bool> allowInsert;
    std::optional<bool> allowExport;

    bool operator==(const PersonalAppSummary &) const = default;
};

} // namespace quillory
