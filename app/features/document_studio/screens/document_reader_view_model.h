#pragma once

#include "features/office_tools/mini_app_option.h"
#include "features/office_tools/office_tool_view_model.h"
#include "shell/record_list_model.h"

namespace quillory {

// The document reader: upload a DOCX, PDF or TXT file (two for a comparison), pick a reading
// tool and run it; the answer comes from the file's text and is shown as the result.
class DocumentReaderViewModel : public OfficeToolViewModel {
    Q_OBJECT
    QML_ELEMENT

    // The action given by the workspace; an unknown one leaves "summarise".
    Q_PROPERTY(QString initialAction READ action WRITE setInitialAction NOTIFY readerChanged)
    Q_PROPERTY(QString action READ action NOTIFY readerChanged)
    // The reading tools for the picker (roles id, label, description, icon).
    Q_PROPERTY(quillory::RecordListModel *tools READ tools CONSTANT)
    Q_PROPERTY(QString runLabel READ runLabel NOTIFY readerChanged)
    Q_PROPERTY(QString runBusyLabel READ runBusyLabel NOTIFY readerChanged)
    Q_PROPERTY(QString leftFileLabel READ leftFileLabel NOTIFY readerChanged)
    Q_PROPERTY(QString rightFileLabel READ rightFileLabel NOTIFY readerChanged)
    Q_PROPERTY(bool asksQuestion READ asksQuestion NOTIFY readerChanged)
    Q_PROPERTY(bool compares READ compares NOTIFY readerChanged)
    Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY questionChanged)

public:
    enum class Slot { left, right };

    static constexpr const char *noFileStatus = "Import a document first.";

    explicit DocumentReaderViewModel(QObject *parent = nullptr);

    static const QList<AnalysisTool> &readingTools();

    QString action() const { return m_action; }
    void setInitialAction(const QString &action);
    RecordListModel *tools() const { return m_tools; }
    QString runLabel() const;
    QString runBusyLabel() const;
    QString leftFileLabel() const;
    QString rightFileLabel() const;
    bool asksQuestion() const { return m_action == QLatin1String("ask"); }
    bool compares() const { return m_action == QLatin1String("compare"); }
    QString question() const { return m_question; }
    void setQuestion(const QString &question);
    QString leftFileId() const { return m_left.id; }
    QString rightFileId() const { return m_right.id; }

    Q_INVOKABLE void chooseAction(const QString &id);
    Q_INVOKABLE void importLeft();
    Q_INVOKABLE void importRight();
    Q_INVOKABLE void run();
    Q_INVOKABLE void copy();

    // The operations behind the buttons, awaitable for tests.
    QCoro::Task<> importInto(Slot slot);
    QCoro::Task<> runTool();
    QCoro::Task<> copyResult();

signals:
    void readerChanged();
    void questionChanged();

private:
    struct Upload {
        QString id;
        QString name;
    };

    RecordListModel *m_tools;
    QString m_action = QStringLiteral("summarise");
    Upload m_left;
    Upload m_right;
    QString m_question;
};

} // namespace quillory
