/*
 * Keeps the spreadsheet panel's state, meaning the mode, the imported workbook's id and name and
 * the typed inputs, and turns button presses into backend requests. The methods that start work
 * check that the tool is attached and, except for copying, idle, then spawn a coroutine. An import
 * stores the file id that reports and copies need, while a run in narrative mode can go by
 * selected text alone. Reports and copies let the backend produce a file, then hand its id to one
 * shared download-and-save step. After each wait the coroutines check that the view model still
 * exists before they touch it.
 */
#include "spreadsheet_view_model.h"

#include "features/office_tools/local_files.h"
#include "features/office_tools/office_requests.h"

namespace quillory {

namespace {

const FileTypeGroup workbookFiles{QStringLiteral("Spreadsheets"), {QStringLiteral("xlsx"), QStringLiteral("csv")}};

const QList<ChoiceOption> &reportFormatList()
{
    // Each id serves twice in runReport: as the "format" value of the request and as the extension
    // of the saved file. A new format therefore needs an id that works as both.
    static const QList<ChoiceOption> formats{{QStringLiteral("pdf"), QStringLiteral("PDF with chart")},
                                             {QStringLiteral("csv"), QStringLiteral("CSV findings")}};
    return formats;
}

} // namespace

SpreadsheetViewModel::SpreadsheetViewModel(QObject *parent)
    : OfficeToolViewModel(parent),
      m_modes(new RecordListModel({"id", "label", "description", "icon"}, "id", this)),
      m_reportFormats(new RecordListModel({"id", "label"}, "id", this))
{
    m_modes->setRecords(pickerRecords(sheetModes()));
    m_reportFormats->setRecords(choiceRecords(reportFormatList()));
    setStatus(QString::fromLatin1(initialStatus));
}

const QList<AnalysisTool> &SpreadsheetViewModel::sheetModes()
{
    // The ids are also compared as literals: "inspect" is the fallback in setInitialMode, and
    // "formula" and "narrative" decide what canRun and runBody do. Renaming one here means
    // changing it there too. The last string of an entry is the endpoint that runMode calls.
    static const QList<AnalysisTool> modes{
        {{QStringLiteral("inspect"), QStringLiteral("Inspect columns"), QStringLiteral("What is in the sheet"),
          QStringLiteral("search")},
         QStringLiteral("Inspect sheet"),
         QStringLiteral("Inspecting sheet"),
         QStringLiteral("/api/v1/sheets/inspect")},
        {{QStringLiteral("formula"), QStringLiteral("Formula"), QStringLiteral("A calculation, explained"),
          QStringLiteral("lightbulb")},
         QStringLiteral("Explain formula"),
         QStringLiteral("Working out formula"),
         QStringLiteral("/api/v1/sheets/formula")},
        {{QStringLiteral("analyse"), QStringLiteral("Statistics and anomalies"),
          QStringLiteral("Totals, averages, and odd rows"), QStringLiteral("tune")},
         QStringLiteral("Analyse numbers"),
         QStringLiteral("Analysing numbers"),
         QStringLiteral("/api/v1/sheets/analyse")},
        {{QStringLiteral("narrative"), QStringLiteral("Convert to narrative"),
          QStringLiteral("The numbers, in sentences"), QStringLiteral("edit")},
         QStringLiteral("Write narrative"),
         QStringLiteral("Writing narrative"),
         QStringLiteral("/api/v1/sheets/narrative")},
    };
    return modes;
}

void SpreadsheetViewModel::setInitialMode(const QString &mode)
{
    // An unlisted mode such as "pivot" becomes "inspect", so m_mode always names an entry of
    // sheetModes(). If the panel is already in that mode, no signal goes out.
    const QString id = findTool(sheetModes(), mode) ? mode : QStringLiteral("inspect");
    if (id == m_mode)
        return;
    m_mode = id;
    emit sheetChanged();
}

void SpreadsheetViewModel::setSelectedText(const QString &text)
{
    if (text == m_selectedText)
        return;
    m_selectedText = text;
    emit sheetChanged();
}

QString SpreadsheetViewModel::runLabel() const
{
    // The lookup result is used without a null check. That holds because m_mode starts as
    // "inspect" and both places that write it accept listed ids only.
    return findTool(sheetModes(), m_mode)->buttonLabel;
}

QString SpreadsheetViewModel::runBusyLabel() const
{
    return findTool(sheetModes(), m_mode)->busyLabel;
}

QString SpreadsheetViewModel::fileLabel() const
{
    return m_fileName.isEmpty() ? QStringLiteral("Choose XLSX or CSV") : m_fileName;
}

int SpreadsheetViewModel::reportFormatIndex() const
{
    return choiceIndex(reportFormatList(), m_reportFormat);
}

void SpreadsheetViewModel::setCalculation(const QString &text)
{
    // Setting the same text again stops here, which keeps a two-way binding from looping. The
    // separate signal spares the bindings on sheetChanged from being evaluated again at each
    // keystroke.
    if (text == m_calculation)
        return;
    m_calculation = text;
    emit calculationChanged();
}

bool SpreadsheetViewModel::canRun() const
{
    // A selection of blanks alone does not count as text, and in the other three modes a selection
    // does not count at all without a workbook.
    return !m_fileId.isEmpty() || (m_mode == QLatin1String("narrative") && !m_selectedText.trimmed().isEmpty());
}

JsonBody SpreadsheetViewModel::runBody() const
{
    JsonBody body;
    // The parts are independent of each other. In narrative mode with file id "f1" and the
    // selection "Q1 10", the body carries both file_id and text; without a workbook it carries
    // text alone. The selection is trimmed only for the test and is sent as it was selected.
    if (!m_fileId.isEmpty())
        body.add(QStringLiteral("file_id"), m_fileId);
    if (m_mode == QLatin1String("formula"))
        body.add(QStringLiteral("description"), m_calculation.trimmed());
    if (m_mode == QLatin1String("narrative") && !m_selectedText.trimmed().isEmpty())
        body.add(QStringLiteral("text"), m_selectedText);
    return body;
}

void SpreadsheetViewModel::chooseMode(const QString &id)
{
    // Refusing a change during a run keeps the mode and its labels in line with the request under
    // way. Refusing unknown ids keeps the rule that runLabel and runMode rely on.
    if (isBusy() || !findTool(sheetModes(), id) || id == m_mode)
        return;
    m_mode = id;
    emit sheetChanged();
}

void SpreadsheetViewModel::chooseReportFormat(int index)
{
    // The busy test comes first, so pickChoice does not get to touch m_reportFormat during a run.
    if (!isBusy() && pickChoice(reportFormatList(), index, m_reportFormat))
        emit sheetChanged();
}

void SpreadsheetViewModel::importWorkbook()
{
    // The coroutine does not repeat these two checks, so code that awaits runImport directly has
    // to see to them itself. The same goes for the other operations below.
    if (attached() && !isBusy())
        spawn(runImport(), "workbook import");
}

void SpreadsheetViewModel::run()
{
    if (attached() && !isBusy())
        spawn(runMode(), "spreadsheet run");
}

void SpreadsheetViewModel::saveReport()
{
    if (attached() && !isBusy())
        spawn(runReport(), "spreadsheet report");
}

void SpreadsheetViewModel::createCopy()
{
    if (attached() && !isBusy())
        spawn(runCopy(), "workbook copy");
}

void SpreadsheetViewModel::copy()
{
    // Unlike the other actions this one is also open during a run; it takes the result text as it
    // stands at the moment of the call.
    if (attached())
        spawn(copyResult(), "copy of the spreadsheet result");
}

void SpreadsheetViewModel::act(const QString &key)
{
    if (key == QLatin1String("save-report"))
        saveReport();
    else if (key == QLatin1String("create-copy"))
        createCopy();
}

QCoro::Task<> SpreadsheetViewModel::runImport()
{
    // The view model can be destroyed while the coroutine is suspended. The QPointer then turns
    // null, so it has to be tested after each co_await before a member is used.
    QPointer self(this);
    try {
        auto choosing = chooseFileToOpen(workbookFiles);
        const std::optional<QString> path = co_await std::move(choosing);
        // A cancelled dialog gives no path and ends here, leaving an earlier import in place.
        if (!self || !path)
            co_return;
        // Created only once a file has been picked, so a cancelled dialog leaves the busy state
        // alone.
        BusyScope busy(this, BusyScope::Status::keep);
        auto upload = office::importFile(api(), QStringLiteral("sheets"), *path);
        const StoredUpload stored = co_await std::move(upload);
        if (!self)
            co_return;
        // Set only after the upload has succeeded, so a failed one keeps the previous workbook
        // usable. Id and name change together before the signal, so a binding never sees the name
        // of one file with the id of another.
        m_fileId = stored.id;
        m_fileName = stored.filename;
        emit sheetChanged();
        setStatus(QStringLiteral("Imported ") + stored.filename + QStringLiteral(". The original bytes are kept."));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

QCoro::Task<> SpreadsheetViewModel::runMode()
{
    if (!canRun()) {
        setStatus(QString::fromLatin1(noWorkbookStatus));
        co_return;
    }
    QPointer self(this);
    BusyScope busy(this, BusyScope::Status::keep);
    try {
        // Path and body are both worked out from the current mode before the coroutine first
        // suspends, so they belong to the same mode. The earlier result stays on screen until the
        // answer arrives.
        auto request = office::runAnalysis(api(), findTool(sheetModes(), m_mode)->path, runBody());
        const AnalysisResult result = co_await std::move(request);
        if (!self)
            co_return;
        setResultText(result.previewText);
        setStatus(QStringLiteral("The numbers come from the sheet. The upload was not changed."));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

// The parameters are taken by value because the coroutine outlives the expression that calls it:
// callers pass the temporary from safeFileName and await the task in a later statement, when a
// reference to it would dangle. Exceptions are not caught here; they reach the catch block of
// runReport or runCopy.
QCoro::Task<> SpreadsheetViewModel::_saveProduced(QString fileId, QString suggestedName, QString extension)
{
    if (fileId.isEmpty())
        co_return;
    QPointer self(this);
    auto download = office::downloadFile(api(), fileId);
    const QByteArray bytes = co_await std::move(download);
    if (!self)
        co_return;
    auto saving = saveAs(bytes, suggestedName, extension);
    co_await std::move(saving);
}

QCoro::Task<> SpreadsheetViewModel::runReport()
{
    if (m_fileId.isEmpty()) {
        setStatus(QString::fromLatin1(noWorkbookStatus));
        co_return;
    }
    // Copied before the first wait, so the request, the fallback name and the extension agree
    // whatever happens to m_reportFormat meanwhile. With "pdf" the fallback is "analysis.pdf".
    const QString format = m_reportFormat;
    JsonBody body;
    body.add(QStringLiteral("file_id"), m_fileId).add(QStringLiteral("format"), format);
    QPointer self(this);
    BusyScope busy(this, BusyScope::Status::keep);
    try {
        auto request = office::runAnalysis(api(), QStringLiteral("/api/v1/sheets/report"), body);
        const AnalysisResult report = co_await std::move(request);
        if (!self)
            co_return;
        const QString fallback = QStringLiteral("analysis.") + format;
        auto saving = _saveProduced(report.fileId, local_files::safeFileName(report.filename, fallback), format);
        co_await std::move(saving);
        if (!self)
            co_return;
        setStatus(QStringLiteral("Report saved. The uploaded file was not changed."));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

QCoro::Task<> SpreadsheetViewModel::runCopy()
{
    if (m_fileId.isEmpty()) {
        setStatus(QString::fromLatin1(noWorkbookStatus));
        co_return;
    }
    JsonBody body;
    body.add(QStringLiteral("file_id"), m_fileId).add(QStringLiteral("approve"), true);
    QPointer self(this);
    BusyScope busy(this, BusyScope::Status::keep);
    try {
        auto request = office::runAnalysis(api(), QStringLiteral("/api/v1/sheets/apply"), body);
        const AnalysisResult copy = co_await std::move(request);
        if (!self)
            co_return;
        // Case-sensitive on purpose: only a lower-case ".csv" answer is offered as CSV.
        const QString extension =
            copy.filename.endsWith(QLatin1String(".csv")) ? QStringLiteral("csv") : QStringLiteral("xlsx");
        // An answer named "out.csv" gives the fallback "analysis-copy.csv", while "Out.CSV" or an
        // empty name gives "analysis-copy.xlsx".
        const QString fallback = QStringLiteral("analysis-copy.") + extension;
        auto saving = _saveProduced(copy.fileId, local_files::safeFileName(copy.filename, fallback), extension);
        co_await std::move(saving);
        if (!self)
            co_return;
        // What the copy holds, and what of the original it could not keep, is the backend's
        // to say: it goes into the result.
        if (!copy.previewText.trimmed().isEmpty())
            setResultText(copy.previewText);
        setStatus(QStringLiteral("Saved a separate copy. The upload itself was not overwritten."));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

// Not a coroutine itself: it reads the result text at once and returns the task that copies it.
QCoro::Task<> SpreadsheetViewModel::copyResult()
{
    // The status line stays as it is: the result itself says what was copied.
    return copyWithStatus(resultText(), QString());
}

} // namespace quillory
