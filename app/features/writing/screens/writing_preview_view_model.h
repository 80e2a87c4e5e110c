#pragma once

#include "shell/selection_panel_view_model.h"
#include "shell/record_list_model.h"
#include "features/writing/word_diff.h"

#include <QColor>
#include <QVariantList>

#include <optional>
#include <utility>

namespace quillory {

// The writing preview: the writing tool and its options, the source text box (with the
// rules that keep the user's typing from being overwritten by a capture), the difference
// view, the hints and the action row.
class WritingPreviewViewModel : public SelectionPanelViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString toolId READ toolId NOTIFY changed)
    Q_PROPERTY(bool secure READ secure NOTIFY changed)
    Q_PROPERTY(QString headerIcon READ headerIcon NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // Every writing tool, with the roles id, label, description and icon.
    Q_PROPERTY(quillory::RecordListModel *tools READ tools CONSTANT)
    // One drop-down per option of the current tool, with the roles key, label, choices and
    // value. A changed value updates its row in place: the drop-down that chose it lives on.
    Q_PROPERTY(quillory::RecordListModel *options READ options CONSTANT)
    Q_PROPERTY(QString sourceLabelHint READ sourceLabelHint NOTIFY changed)
    Q_PROPERTY(QString sourceSectionLabel READ sourceSectionLabel NOTIFY changed)
    Q_PROPERTY(QString sourcePlaceholder READ sourcePlaceholder NOTIFY changed)
    Q_PROPERTY(int sourceMinLines READ sourceMinLines NOTIFY changed)
    Q_PROPERTY(QString sourceText READ sourceText WRITE setSourceText NOTIFY sourceTextChanged)
    Q_PROPERTY(bool showDiffPane READ showDiffPane NOTIFY diffChanged)
    Q_PROPERTY(bool showRevisedRow READ showRevisedRow NOTIFY changed)
    Q_PROPERTY(bool diffOn READ diffOn NOTIFY changed)
    Q_PROPERTY(bool showSecurePreview READ showSecurePreview NOTIFY changed)
    // The two sides of the word difference as rich text (the user's words escaped).
    Q_PROPERTY(QString diffSourceHtml READ diffSourceHtml NOTIFY diffChanged)
    Q_PROPERTY(QString diffRevisedHtml READ diffRevisedHtml NOTIFY diffChanged)
    // Highlight colours of the difference panes; the view passes its theme's colours.
    Q_PROPERTY(QColor deletionColour READ deletionColour WRITE setDeletionColour NOTIFY diffChanged)
    Q_PROPERTY(QColor insertionColour READ insertionColour WRITE setInsertionColour NOTIFY diffChanged)
    Q_PROPERTY(QString errorHint READ errorHint NOTIFY changed)
    Q_PROPERTY(QString runLabel READ runLabel NOTIFY changed)
    Q_PROPERTY(QString busyLabel READ busyLabel NOTIFY changed)
    Q_PROPERTY(bool retryVisible READ retryVisible NOTIFY changed)

public:
    static constexpr const char *securePlaceholder = "Type, paste, or select the text.";
    static constexpr const char *plainPlaceholder = "Selected text appears here. You can also type or paste.";
    static constexpr const char *pasteHintText =
        "This app cannot be edited directly. Use Replace Selection to paste into the original window.";

    explicit WritingPreviewViewModel(QObject *parent = nullptr);

    QString toolId() const;
    bool secure() const;
    bool retryVisible() const { return !secure(); }
    QString headerIcon() const;
    QString subtitle() const;
    RecordListModel *tools() const { return m_tools; }
    RecordListModel *options() const { return m_options; }
    QString sourceLabelHint() const;
    QString sourceSectionLabel() const;
    QString sourcePlaceholder() const;
    int sourceMinLines() const;
    QString sourceText() const { return m_sourceText; }
    void setSourceText(const QString &text);
    bool showDiffPane() const;
    bool showRevisedRow() const;
    bool diffOn() const;
    bool showSecurePreview() const;
    QString diffSourceHtml() const;
    QString diffRevisedHtml() const;
    QColor deletionColour() const { return m_deletionColour; }
    void setDeletionColour(const QColor &colour);
    QColor insertionColour() const { return m_insertionColour; }
    void setInsertionColour(const QColor &colour);
    QString errorHint() const;
    QString runLabel() const;
    QString busyLabel() const;
    QString replaceLabel() const override;

    // Puts a text into the source box. A blank text is never adopted; without force only
    // when the box is empty or still holds the last adopted text.
    void adopt(const QString &text, bool force);
    QString lastAdopted() const { return m_lastAdopted; }

    Q_INVOKABLE void selectTool(const QString &id);
    Q_INVOKABLE void setOption(const QString &key, const QString &value);
    Q_INVOKABLE void toggleDiff();
    Q_INVOKABLE void back();
    Q_INVOKABLE void run();
    Q_INVOKABLE void retry();

    // The operations behind run() and retry(), awaitable for tests.
    QCoro::Task<> runTool();
    QCoro::Task<> retryTool();

signals:
    void sourceTextChanged();
    // The difference panes may differ: the state, the box or a colour changed.
    void diffChanged();
    // A text was adopted into the box: the view puts the cursor at its end.
    void sourceAdopted();

protected:
    void onAttached() override;

private:
    void _onShellChanged();

    QList<QVariantMap> _options() const;
    // The difference of the box and the preview, computed once per pair of texts.
    const WordDiff &_diff() const;

    RecordListModel *m_tools;
    RecordListModel *m_options;
    QString m_sourceText;
    QString m_lastAdopted;
    QString m_lastSelectionText;
    QColor m_deletionColour{0xB3, 0x26, 0x1E};
    QColor m_insertionColour{0x2F, 0x6F, 0xED};
    QMetaObject::Connection m_shellConnection;
    mutable std::optional<std::pair<QString, QString>> m_diffTexts;
    mutable WordDiff m_diff;
};

} // namespace quillory
