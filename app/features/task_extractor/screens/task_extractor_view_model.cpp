/*
 * Turns source text into a task list through the backend and exports that list as a file. The
 * source comes from the first selection or from typing; extraction puts the list into the result
 * text, and saving sends that text back together with the chosen kind. Saving then downloads the
 * produced file and asks where to put it. The two backend operations run as spawned coroutines,
 * one at a time when started by the buttons, and check after each wait that the view model still
 * exists.
 */
#include "task_extractor_view_model.h"

#include "core/api/json_body.h"
#include "features/office_tools/local_files.h"
#include "features/office_tools/office_requests.h"

#include <QDir>

namespace quillory {

TaskExtractorViewModel::TaskExtractorViewModel(QObject *parent)
    : OfficeToolViewModel(parent), m_kinds(new RecordListModel({"id", "label", "description", "icon"}, "id", this))
{
    QList<QVariantMap> records;
    for (const MiniAppOption &kind : exportKinds()) {
        // These keys have to match the role names given to the model in the initialiser list
        // above.
        records.append({{QStringLiteral("id"), kind.id},
                        {QStringLiteral("label"), kind.label},
                        {QStringLiteral("description"), kind.description},
                        {QStringLiteral("icon"), kind.icon}});
    }
    m_kinds->setRecords(records);
    setStatus(QString::fromUtf8(initialStatus));
}

const QList<MiniAppOption> &TaskExtractorViewModel::exportKinds()
{
    // The ids go to the backend as "kind" and are matched as literals in extensionFor. A new kind
    // without a branch there is saved as docx.
    static const QList<MiniAppOption> kinds{
        {QStringLiteral("checklist"), QStringLiteral("Checklist"), QStringLiteral("A simple list of next steps"),
         QStringLiteral("tasks")},
        {QStringLiteral("register"), QStringLiteral("Action register"),
         QStringLiteral("Owner and deadline, when stated"), QStringLiteral("data")},
        {QStringLiteral("reminder"), QStringLiteral("Draft reminder"),
         QStringLiteral("A note you can copy. It is not sent"), QStringLiteral("email")},
    };
    return kinds;
}

QString TaskExtractorViewModel::extensionFor(const QString &kind)
{
    if (kind == QLatin1String("register"))
        return QStringLiteral("csv");
    if (kind == QLatin1String("reminder"))
        return QStringLiteral("txt");
    // Covers "checklist" and also any id that is not known.
    return QStringLiteral("docx");
}

// The source is filled from the selection once, when the panel is created; a later selection
// does not replace what is there.
void TaskExtractorViewModel::setSelectedText(const QString &text)
{
    // An empty selection equals the initial value and returns here, so it does not use up the one
    // chance to fill the source. Given "", then "Pay rent", then "Book room", the source becomes
    // "Pay rent" and stays so, while m_selectedText ends as "Book room".
    if (text == m_selectedText)
        return;
    m_selectedText = text;
    if (!m_sourceGiven) {
        m_sourceGiven = true;
        setSource(text);
    }
    emit taskChanged();
}

void TaskExtractorViewModel::setSource(const QString &text)
{
    if (text == m_source)
        return;
    m_source = text;
    emit sourceChanged();
}

void TaskExtractorViewModel::chooseKind(const QString &id)
{
    // The kind must not change during a save: runSave sends m_kind with the request and reads it
    // again after the download to pick the extension. A switch from checklist to register in
    // between would name a docx file as csv.
    if (isBusy() || id == m_kind)
        return;
    // An id that is not in the list changes nothing and sends no signal.
    for (const MiniAppOption &kind : exportKinds()) {
        if (kind.id == id) {
            m_kind = id;
            emit taskChanged();
            return;
        }
    }
}

void TaskExtractorViewModel::extract()
{
    if (attached() && !isBusy())
        spawn(runExtract(), "task extraction");
}

void TaskExtractorViewModel::saveList()
{
    if (attached() && !isBusy())
        spawn(runSave(), "task list export");
}

void TaskExtractorViewModel::copy()
{
    // Copying needs no idle tool, unlike extracting and saving.
    if (attached())
        spawn(copyResult(), "task list copy");
}

QCoro::Task<> TaskExtractorViewModel::runExtract()
{
    // Source text of blanks alone counts as none: the user gets a hint and no request is made.
    const QString text = m_source.trimmed();
    if (text.isEmpty()) {
        setStatus(QString::fromUtf8(noSourceStatus));
        co_return;
    }
    // Becomes null if the view model is destroyed during the wait; neither the result nor an error
    // is shown then.
    QPointer self(this);
    BusyScope busy(this, BusyScope::Status::keep);
    try {
        JsonBody body;
        body.add(QStringLiteral("text"), text);
        auto request = office::runAnalysis(api(), QStringLiteral("/api/v1/tasks/extract"), body);
        const AnalysisResult result = co_await std::move(request);
        if (!self)
            co_return;
        // Replaces whatever list was there, edits included, and is what the next save will send.
        setResultText(result.previewText);
        setStatus(QString::fromUtf8(extractedStatus));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

// Waits three times, for the export, the download and the save dialog, and tests self after each.
// An exception from any of them ends up in the one catch block below.
QCoro::Task<> TaskExtractorViewModel::runSave()
{
    const QString text = m_source.trimmed();
    if (text.isEmpty()) {
        setStatus(QString::fromUtf8(noSourceStatus));
        co_return;
    }
    QPointer self(this);
    BusyScope busy(this, BusyScope::Status::keep);
    try {
        JsonBody body;
        body.add(QStringLiteral("text"), text).add(QStringLiteral("kind"), m_kind);
        // The file holds the list on screen, as extracted or edited; without one the
        // backend extracts it first.
        const QString list = resultText().trimmed();
        // Without a list the key is left out altogether, so the backend sees no "task_list" rather
        // than an empty one.
        if (!list.isEmpty())
            body.add(QStringLiteral("task_list"), list);
        auto request = office::runAnalysis(api(), QStringLiteral("/api/v1/tasks/export"), body);
        const AnalysisResult result = co_await std::move(request);
        if (!self)
            co_return;
        auto download = office::downloadFile(api(), result.fileId);
        const QByteArray bytes = co_await std::move(download);
        if (!self)
            co_return;
        const QString extension = extensionFor(m_kind);
        // The fallback name follows the kind: "register" gives "tasks.csv" and "reminder" gives
        // "tasks.txt".
        const QString name = local_files::safeFileName(result.filename, QStringLiteral("tasks.") + extension);
        auto saving = saveAs(bytes, name, extension);
        const std::optional<QString> path = co_await std::move(saving);
        if (!self)
            co_return;
        // No path means that nothing was saved, which is reported as a plain status and not as a
        // failure.
        setStatus(path ? QStringLiteral("Saved ") + QDir::toNativeSeparators(*path)
                          + QStringLiteral(". No reminder was sent.")
                       : QString::fromUtf8(notSavedStatus));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

QCoro::Task<> TaskExtractorViewModel::copyResult()
{
    // The status line stays as it is: the result itself says what was copied.
    return copyWithStatus(resultText(), QString());
}

} // namespace quillory
