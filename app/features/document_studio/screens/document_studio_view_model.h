#pragma once

#include "features/office_tools/office_tool_view_model.h"
#include "shell/record_list_model.h"

#include <QStringList>

#include <optional>

namespace quillory {

// The document studio: a brief becomes a draft (title and preview) on the backend; the edited
// preview is rendered as Word or PDF and saved where the user chooses, opened at once in the
// desktop's application for it, or copied.
class DocumentStudioViewModel : public OfficeToolViewModel {
    Q_OBJECT
    QML_ELEMENT

    // The document types with the roles id and label; the chosen one's index.
    Q_PROPERTY(quillory::RecordListModel *documentTypes READ documentTypes CONSTANT)
    Q_PROPERTY(int documentTypeIndex READ documentTypeIndex NOTIFY studioChanged)
    Q_PROPERTY(QString documentType READ documentType NOTIFY studioChanged)
    // The export formats with the roles id and label; the chosen one's index.
    Q_PROPERTY(quillory::RecordListModel *exportFormats READ exportFormats CONSTANT)
    Q_PROPERTY(int exportFormatIndex READ exportFormatIndex NOTIFY studioChanged)
    Q_PROPERTY(QString exportFormat READ exportFormat NOTIFY studioChanged)
    Q_PROPERTY(QString draftNote READ draftNote NOTIFY studioChanged)
    // "Still needed: " and the open questions, or "" without any.
    Q_PROPERTY(QString questionsHint READ questionsHint NOTIFY studioChanged)
    Q_PROPERTY(QString instruction READ instruction WRITE setInstruction NOTIFY fieldsChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY fieldsChanged)
    Q_PROPERTY(QString references READ references WRITE setReferences NOTIFY fieldsChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY fieldsChanged)
    Q_PROPERTY(QString preview READ preview WRITE setPreview NOTIFY fieldsChanged)

public:
    static constexpr const char *noInstructionStatus = "Add an instruction. The draft is written from that text.";
    static constexpr const char *nothingToExportStatus = "Draft a preview, then edit it before export.";

    explicit DocumentStudioViewModel(QObject *parent = nullptr);

    RecordListModel *documentTypes() const { return m_documentTypes; }
    int documentTypeIndex() const;
    QString documentType() const { return m_documentType; }
    RecordListModel *exportFormats() const { return m_exportFormats; }
    int exportFormatIndex() const;
    QString exportFormat() const { return m_exportFormat; }
    QString draftNote() const { return m_draftNote; }
    QStringList openQuestions() const { return m_openQuestions; }
    QString questionsHint() const;
    QString instruction() const { return m_instruction; }
    void setInstruction(const QString &text);
    QString notes() const { return m_notes; }
    void setNotes(const QString &text);
    QString references() const { return m_references; }
    void setReferences(const QString &text);
    QString title() const { return m_title; }
    void setTitle(const QString &text);
    QString preview() const { return m_preview; }
    void setPreview(const QString &text);

    // The extension of the chosen export format: "pdf" for PDF, else "docx".
    QString extension() const;
    // The name a save is offered under: the title's safe name and the extension.
    QString suggestedFileName() const;

    Q_INVOKABLE void chooseDocumentType(int index);
    Q_INVOKABLE void chooseExportFormat(int index);
    Q_INVOKABLE void draftPreview();
    Q_INVOKABLE void saveDocument();
    Q_INVOKABLE void openDocument();
    Q_INVOKABLE void copyContent();

    // The operations behind the buttons, awaitable for tests.
    QCoro::Task<> runDraft();
    QCoro::Task<> runSave();
    QCoro::Task<> runOpen();
    QCoro::Task<> runCopy();

signals:
    void studioChanged();
    void fieldsChanged();

private:
    // Where a rendered document goes: a place the user chooses, or a temporary copy opened in
    // the desktop's application for it.
    enum class Destination { chosenFile, application };
    QCoro::Task<> _export(Destination destination);
    // Renders the edited preview and downloads the file; nullopt (with the status saying
    // why) when there is nothing to render, the backend failed or the panel was closed.
    QCoro::Task<std::optional<QByteArray>> _render();
    void _setField(QString &field, const QString &text);

    RecordListModel *m_documentTypes;
    RecordListModel *m_exportFormats;
    QString m_documentType = QStringLiteral("letter");
    QString m_exportFormat = QStringLiteral("docx");
    QString m_draftNote;
    QStringList m_openQuestions;
    QString m_instruction;
    QString m_notes;
    QString m_references;
    QString m_title;
    QString m_preview;
};

} // namespace quillory
