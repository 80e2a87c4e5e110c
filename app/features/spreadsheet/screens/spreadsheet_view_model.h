#pragma once

#include "features/office_tools/mini_app_option.h"
#include "features/office_tools/office_tool_view_model.h"
#include "shell/record_list_model.h"

namespace quillory {

// The spreadsheet tool: import an XLSX or CSV workbook, then inspect its columns, explain a
// calculation, report statistics and anomalies or put the numbers into sentences; save a
// report (PDF with a chart, or CSV findings) or a separate marked-up copy. The uploaded
// workbook itself is never changed.
class SpreadsheetViewModel : public OfficeToolViewModel {
    Q_OBJECT
    QML_ELEMENT

    // The mode the panel was opened with; an unknown one leaves "inspect".
    Q_PROPERTY(QString initialMode READ mode WRITE setInitialMode NOTIFY sheetChanged)
    // The selected text the panel was opened with ("" without a selection).
    Q_PROPERTY(QString selectedText READ selectedText WRITE setSelectedText NOTIFY sheetChanged)
    Q_PROPERTY(QString mode READ mode NOTIFY sheetChanged)
    // The modes for the picker (roles id, label, description, icon).
    Q_PROPERTY(quillory::RecordListModel *modes READ modes CONSTANT)
    Q_PROPERTY(QString runLabel READ runLabel NOTIFY sheetChanged)
    Q_PROPERTY(QString runBusyLabel READ runBusyLabel NOTIFY sheetChanged)
    Q_PROPERTY(QString fileLabel READ fileLabel NOTIFY sheetChanged)
    Q_PROPERTY(bool explainsFormula READ explainsFormula NOTIFY sheetChanged)
    // The report formats (roles id, label) and the chosen one's index.
    Q_PROPERTY(quillory::RecordListModel *reportFormats READ reportFormats CONSTANT)
    Q_PROPERTY(int reportFormatIndex READ reportFormatIndex NOTIFY sheetChanged)
    Q_PROPERTY(QString calculation READ calculation WRITE setCalculation NOTIFY calculationChanged)

public:
    static constexpr const char *noWorkbookStatus = "Import a spreadsheet first.";
    static constexpr const char *initialStatus = "The uploaded workbook is not changed.";

    explicit SpreadsheetViewModel(QObject *parent = nullptr);

    static const QList<AnalysisTool> &sheetModes();

    QString mode() const { return m_mode; }
    void setInitialMode(const QString &mode);
    QString selectedText() const { return m_selectedText; }
    void setSelectedText(const QString &text);
    RecordListModel *modes() const { return m_modes; }
    QString runLabel() const;
    QString runBusyLabel() const;
    QString fileLabel() const;
    bool explainsFormula() const { return m_mode == QLatin1String("formula"); }
    RecordListModel *reportFormats() const { return m_reportFormats; }
    int reportFormatIndex() const;
    QString reportFormat() const { return m_reportFormat; }
    QString calculation() const { return m_calculation; }
    void setCalculation(const QString &text);
    QString fileId() const { return m_fileId; }

    // Whether a run may be sent now: with a workbook, or in "narrative" with selected text.
    bool canRun() const;
    // The body of the current mode's request.
    JsonBody runBody() const;

    Q_INVOKABLE void chooseMode(const QString &id);
    Q_INVOKABLE void chooseReportFormat(int index);
    Q_INVOKABLE void importWorkbook();
    Q_INVOKABLE void run();
    Q_INVOKABLE void saveReport();
    Q_INVOKABLE void createCopy();
    Q_INVOKABLE void copy();
    // The frame's further actions by key: "save-report" and "create-copy".
    Q_INVOKABLE void act(const QString &key);

    // The operations behind the buttons, awaitable for tests.
    QCoro::Task<> runImport();
    QCoro::Task<> runMode();
    QCoro::Task<> runReport();
    QCoro::Task<> runCopy();
    QCoro::Task<> copyResult();

signals:
    void sheetChanged();
    void calculationChanged();

private:
    // Downloads a produced file and offers to save it under `suggestedName`.
    QCoro::Task<> _saveProduced(QString fileId, QString suggestedName, QString extension);

    RecordListModel *m_modes;
    RecordListModel *m_reportFormats;
    QString m_mode = QStringLiteral("inspect");
    QString m_selectedText;
    QString m_reportFormat = QStringLiteral("pdf");
    QString m_fileId;
    QString m_fileName;
    QString m_calculation;
};

} // namespace quillory
