#pragma once

#include <QJsonObject>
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

    // Reads one element of the backend's list. Missing or null members take the defaults
    // above; a member of another JSON type (a number for "name") throws json::JsonTypeError.
    static PersonalAppSummary fromJson(const QJsonObject &json);

    bool operator==(const PersonalAppSummary &) const = default;
};

} // namespace quillory
