#pragma once

#include "shell/assistant_category.h"
#include "shell/record_list_model.h"
#include "shell/shell_view_model.h"

#include <optional>

namespace quillory {

// The main menu: the captured selection on one line, chips for the enabled personal tools
// and for the tools recommended for the selection, and the eight category tiles.
class MenuViewModel : public ShellViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString selectionLine READ selectionLine NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    // Why the global shortcut does not work, or "".
    Q_PROPERTY(QString hotkeyError READ hotkeyError NOTIFY changed)
    // The enabled personal tools, in list order (roles toolId, title).
    Q_PROPERTY(quillory::RecordListModel *personalChips READ personalChips CONSTANT)
    // The tools recommended for the selection (roles toolId, title).
    Q_PROPERTY(quillory::RecordListModel *recommendChips READ recommendChips CONSTANT)
    // The eight categories in menu order (roles name, label, subtitle, icon).
    Q_PROPERTY(quillory::RecordListModel *categories READ categories CONSTANT)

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
    QString hotkeyError() const;
    bool hasSelection() const;
    RecordListModel *personalChips() const { return m_personalChips; }
    RecordListModel *recommendChips() const { return m_recommendChips; }
    RecordListModel *categories() const { return m_categories; }

    Q_INVOKABLE void openPalette();
    Q_INVOKABLE void openPersonalApps();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void close();
    Q_INVOKABLE void openTool(const QString &toolId);
    Q_INVOKABLE void openCategory(const QString &name);

private:
    void _refreshChips();

    RecordListModel *m_personalChips;
    RecordListModel *m_recommendChips;
    RecordListModel *m_categories;
};

} // namespace quillory
