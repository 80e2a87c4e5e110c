#pragma once

#include "core/api/json_body.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillory {

// What the tool editor sends to create, update or preview a personal tool, with the choices
// the editor offers and the defaults of a new tool.
struct PersonalToolDefinition {
    QString name;
    QString description;
    QString category = QStringLiteral("personal");
    QString icon = QStringLiteral("star");
    QString systemInstruction;
    QString inputType = QStringLiteral("selection");
    QString outputType = QStringLiteral("markdown");
    QString tone;
    // "" stands for the model's own length.
    QString length;
    QString model;
    qint64 maxTokens = 800;
    bool allowCopy = true;
    bool allowInsert = false;
    bool allowExport = false;

    // Every definition is sent with this temperature.
    static constexpr double temperature = 0.2;

    static const QStringList &categories();
    static const QStringList &icons();
    static const QStringList &inputTypes();
    static const QStringList &outputTypes();
    static const QStringList &lengths();
    static const QList<qint64> &maxTokenChoices();

    // The JSON body, keys in the documented order; the free-text fields are trimmed.
    JsonBody toJson() const;

    // A tool object of the backend, read for editing. Missing or null members take the
    // defaults above; a member of another JSON type (a number for "name", text for
    // "max_tokens") throws json::JsonTypeError.
    static PersonalToolDefinition fromJson(const QJsonObject &tool);

    bool operator==(const PersonalToolDefinition &) const = default;
};

// What running or previewing a tool returns.
struct PersonalToolRunResult {
    QString outputText;
    QString message;
    // Override the tool's own flags for this result when present.
    std::optional<bool> allowCopy;
    std::optional<bool> allowInsert;
    std::optional<bool> allowExport;

    // Tolerant: texts in their text form, flags only when they are booleans.
    static PersonalToolRunResult fromJson(const QJsonObject &answer);

    // "output_text" when it is not empty, else "message", else `fallback`.
    QString shown(const QString &fallback) const;
};

// A definition pasted into the import dialog, checked before anything is sent.
struct PastedDefinition {
    enum class Kind { blank, tooLong, notJson, notObject, object };

    // Far above the largest definition the backend stores (its instruction holds at most
    // 20 000 characters), far below what would stall the panel.
    static constexpr qsizetype maxLength = 256 * 1024;

    Kind kind = Kind::blank;
    QJsonObject object;

    static PastedDefinition read(const QString &text);
    // What the panel says about a text that is not sent; "" for blank text and objects.
    QString message() const;
};

} // namespace quillory
