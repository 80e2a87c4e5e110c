/*
 * Takes source text through an outline draft to a rendered deck that is saved or opened. The
 * public actions check that the view model is attached and, apart from copying, not busy, and then
 * spawn a coroutine. runSave and runOpen both get the file from _render, which reports its own
 * failures and returns nothing in that case. The coroutines hold a QPointer to this object and
 * check it after an await before using members, because the panel may have closed meanwhile.
 */
#include "presentation_studio_view_model.h"

#include "features/office_tools/local_files.h"
#include "features/presentation_studio/presentation_records.h"
#include "shell/transform_controller.h"

#include <QDir>
#include <QScopeGuard>

namespace quillory {

PresentationStudioViewModel::PresentationStudioViewModel(QObject *parent)
    : OfficeToolViewModel(parent), m_themes(new RecordListModel({"id", "label"}, "id", this))
{
    m_themes->setRecords(choiceRecords(presentationThemes()));
}

// The first text given fills the source. A later one replaces it only while the user has not
// typed their own (the field is empty or still holds the text given last); a blank one (a
// capture that found nothing) never does.
void PresentationStudioViewModel::setSelectedText(const QString &text)
{
    // Suppose "A" was given and the user changed it to "B". When "C" arrives the field keeps "B",
    // but "C" is remembered as the text given last. If the user then empties the field, the next
    // new text fills it.
    if (m_sourceGiven && (text == m_lastGivenSource || text.trimmed().isEmpty()))
        return;
    if (!m_sourceGiven || m_source.isEmpty() || m_source == m_lastGivenSource)
        setSource(text);
    m_sourceGiven = true;
    m_lastGivenSource = text;
    emit studioChanged();
}

void PresentationStudioViewModel::setSourceLabel(const QString &label)
{
    if (label == m_sourceLabel)
        return;
    m_sourceLabel = label;
    emit studioChanged();
}

void PresentationStudioViewModel::_setField(QString &field, const QString &text)
{
    // Setting the text a field already holds sends no signal, so an editor that writes back what
    // it was just given does not start a loop.
    if (field == text)
        return;
    field = text;
    emit fieldsChanged();
}

void PresentationStudioViewModel::setSource(const QString &text)
{
    _setField(m_source, text);
}

void PresentationStudioViewModel::setDeckTitle(const QString &text)
{
    _setField(m_deckTitle, text);
}

void PresentationStudioViewModel::setOutline(const QString &text)
{
    _setField(m_outline, text);
}

int PresentationStudioViewModel::themeIndex() const
{
    return choiceIndex(presentationThemes(), m_theme);
}

QString PresentationStudioViewModel::outlineLabel() const
{
    // Below 1 means that no count is known, for instance before the first draft.
    if (m_contentSlides < 1)
        return QStringLiteral("Outline — edit before export");
    return QStringLiteral("Outline (%1 content slides)").arg(m_contentSlides);
}

QString PresentationStudioViewModel::suggestedFileName() const
{
    // A blank title still gives a usable name, "presentation.pptx".
    return presentationFileName(m_deckTitle) + QStringLiteral(".pptx");
}

void PresentationStudioViewModel::_setDrafting(bool drafting)
{
    m_drafting = drafting;
    emit studioChanged();
}

void PresentationStudioViewModel::chooseTheme(int index)
{
    // The theme is fixed while busy because _render reads m_theme again after its awaits to name
    // the theme in the status.
    if (!isBusy() && pickChoice(presentationThemes(), index, m_theme))
        emit studioChanged();
}

void PresentationStudioViewModel::createOutline()
{
    if (attached() && !isBusy())
        spawn(runDraft(), "presentation outline");
}

void PresentationStudioViewModel::savePowerPoint()
{
    if (attached() && !isBusy())
        spawn(runSave(), "presentation save");
}

void PresentationStudioViewModel::openPowerPoint()
{
    if (attached() && !isBusy())
        spawn(runOpen(), "presentation open");
}

void PresentationStudioViewModel::copyOutline()
{
    // Copying needs no busy check, since it only reads the outline.
    if (attached())
        spawn(runCopy(), "outline copy");
}

QCoro::Task<> PresentationStudioViewModel::runDraft()
{
    QPointer self(this);
    // With no source typed, the text is captured from the foreground instead, and what was
    // captured becomes the source.
    QString text = m_source.trimmed();
    if (text.isEmpty()) {
        auto capturing = transform().captureFromForeground(false);
        co_await std::move(capturing);
        if (!self)
            co_return;
        text = selectionText().trimmed();
        if (!text.isEmpty()) {
            setSource(text);
            // Recording the capture as given text lets a later selection replace it, as long as
            // the user has not edited it.
            m_lastGivenSource = text;
        }
    }
    if (text.isEmpty()) {
        setStatus(QString::fromUtf8(noSourceStatus));
        co_return;
    }
    BusyScope busy(this, BusyScope::Status::clear);
    m_draftNote.clear();
    _setDrafting(true);
    // The guard ends the drafting state on each way out: success, failure or early return. It is
    // destroyed before busy, so drafting is switched off first. It checks self because the object
    // may be gone by then.
    const auto drafted = qScopeGuard([self, this] {
        if (self)
            _setDrafting(false);
    });
    try {
        auto request = api().draftPresentation(text, m_deckTitle.trimmed());
        const QJsonObject answer = co_await std::move(request);
        if (!self)
            co_return;
        const PresentationDraft draft = PresentationDraft::fromJson(answer);
        setDeckTitle(draft.title);
        setOutline(draft.outlineText);
        // The draft's count is taken as content slides directly, unlike the count of a render,
        // which includes the title slide.
        m_contentSlides = int(draft.slideCount);
        m_draftNote = draft.note;
        emit studioChanged();
        setStatus(QString::fromUtf8(outlineReadyStatus));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

// Returns the file's bytes, or nothing when the outline is blank, a request fails or this object
// is gone. The first two have already set a status or shown the failure, so callers just stop.
QCoro::Task<std::optional<QByteArray>> PresentationStudioViewModel::_render()
{
    const QString outline = m_outline.trimmed();
    if (outline.isEmpty()) {
        setStatus(QString::fromUtf8(noOutlineStatus));
        co_return std::nullopt;
    }
    QPointer self(this);
    BusyScope busy(this, BusyScope::Status::clear);
    try {
        // The fallback title applies to the rendered deck only; the title field stays blank.
        const QString title = m_deckTitle.trimmed().isEmpty() ? QStringLiteral("Presentation") : m_deckTitle.trimmed();
        auto rendering = api().renderPresentation(outline, m_theme, title);
        const QJsonObject answer = co_await std::move(rendering);
        if (!self)
            co_return std::nullopt;
        const PresentationFileInfo file = PresentationFileInfo::fromJson(answer);
        // Rendering answers with an id, and the file itself takes a second request.
        auto download = api().downloadPresentation(file.id);
        const QByteArray bytes = co_await std::move(download);
        if (!self)
            co_return std::nullopt;
        if (file.slideCount >= 1) {
            // A render of 7 slides shows "Outline (6 content slides)", while the status below says
            // 7. A count below 1 leaves the earlier one in place.
            m_contentSlides = int(file.slideCount - 1);
            emit studioChanged();
        }
        setStatus(QStringLiteral("Exported %1 slides with the %2 theme.")
                      .arg(file.slideCount)
                      .arg(presentationThemeLabel(m_theme)));
        co_return bytes;
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<> PresentationStudioViewModel::runSave()
{
    QPointer self(this);
    auto rendering = _render();
    const std::optional<QByteArray> bytes = co_await std::move(rendering);
    if (!self || !bytes)
        co_return;
    try {
        const FileTypeGroup powerPoint{QStringLiteral("PowerPoint"), {QStringLiteral("pptx")}};
        auto saving = saveAs(*bytes, suggestedFileName(), powerPoint);
        const std::optional<QString> path = co_await std::move(saving);
        // Without a path nothing more is said, and the export status set by _render stays.
        if (self && path)
            setStatus(QStringLiteral("Saved ") + QDir::toNativeSeparators(*path));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

// The deck goes into a new folder of its own under the temporary folder (never a fixed,
// guessable path another user could have prepared) and opens in the desktop's application
// for .pptx files.
QCoro::Task<> PresentationStudioViewModel::runOpen()
{
    QPointer self(this);
    auto rendering = _render();
    const std::optional<QByteArray> bytes = co_await std::move(rendering);
    if (!self || !bytes)
        co_return;
    try {
        // The copy is not removed here, since the application started below still has to read it.
        const QString path =
            local_files::writeTemporaryCopy(QStringLiteral("quillory-deck-"), suggestedFileName(), *bytes);
        // The error is thrown so that the handler below shows it in the same way as a failed
        // write.
        if (!files().openInApplication(path))
            throw LocalError(QStringLiteral("No application opens %1.").arg(QDir::toNativeSeparators(path)));
        setStatus(QString::fromUtf8(openedStatus));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

QCoro::Task<> PresentationStudioViewModel::runCopy()
{
    const QString outline = m_outline.trimmed();
    if (outline.isEmpty()) {
        setStatus(QString::fromUtf8(nothingToCopyStatus));
        co_return;
    }
    // Nothing of this object is used after the await, so no check of self is needed.
    co_await copyWithStatus(outline, QString::fromUtf8(copiedStatus));
}

} // namespace quillory
