/*
 * Carries a selection through its steps: read from the host, sent to a tool, shown as a preview,
 * then put back or copied. The steps take their next session mostly from SelectionLifecycle and
 * store it through _update(), which replaces the state and emits the signals that fit the change.
 * Operations that wait for the host or the backend are coroutines; after a wait they check that
 * the controller still exists before touching it, and build on the state as it is by then. Tools
 * that run locally report through the same session with beginLocalAction(), applyLocalPreview()
 * and failLocalAction().
 */
#include "shell/transform_controller.h"
#include "core/log_categories.h"

#include "core/api/api_exception.h"
#include <quillory/catalogue/tool_catalogue.h>
#include "features/text_capture/selection_lifecycle.h"
#include "features/writing/white_space.h"
#include "features/writing/writing_tools.h"

#include <QPointer>

namespace quillory {

TransformController::TransformController(ServiceRegistry &registry, TransformServices services, QObject *parent)
    : StateHolder<TransformState>(TransformState{}, parent), m_registry(registry), m_services(services)
{
}

SelectionService &TransformController::_selection()
{
    return m_registry.read(*m_services.selectionService);
}
QuilloryApi &TransformController::_api()
{
    return m_registry.read(*m_services.api);
}

// The single way state changes here. Changes that leave the state equal end early, so setting the
// same prompt twice emits nothing the second time.
void TransformController::_update(TransformState::Changes changes)
{
    TransformState next = state().copyWith(std::move(changes));
    if (next == state())
        return;
    // Compared before setState(), which replaces the old state and takes next's contents; the
    // signals follow it so that listeners read the new state.
    const bool session = !(next.session == state().session);
    const bool tool = next.writingToolId != state().writingToolId || next.writingOptions != state().writingOptions
        || next.showWritingDiff != state().showWritingDiff;
    const bool ask = next.askPrompt != state().askPrompt;
    setState(std::move(next));
    if (session)
        emit sessionChanged();
    if (tool)
        emit toolChanged();
    if (ask)
        emit askPromptChanged();
}

// Gives the replacement the white space around the original where it has none of its own. For "
// Hello\n" and "Hi", lead is 2 and trail is 1, which gives "  Hi\n"; " Hi" keeps its own single
// space in front and becomes " Hi\n".
QString TransformController::keepOuterWhiteSpace(const QString &original, const QString &replacement)
{
    // Also guards front() and back() below, which need a non-empty string.
    if (replacement.isEmpty() || original.trimmed().isEmpty())
        return replacement;
    qsizetype lead = 0;
    while (lead < original.size() && isWhiteSpace(original[lead].unicode()))
        ++lead;
    // Counts only what the leading run left over, so the two runs cannot overlap.
    qsizetype trail = 0;
    while (trail < original.size() - lead && isWhiteSpace(original[original.size() - 1 - trail].unicode()))
        ++trail;
    QString result = replacement;
    if (lead > 0 && !isWhiteSpace(result.front().unicode()))
        result.prepend(original.left(lead));
    if (trail > 0 && !isWhiteSpace(result.back().unicode()))
        result.append(original.right(trail));
    return result;
}

void TransformController::resetSession()
{
    _update({.clearSession = true});
}

// Turns an exception into a failed outcome, so that callers treat a thrown failure and one
// reported by the host along the same path.
SelectionOutcome TransformController::_hostFailure(const std::exception &error)
{
    qCWarning(transformLog, "The selection call failed: %s", error.what());
    return SelectionOutcome::fail(QStringLiteral("failed"),
                                  QStringLiteral("The desktop host could not handle the selection: ")
                                      + QString::fromUtf8(error.what()));
}

QCoro::Task<> TransformController::captureFromForeground(bool keepPreviousOnFailure)
{
    QPointer self = this;
    // Copied before beginCapture() replaces the session, so that it can be put back after a failed
    // capture.
    const std::optional<SelectionContext> previous = state().session.context;
    _update({.session = SelectionLifecycle::beginCapture(state().session)});
    SelectionOutcome outcome;
    try {
        outcome = co_await _selection().capture();
    } catch (const std::exception &e) {
        outcome = _hostFailure(e);
    }
    // self is tested first: if the controller was destroyed during the wait, m_disposed can no
    // longer be read.
    if (!self || m_disposed)
        co_return;
    // A successful call that brings only white space does not count as a capture.
    const bool captured = outcome.ok && outcome.context && !outcome.context->text.trimmed().isEmpty();
    // The earlier selection returns as captured with the error cleared, so the failed attempt is
    // not shown. Without a usable earlier text the outcome is applied as it is.
    if (keepPreviousOnFailure && !captured && previous && !previous->text.trimmed().isEmpty()) {
        _update({.session = state().session.copyWith(
                     {.phase = SelectionPhase::captured, .context = previous, .clearError = true})});
        co_return;
    }
    _update({.session = SelectionLifecycle::applyCapture(state().session, outcome)});
}

QCoro::Task<> TransformController::retryCapture()
{
    // No falling back here: a failed retry shows its failure instead of the earlier selection.
    co_await captureFromForeground(false);
}

QCoro::Task<QString> TransformController::captureWritingSource()
{
    QPointer self = this;
    co_await captureFromForeground();
    if (!self || !state().session.context)
        co_return QString();
    // The text goes out untrimmed, unlike the source that runTransform() takes.
    co_return state().session.context->text;
}

QString TransformController::backendToolIdFor(AssistantCategory category, const QString &writingToolId)
{
    if (category == AssistantCategory::writing)
        return writingToolId;
    // Outside writing, the user's writing tool plays no part: the category's default tool is used,
    // or ask_ai when the catalogue names none.
    const QString id = ToolCatalogue::instance().defaultToolId(infoFor(category).toolCategory);
    return id.isEmpty() ? QStringLiteral("ask_ai") : id;
}

QString TransformController::storedContextToolId(const QString &routerToolId)
{
    return ToolCatalogue::instance().backendToolId(routerToolId);
}

void TransformController::selectWritingTool(const QString &id)
{
    const WritingTool &tool = writingToolById(id);
    // The preview, note and error came from the previous tool and are cleared. The id and the
    // default options are both taken from the tool that was found, so they always belong together.
    _update({.session = state().session.copyWith({.clearPreview = true, .clearNote = true, .clearError = true}),
             .writingToolId = tool.id,
             .writingOptions = defaultOptionsFor(tool),
             .showWritingDiff = false});
}

void TransformController::setWritingOption(const QString &key, const QString &value)
{
    // Edits a copy, because _update() must still see the old options to notice the change. An
    // existing value for the key is overwritten.
    QMap<QString, QString> options = state().writingOptions;
    options.insert(key, value);
    _update({.writingOptions = std::move(options)});
}

void TransformController::toggleWritingDiff()
{
    _update({.showWritingDiff = !state().showWritingDiff});
}

void TransformController::setAskPrompt(const QString &text)
{
    _update({.askPrompt = text});
}

// Runs one tool in a fixed order: find the source, choose the tool, refuse what cannot run, send
// the request, then store the answer as a preview or a failure. The refusals come before
// beginTransform(), so they send nothing.
QCoro::Task<> TransformController::runTransform(QString sourceText)
{
    QPointer self = this;
    QString source = sourceText.trimmed();
    if (source.isEmpty()) {
        // Without a given text the foreground selection is read anew; if that fails, the earlier
        // one is used.
        co_await captureFromForeground(true);
        if (!self || m_disposed)
            co_return;
        source = state().session.context ? state().session.context->text.trimmed() : QString();
    }
    // Asked after the capture, so the target is what the shell has open by then. Without a reader
    // the category is writing.
    const TransformTarget target = m_target ? m_target() : TransformTarget{};
    const AssistantCategory category = target.category.value_or(AssistantCategory::writing);
    // The summarize context tool wins over the category: with Ask AI open it still runs summarize,
    // needs a source and sends no question.
    const QString toolId = target.contextToolId == u"summarize" ? QStringLiteral("summarize")
                                                                : backendToolIdFor(category, state().writingToolId);
    const bool summarize = toolId == u"summarize";
    const QString question = state().askPrompt.trimmed();

    // Must stay ahead of executeApp(), so that the text for this tool is not sent to the backend.
    if (toolId == u"secure_text") {
        _update({.session = SelectionLifecycle::fail(state().session, QStringLiteral("local_only"),
                                                     QString::fromUtf8(localOnlyMessage))});
        co_return;
    }
    // Only Ask AI may go on without a source, as its question can stand alone; the next check
    // catches the case where that is empty too.
    if (source.isEmpty() && (category != AssistantCategory::askAi || summarize)) {
        _update({.session = SelectionLifecycle::fail(state().session,
                                                     QString::fromUtf8(SelectionLifecycle::emptySelectionCode),
                                                     QString::fromUtf8(noSourceMessage))});
        co_return;
    }
    if (category == AssistantCategory::askAi && source.isEmpty() && question.isEmpty()) {
        _update({.session = SelectionLifecycle::fail(state().session,
                                                     QString::fromUtf8(SelectionLifecycle::emptySelectionCode),
                                                     QString::fromUtf8(noQuestionMessage))});
        co_return;
    }

    _update({.session = SelectionLifecycle::beginTransform(state().session)});
    QMap<QString, QString> inputs;
    if (!source.isEmpty())
        inputs.insert(QStringLiteral("text"), source);
    // Sent even when empty, which happens when there is a source but no question was typed.
    if (category == AssistantCategory::askAi && !summarize)
        inputs.insert(QStringLiteral("question"), question);
    if (category == AssistantCategory::writing) {
        const QMap<QString, QString> options = state().writingOptions;
        // Inserted after the text, and insert() overwrites, so an option must not use the key
        // "text".
        for (auto it = options.cbegin(); it != options.cend(); ++it)
            inputs.insert(it.key(), it.value());
    }

    // The answer or failure is kept in locals, and the handlers use nothing of the controller, so
    // one check after the try block covers every way out of the request.
    std::optional<QString> result;
    QString note;
    std::optional<ApiException> apiError;
    bool unreadable = false;
    try {
        const AppExecutionResult answer = co_await _api().executeApp(toolId, inputs);
        result = answer.text;
        note = answer.note;
    } catch (const ApiException &e) {
        apiError = e;
    } catch (const std::exception &e) {
        qCWarning(transformLog, "%s did not finish: %s", qPrintable(toolId), e.what());
        unreadable = true;
    }
    if (!self || m_disposed)
        co_return;

    if (result) {
        _update({.session = SelectionLifecycle::applyPreview(
                     state().session, *result, note.isEmpty() ? std::nullopt : std::optional<QString>(note))});
    } else if (apiError && (apiError->code() == u"llm_not_configured" || apiError->statusCode() == 503)) {
        // Without a language model the flow stays testable: the source stands in for the result.
        const QString stand = source.isEmpty() ? question : source;
        _update({.session = SelectionLifecycle::applyPreview(state().session, stand, QString::fromUtf8(gatewayNote))});
    } else if (apiError) {
        _update({.session = SelectionLifecycle::fail(
                     state().session, apiError->code().value_or(QStringLiteral("failed")), apiError->message())});
    } else if (unreadable) {
        _update({.session = SelectionLifecycle::fail(state().session, QStringLiteral("failed"),
                                                     QString::fromUtf8(unreadableAnswerMessage))});
    }
}

QCoro::Task<> TransformController::submitAskPreview()
{
    co_await runTransform(QString());
}

QCoro::Task<> TransformController::replaceSelection(bool allowPaste)
{
    const SelectionSession &session = state().session;
    // An empty preview is not written, since it would delete the user's selection.
    if (!session.context || !session.previewText || session.previewText->isEmpty())
        co_return;
    QPointer self = this;
    // Copied because session refers into the state, which the _update() below replaces, and the
    // context is still needed after the waits.
    const SelectionContext context = *session.context;
    // The white space is added only to what goes to the host; the preview in the state stays as
    // the tool gave it.
    const QString replacement = keepOuterWhiteSpace(context.text, *session.previewText);
    _update({.session = SelectionLifecycle::beginReplace(state().session)});
    // Typing in a field of the panel took the keyboard from the user's window; its text
    // control can be written natively only once it has the keyboard again.
    if (m_services.windowsHost) {
        try {
            // A failure here is only logged, and the replace is still tried.
            co_await m_registry.read(*m_services.windowsHost).restoreNoActivate();
        } catch (const std::exception &e) {
            qCWarning(shellLog, "Giving the keyboard back before the replace failed: %s", e.what());
        }
        if (!self || m_disposed)
            co_return;
    }
    SelectionOutcome outcome;
    try {
        outcome = co_await _selection().replace(context, replacement, allowPaste);
    } catch (const std::exception &e) {
        outcome = _hostFailure(e);
    }
    if (!self || m_disposed)
        co_return;
    _update({.session = SelectionLifecycle::applyReplace(state().session, outcome)});
}

QCoro::Task<> TransformController::confirmPaste()
{
    // Goes through the whole replace again with the current preview and context, this time
    // allowing the paste.
    co_await replaceSelection(true);
}

QCoro::Task<> TransformController::copyPreview()
{
    const SelectionSession &session = state().session;
    QString text;
    // The captured text stands in only when there is no preview at all; an empty preview copies
    // nothing.
    if (session.previewText)
        text = *session.previewText;
    else if (session.context)
        text = session.context->text;
    if (text.isEmpty())
        co_return;
    QPointer self = this;
    SelectionOutcome outcome;
    try {
        outcome = co_await _selection().copyText(text);
    } catch (const std::exception &e) {
        outcome = _hostFailure(e);
    }
    if (!self || m_disposed)
        co_return;
    // A failure without a code is stored as "failed", so the session has a code to go by.
    if (outcome.ok)
        _update({.session = SelectionLifecycle::copied(state().session)});
    else
        _update({.session = SelectionLifecycle::fail(state().session,
                                                     outcome.code.isEmpty() ? QStringLiteral("failed") : outcome.code,
                                                     outcome.message)});
}

// Starts a run that makes no backend request. The caller must end it with applyLocalPreview() or
// failLocalAction(), as nothing here does so on its own.
void TransformController::beginLocalAction()
{
    _update({.session = SelectionLifecycle::beginTransform(state().session)});
}

void TransformController::applyLocalPreview(const QString &text, const QString &note)
{
    // The note is handed on as it is, whereas runTransform() first turns an empty one into none.
    _update({.session = SelectionLifecycle::applyPreview(state().session, text, note)});
}

void TransformController::failLocalAction(const QString &code, const QString &message)
{
    _update({.session = SelectionLifecycle::fail(state().session, code, message)});
}

} // namespace quillory
