/*
 * Turns the typed brief into a draft through the backend, then renders the edited preview and
 * hands the bytes to a chosen file or to a temporary copy that is opened. The button slots check
 * the state and spawn the matching coroutine; saving and opening share _export, which gets its
 * bytes from _render. Each coroutine that waits holds a QPointer to the view model and tests it
 * after the wait, because the panel can be closed meanwhile. Title and preview are shared by
 * drafting and export, so an export carries the user's edits.
 */
#include "document_studio_view_model.h"

#include "features/document_studio/document_draft.h"
#include "features/office_tools/local_files.h"
#include "features/office_tools/office_records.h"

#include <QDir>

namespace quillory {

DocumentStudioViewModel::DocumentStudioViewModel(QObject *parent)
    : OfficeToolViewModel(parent),
      m_documentTypes(new RecordListModel({"id", "label"}, "id", this)),
      m_exportFormats(new RecordListModel({"id", "label"}, "id", this))
{
    m_documentTypes->setRecords(choiceRecords(studioDocumentTypes()));
    m_exportFormats->setRecords(choiceRecords(studioExportFormats()));
}

int DocumentStudioViewModel::documentTypeIndex() const
{
    return choiceIndex(studioDocumentTypes(), m_documentType);
}

int DocumentStudioViewModel::exportFormatIndex() const
{
    return choiceIndex(studioExportFormats(), m_exportFormat);
}

// With the questions "Who signs?" and "Which date?" the result is "Still needed: Who signs? Which
// date?".
QString DocumentStudioViewModel::questionsHint() const
{
    if (m_openQuestions.isEmpty())
        return {};
    return QStringLiteral("Still needed: ") + m_openQuestions.join(QLatin1Char(' '));
}

// Setting the same text again emits nothing, so a two-way binding between an input and its
// property settles after one round. The five text fields share fieldsChanged, so an edit of one
// makes the bindings of the others read again too.
void DocumentStudioViewModel::_setField(QString &field, const QString &text)
{
    if (field == text)
        return;
    field = text;
    emit fieldsChanged();
}

void DocumentStudioViewModel::setInstruction(const QString &text)
{
    _setField(m_instruction, text);
}

void DocumentStudioViewModel::setNotes(const QString &text)
{
    _setField(m_notes, text);
}

void DocumentStudioViewModel::setReferences(const QString &text)
{
    _setField(m_references, text);
}

void DocumentStudioViewModel::setTitle(const QString &text)
{
    _setField(m_title, text);
}

void DocumentStudioViewModel::setPreview(const QString &text)
{
    _setField(m_preview, text);
}

QString DocumentStudioViewModel::extension() const
{
    return m_exportFormat == QLatin1String("pdf") ? QStringLiteral("pdf") : QStringLiteral("docx");
}

QString DocumentStudioViewModel::suggestedFileName() const
{
    return studioFileName(m_title) + QLatin1Char('.') + extension();
}

void DocumentStudioViewModel::chooseDocumentType(int index)
{
    if (!isBusy() && pickChoice(studioDocumentTypes(), index, m_documentType))
        emit studioChanged();
}

void DocumentStudioViewModel::chooseExportFormat(int index)
{
    // The format is held while a request runs: _export reads the extension only after the bytes
    // have arrived, so a switch from docx to pdf in between would put Word bytes under a .pdf
    // name.
    if (!isBusy() && pickChoice(studioExportFormats(), index, m_exportFormat))
        emit studioChanged();
}

void DocumentStudioViewModel::draftPreview()
{
    // A click during a running request is dropped, not queued.
    if (attached() && !isBusy())
        spawn(runDraft(), "document draft");
}

void DocumentStudioViewModel::saveDocument()
{
    if (attached() && !isBusy())
        spawn(runSave(), "document save");
}

void DocumentStudioViewModel::openDocument()
{
    if (attached() && !isBusy())
        spawn(runOpen(), "document open");
}

void DocumentStudioViewModel::copyContent()
{
    // Copying does not look at the busy state: it only reads the preview, so it can run beside a
    // request.
    if (attached())
        spawn(runCopy(), "document copy");
}

QCoro::Task<> DocumentStudioViewModel::runDraft()
{
    const QString instruction = m_instruction.trimmed();
    // The text is already trimmed, so a brief of spaces or line breaks counts as empty. The return
    // comes before the busy scope and before any request.
    if (instruction.isEmpty()) {
        setStatus(QString::fromLatin1(noInstructionStatus));
        co_return;
    }
    QPointer self(this);
    BusyScope busy(this, BusyScope::Status::clear);
    try {
        auto request = api().draftDocument(m_documentType, instruction, m_notes.trimmed(), m_references.trimmed(),
                                           m_title.trimmed());
        const QJsonObject answer = co_await std::move(request);
        if (!self)
            co_return;
        const DocumentDraft draft = DocumentDraft::fromJson(answer);
        // The setters emit fieldsChanged only where the text differs. The note and the questions
        // are written directly, so studioChanged follows once both are in place.
        setTitle(draft.title);
        setPreview(draft.previewText);
        m_draftNote = draft.note;
        m_openQuestions = draft.questions;
        emit studioChanged();
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

// Makes two requests in a row: the first renders and answers with a file record, the second
// fetches the bytes under that record's id.
QCoro::Task<std::optional<QByteArray>> DocumentStudioViewModel::_render()
{
    const QString title = m_title.trimmed();
    const QString preview = m_preview.trimmed();
    if (title.isEmpty() || preview.isEmpty()) {
        setStatus(QString::fromLatin1(nothingToExportStatus));
        co_return std::nullopt;
    }
    QPointer self(this);
    // The scope ends with this coroutine, so it covers rendering and download but not the wait for
    // the user's choice of a file in _export.
    BusyScope busy(this, BusyScope::Status::keep);
    try {
        auto rendering = api().renderDocument(m_documentType, m_exportFormat, preview, title);
        const QJsonObject answer = co_await std::move(rendering);
        if (!self)
            co_return std::nullopt;
        const DocumentFileInfo file = DocumentFileInfo::fromJson(answer);
        auto download = api().downloadDocument(file.id);
        const QByteArray bytes = co_await std::move(download);
        if (!self)
            co_return std::nullopt;
        co_return bytes;
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
    // Reached only after the catch block; the other paths return inside the try.
    co_return std::nullopt;
}

// Not a coroutine itself: it passes on the task of _export, so awaiting it awaits the whole
// export.
QCoro::Task<> DocumentStudioViewModel::runSave()
{
    return _export(Destination::chosenFile);
}

QCoro::Task<> DocumentStudioViewModel::runOpen()
{
    return _export(Destination::application);
}

QCoro::Task<> DocumentStudioViewModel::_export(Destination destination)
{
    QPointer self(this);
    auto rendering = _render();
    const std::optional<QByteArray> bytes = co_await std::move(rendering);
    // An empty result needs no message here, since _render has already set the status or shown the
    // failure.
    if (!self || !bytes)
        co_return;
    try {
        if (destination == Destination::chosenFile) {
            auto saving = saveAs(*bytes, suggestedFileName(), extension());
            const std::optional<QString> path = co_await std::move(saving);
            // Without a path the status stays as it was.
            if (self && path)
                setStatus(QStringLiteral("Saved ") + QDir::toNativeSeparators(*path));
            co_return;
        }
        // This branch has no further co_await, so the test of self above still holds for the calls
        // below. The LocalError is caught at the end of this method and shown in the same way as
        // other failures.
        const QString path =
            local_files::writeTemporaryCopy(QStringLiteral("quillory-doc-"), suggestedFileName(), *bytes);
        if (!files().openInApplication(path))
            throw LocalError(QStringLiteral("No application opens %1.").arg(QDir::toNativeSeparators(path)));
        setStatus(QStringLiteral("Opened ") + QDir::toNativeSeparators(path));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

QCoro::Task<> DocumentStudioViewModel::runCopy()
{
    QPointer self(this);
    try {
        auto copying = copyText(m_preview.trimmed());
        const bool copied = co_await std::move(copying);
        if (self)
            setStatus(copied ? QStringLiteral("Copied the preview.") : QStringLiteral("Nothing to copy yet."));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

} // namespace quillory
