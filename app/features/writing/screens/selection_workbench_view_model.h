#pragma once

#include "shell/selection_panel_view_model.h"

namespace quillory {

// The selection workbench: the captured selection, the Ask field, the run for the open
// category, the preview with its hints and the action row.
class SelectionWorkbenchViewModel : public SelectionPanelViewModel {
    Q_OBJECT
    QML_ELEMENT

    // Wins over every other title when not empty (a stand-in for a more specific panel).
    Q_PROPERTY(QString titleOverride READ titleOverride WRITE setTitleOverride NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString headerIcon READ headerIcon NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(QString selectionText READ selectionText NOTIFY changed)
    Q_PROPERTY(QString noSelectionText READ noSelectionText CONSTANT)
    Q_PROPERTY(bool askVisible READ askVisible NOTIFY changed)
    // Notified only when the stored question really changes, so the field follows changes
    // made elsewhere without fighting the user's typing.
    Q_PROPERTY(QString askPrompt READ askPrompt NOTIFY askPromptChanged)
    Q_PROPERTY(QString runLabel READ runLabel NOTIFY changed)
    Q_PROPERTY(QString busyLabel READ busyLabel NOTIFY changed)
    Q_PROPERTY(QString errorHint READ errorHint NOTIFY changed)

public:
    static constexpr const char *noSelectionMessage =
        "Select text in another app, then Retry. Passwords and secure fields are never captured.";
    static constexpr const char *pasteHintText =
        "This app cannot be edited directly. Use Replace to paste into the original window.";

    explicit SelectionWorkbenchViewModel(QObject *parent = nullptr);

    QString titleOverride() const { return m_titleOverride; }
    void setTitleOverride(const QString &title);
    QString title() const;
    QString headerIcon() const;
    QString subtitle() const;
    bool hasSelection() const;
    QString selectionText() const;
    QString noSelectionText() const { return QString::fromLatin1(noSelectionMessage); }
    bool askVisible() const;
    QString askPrompt() const;
    QString runLabel() const;
    QString busyLabel() const;
    QString errorHint() const;

    // The header icon of a category, as the overlay icons name it.
    static QString iconFor(AssistantCategory category);

    Q_INVOKABLE void setAskPrompt(const QString &text);
    // Enter in the Ask field and the primary action: a run without a source text.
    Q_INVOKABLE void run();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void back();

signals:
    void askPromptChanged();

protected:
    void onAttached() override;

private:
    void _onShellChanged();

    QString m_titleOverride;
    QString m_lastAskPrompt;
    QMetaObject::Connection m_shellConnection;
};

} // namespace quillory
