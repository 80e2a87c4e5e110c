#pragma once

#include "core/window/windows_host.h"

#include "core/api/quillory_api.h"
#include "core/service_registry.h"
#include "core/state_holder.h"
#include "features/text_capture/selection_service.h"
#include "shell/assistant_category.h"
#include "shell/transform_state.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quillory {

// The registry entries the flow reads at the moment it needs them.
struct TransformServices {
    const Provider<SelectionService> *selectionService = nullptr;
    const Provider<QuilloryApi> *api = nullptr;
    // The floating window's host: a write into the user's window first gives the keyboard
    // back to it. Optional.
    const Provider<WindowsHost> *windowsHost = nullptr;
};

// What a run is for: the open category and the tool the context menu opened it with.
struct TransformTarget {
    std::optional<AssistantCategory> category;
    QString contextToolId;
};

// The only writer of the transform state: captures the selection from the foreground
// window, runs a tool on it through the backend (or takes a local result), and writes the
// result back in place of the selection or copies it.
class TransformController : public StateHolder<TransformState> {
    Q_OBJECT

public:
    using TargetReader = std::function<TransformTarget()>;

    TransformController(ServiceRegistry &registry, TransformServices services, QObject *parent = nullptr);

    // Pending work stops at its next wait.
    void dispose() { m_disposed = true; }
    bool isDisposed() const { return m_disposed; }
    // Where a run reads its target; the shell supplies its open category and context tool.
    void setTargetReader(TargetReader reader) { m_target = std::move(reader); }

    QCoro::Task<> captureFromForeground(bool keepPreviousOnFailure = false);
    QCoro::Task<> retryCapture();
    // Captures, then hands back the captured text ("" without a context).
    QCoro::Task<QString> captureWritingSource();
    // Starts the session over (the shell collapsed).
    void resetSession();

    Q_INVOKABLE void selectWritingTool(const QString &id);
    Q_INVOKABLE void setWritingOption(const QString &key, const QString &value);
    Q_INVOKABLE void toggleWritingDiff();
    Q_INVOKABLE void setAskPrompt(const QString &text);

    QCoro::Task<> runTransform(QString sourceText = QString());
    // The Ask field's run: no source text, the question decides.
    QCoro::Task<> submitAskPreview();
    QCoro::Task<> replaceSelection(bool allowPaste = false);
    QCoro::Task<> confirmPaste();
    QCoro::Task<> copyPreview();

    // Progress of the local encryption form, which runs without the backend.
    void beginLocalAction();
    void applyLocalPreview(const QString &text, const QString &note);
    void failLocalAction(const QString &code, const QString &message);

    // The replacement with the white space that surrounded the selection (a trailing line
    // break, leading indentation) when the tool's answer lost it, so the document keeps its
    // shape.
    static QString keepOuterWhiteSpace(const QString &original, const QString &replacement);

    // The backend tool that serves a category when no writing tool applies.
    static QString backendToolIdFor(AssistantCategory category, const QString &writingToolId);
    // Meeting tools are stored under their backend ids; every other id as it is.
    static QString storedContextToolId(const QString &routerToolId);

    static constexpr const char *localOnlyMessage = "Encrypt / Decrypt stays on this computer. Nothing is sent.";
    static constexpr const char *noSourceMessage =
        "Type or paste the text, or select it in another window and tap Retry.";
    static constexpr const char *noQuestionMessage = "Select text or type a question, then retry.";
    static constexpr const char *gatewayNote =
        "No language model is connected, so the preview is your original text (Replace still works). "
        "To connect one, set QUILLORY_LLM_BASE_URL and QUILLORY_LLM_MODEL in backend/.env and restart the "
        "backend.";
    static constexpr const char *unreadableAnswerMessage =
        "The tool did not finish: the backend's answer could not be read. Try again.";

signals:
    // Grouped by topic; each is emitted only when its part of the state changed, after
    // `changed()`.
    void sessionChanged();
    void toolChanged();
    void askPromptChanged();

private:
    // Replaces the state when it differs, then announces what changed.
    void _update(TransformState::Changes changes);
    SelectionService &_selection();
    QuilloryApi &_api();
    // A selection call whose host cannot answer at all (no implementation, broken reply)
    // becomes a failed outcome, so the session never waits forever.
    static SelectionOutcome _hostFailure(const std::exception &error);

    ServiceRegistry &m_registry;
    TransformServices m_services;
    TargetReader m_target;
    bool m_disposed = false;
};

} // namespace quillory
