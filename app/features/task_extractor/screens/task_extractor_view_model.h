#pragma once

#include "features/office_tools/mini_app_option.h"
#include "features/office_tools/office_tool_view_model.h"
#include "shell/record_list_model.h"

namespace quillory {

// The task extractor: the source text (filled once from the selection, then the user's)
// becomes a task list on the backend; the list can be saved as a checklist, an action
// register or a reminder text. Nothing is ever sent to anybody.
class TaskExtractorViewModel : public OfficeToolViewModel {
    Q_OBJECT
    QML_ELEMENT

    // The selected text the panel was opened with; it fills the source once.
    Q_PROPERTY(QString selectedText READ selectedText WRITE setSelectedText NOTIFY taskChanged)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // The export kinds for the picker (roles id, label, description, icon).
    Q_PROPERTY(quillory::RecordListModel *kinds READ kinds CONSTANT)
    Q_PROPERTY(QString kind READ kind NOTIFY taskChanged)

public:
    static constexpr const char *initialStatus = "Tasks are written from the text. Nothing is sent.";
    static constexpr const char *noSourceStatus = "Select or paste the source text first.";
    static constexpr const char *extractedStatus = "The task list is written from your text. Nothing was sent.";
    static constexpr const char *notSavedStatus = "Export was not saved.";

    explicit TaskExtractorViewModel(QObject *parent = nullptr);

    static const QList<MiniAppOption> &exportKinds();
    // The extension of an export kind's file: docx, csv or txt.
    static QString extensionFor(const QString &kind);

    QString selectedText() const { return m_selectedText; }
    void setSelectedText(const QString &text);
    QString source() const { return m_source; }
    void setSource(const QString &text);
    RecordListModel *kinds() const { return m_kinds; }
    QString kind() const { return m_kind; }

    Q_INVOKABLE void chooseKind(const QString &id);
    Q_INVOKABLE void extract();
    Q_INVOKABLE void saveList();
    Q_INVOKABLE void copy();

    // The operations behind the buttons, awaitable for tests.
    QCoro::Task<> runExtract();
    QCoro::Task<> runSave();
    QCoro::Task<> copyResult();

signals:
    void taskChanged();
    void sourceChanged();

private:
    RecordListModel *m_kinds;
    QString m_selectedText;
    bool m_sourceGiven = false;
    QString m_source;
    QString m_kind = QStringLiteral("checklist");
};

} // namespace quillory
