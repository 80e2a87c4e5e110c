/*
 * Carries the state and the waiting operations that office tool panels build on. Setters emit
 * toolChanged only on a real change, and that one signal serves busy, status and result text
 * alike. The dialog operations first request the keyboard, then ask DesktopFiles, and look at a
 * QPointer after each wait, because the panel may be destroyed while a coroutine is suspended.
 */
#include "features/office_tools/office_tool_view_model.h"

#include "core/api/api_provider.h"
#include "core/core_providers.h"
#include "features/office_tools/local_files.h"
#include "features/office_tools/office_requests.h"
#include "features/text_capture/selection_provider.h"
#include "shell/floating_shell_controller.h"
#include "shell/transform_controller.h"

namespace quillory {

OfficeToolViewModel::OfficeToolViewModel(QObject *parent) : ShellViewModel(parent)
{
}

// Busy is a flag and not a count, so scopes on one model should not overlap: the first to end
// would clear it for the other.
OfficeToolViewModel::BusyScope::BusyScope(OfficeToolViewModel *model, Status status) : m_model(model)
{
    if (status == Status::clear)
        model->setStatus(QString());
    model->setBusy(true);
}

OfficeToolViewModel::BusyScope::~BusyScope()
{
    // The pointer is null once the model is destroyed, which can happen while the operation
    // holding this scope is waiting.
    if (m_model)
        m_model->setBusy(false);
}

void OfficeToolViewModel::back()
{
    if (attached())
        shell().expand();
}

void OfficeToolViewModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit toolChanged();
}

void OfficeToolViewModel::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit toolChanged();
}

void OfficeToolViewModel::setResultText(const QString &text)
{
    if (text == m_resultText)
        return;
    m_resultText = text;
    emit toolChanged();
}

void OfficeToolViewModel::showFailure(std::exception_ptr failure)
{
    setStatus(office::failureMessage(failure));
}

QuilloryApi &OfficeToolViewModel::api() const
{
    return registry().read(apiClientProvider);
}

DesktopFiles &OfficeToolViewModel::files() const
{
    return registry().read(desktopFilesProvider);
}

QString OfficeToolViewModel::selectionText() const
{
    const auto &context = transformState().session.context;
    return context ? context->text : QString();
}

void OfficeToolViewModel::onAttached()
{
    // Without this, attaching again would add a second connection and report each change twice.
    disconnect(m_selectionConnection);
    // Taken before connecting, so text that was already selected does not count as a change.
    m_seenSelection = selectionText();
    m_selectionConnection = connect(&transform(), &TransformController::sessionChanged, this, [this] {
        if (!attached())
            return;
        const QString text = selectionText();
        // The session can change without its text changing: after "a", the signals for "a", "b",
        // "b" lead to one call, with "b".
        if (text == m_seenSelection)
            return;
        // Stored before the call, so a session change triggered from inside onSelectionChanged is
        // compared with the new text.
        m_seenSelection = text;
        onSelectionChanged(text);
    });
}

QCoro::Task<> OfficeToolViewModel::_takeKeyboard()
{
    co_await registry().read(windowsHostProvider).focusForTextInput();
}

QCoro::Task<std::optional<QString>> OfficeToolViewModel::chooseFileToOpen(FileTypeGroup types)
{
    // `self` lives in the coroutine and not in the panel, so it can still be tested when `this` is
    // gone; no member may be touched before that test.
    QPointer self(this);
    co_await _takeKeyboard();
    if (!self)
        co_return std::nullopt;
    // Passing `this` as the context ties the dialog to the panel's lifetime.
    auto choosing = files().chooseFileToOpen(this, types);
    const std::optional<QString> path = co_await std::move(choosing);
    if (!self)
        co_return std::nullopt;
    co_return path;
}

QCoro::Task<std::optional<QString>> OfficeToolViewModel::saveAs(QByteArray bytes, QString suggestedName,
                                                                QString extension)
{
    // Not a coroutine itself: it hands its arguments over by value and returns the other
    // overload's task.
    return saveAs(std::move(bytes), std::move(suggestedName), FileTypeGroup::forExtension(extension));
}

QCoro::Task<std::optional<QString>> OfficeToolViewModel::saveAs(QByteArray bytes, QString suggestedName,
                                                                FileTypeGroup types)
{
    QPointer self(this);
    co_await _takeKeyboard();
    if (!self)
        co_return std::nullopt;
    auto choosing = files().chooseSaveLocation(this, suggestedName, types);
    const std::optional<QString> path = co_await std::move(choosing);
    // Both a cancelled dialog and a closed panel stop here, before anything is written.
    if (!self || !path)
        co_return std::nullopt;
    local_files::writeFile(*path, bytes);
    co_return path;
}

QCoro::Task<bool> OfficeToolViewModel::copyText(QString text)
{
    // Trimming serves only the test; the text is copied with its surrounding spaces.
    if (text.trimmed().isEmpty() || !attached())
        co_return false;
    const SelectionOutcome outcome = co_await registry().read(selectionServiceProvider).copyText(text);
    if (!outcome.ok)
        throw LocalError(outcome.message.isEmpty() ? QStringLiteral("Could not copy.") : outcome.message);
    co_return true;
}

QCoro::Task<> OfficeToolViewModel::copyWithStatus(QString text, QString copiedStatus)
{
    QPointer self(this);
    try {
        auto copying = copyText(text);
        // A failure inside copyText surfaces at this wait, so it has to stay within the try block.
        const bool copied = co_await std::move(copying);
        // When nothing was copied because the text was blank, the old status stays.
        if (self && copied && !copiedStatus.isEmpty())
            setStatus(copiedStatus);
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

} // namespace quillory
