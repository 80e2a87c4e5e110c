#pragma once

#include "shell/assistant_category.h"
#include "shell/shell_view_model.h"

#include <QVariantList>

#include <optional>

namespace quillory {

// The main menu: the captured selection on one line, chips for the enabled personal tools
// and for the tools recommended for the selection, and the eight category tiles.
class MenuViewModel : public ShellViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString selectionLine READ selectionLine NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    // [{id, label}] of the enabled personal tools, in list order.
    Q_PROPERTY(QVariantList personalChips READ personalChips NOTIFY changed)
    // [{id, label}] of the tools recommended for the selection.
    Q_PROPERTY(QVariantList recommendChips READ recommendChips NOTIFY changed)
    // [{name, label, subtitle, icon}] of the eight categories, in menu order.
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)

public:
    static constexpr const char *noSelectionText = "Select text in the other app, then open a tool.";

    explicit MenuViewModel(QObject *parent = nullptr);

    // The text trimmed, every run of white space one space.
    static QString oneLine(const QString &text);
    static QString categoryName(AssistantCategory category);
    static std::optional<AssistantCategory> categoryFromName(const QString &name);
    // The menu's icon for a category.
    static QString categoryIcon(AssistantCategory category);

    QString selectionLine() const;
    bool hasSelection() const;
    QVariantList personalChips() const;
    QVariantList recommendChips() const;
    QVariantList categories() const;

    Q_INVOKABLE void openPalette();
    Q_INVOKABLE void openPersonalApps();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void close();
    Q_INVOKABLE void openTool(const QString &toolId);
    Q_INVOKABLE void openCategory(const QString &name);
};

} // namespace quillory
