/*
 * Keeps a source box that both the user and captured selections can fill, and runs the current
 * writing tool on its text. Tool, options, preview and errors are read from the transform state on
 * demand, while the box, its last adopted text and the last seen selection live here. Captures
 * enter the box through onAttached or adopt, typing through setSourceText. run and retry check for
 * a busy panel, then spawn runTool and retryTool, which capture if needed, adopt the result and
 * hand a copy of the box to the transform. The difference panes compare the box with the preview
 * through one cached result.
 */
#include "writing_preview_view_model.h"

#include "shell/floating_shell_controller.h"
#include "shell/transform_controller.h"
#include "features/writing/action_labels.h"
#include "features/writing/writing_tools.h"
#include "shell/selection_hints.h"
#include "writing_panel_text.h"

namespace quillory {

namespace {

const QString secureToolId = QStringLiteral("secure_text");

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

WritingPreviewViewModel::WritingPreviewViewModel(QObject *parent)
    : SelectionPanelViewModel(pasteHintText, parent),
      m_tools(new RecordListModel({"id", "label", "description", "icon"}, "id", this)),
      m_options(new RecordListModel({"key", "label", "choices", "value"}, "key", this))
{
    // The tools are filled in once here and not refreshed on changed, unlike the options below,
    // which depend on the current tool and the stored values.
    QList<QVariantMap> tools;
    for (const WritingTool &tool : writingTools()) {
        tools.append({{QStringLiteral("id"), tool.id},
                      {QStringLiteral("label"), tool.label},
                      {QStringLiteral("description"), tool.description},
                      {QStringLiteral("icon"), writingToolIcon(tool.id)}});
    }
    m_tools->setRecords(std::move(tools));
    // Typing changes only the box and the panes that compare it; everything else follows the
    // shell.
    connect(this, &ShellViewModel::changed, this, &WritingPreviewViewModel::diffChanged);
    connect(this, &WritingPreviewViewModel::sourceTextChanged, this, &WritingPreviewViewModel::diffChanged);
    connect(this, &ShellViewModel::changed, this, [this] { m_options->setRecords(_options()); });
    // Fills the options once before any changed signal has arrived. While detached, toolId()
    // answers "proofread", so these are that tool's options with their default values.
    m_options->setRecords(_options());
}

void WritingPreviewViewModel::onAttached()
{
    disconnect(m_shellConnection);
    // The box starts with the selection's text, which counts as adopted.
    const QString text = selection_hints::selectionText(transformState().session);
    // Unlike adopt(), attaching replaces the box whatever it holds, even with an empty text. Both
    // markers are set along with it, so the first sessionChanged with this same selection is not
    // taken for a new one.
    m_lastSelectionText = text;
    m_lastAdopted = text;
    if (m_sourceText != text) {
        m_sourceText = text;
        emit sourceTextChanged();
        emit sourceAdopted();
    }
    m_shellConnection =
        connect(&transform(), &TransformController::sessionChanged, this, &WritingPreviewViewModel::_onShellChanged);
}

void WritingPreviewViewModel::_onShellChanged()
{
    if (!attached())
        return;
    const QString text = selection_hints::selectionText(transformState().session);
    // The session also changes for reasons other than its selection. Without this test, a user who
    // empties the box would see the old selection return at the next such change, since adopt()
    // accepts an empty box.
    if (text == m_lastSelectionText)
        return;
    m_lastSelectionText = text;
    adopt(text, false);
}

// For example, with "alpha" adopted and untouched, a new selection "beta" replaces it; once the
// user has made it "alpha!", "beta" is dropped unless force is set.
void WritingPreviewViewModel::adopt(const QString &text, bool force)
{
    if (blank(text))
        return;
    if (!force && !(m_sourceText.isEmpty() || m_sourceText == m_lastAdopted))
        return;
    // Recorded even when the box already holds this very text. Words the user typed then count as
    // adopted, and a later capture may replace them.
    m_lastAdopted = text;
    if (m_sourceText != text) {
        m_sourceText = text;
        emit sourceTextChanged();
        emit sourceAdopted();
    }
}

void WritingPreviewViewModel::setSourceText(const QString &text)
{
    if (text == m_sourceText)
        return;
    m_sourceText = text;
    emit sourceTextChanged();
}

QString WritingPreviewViewModel::toolId() const
{
    return attached() ? writingToolById(transformState().writingToolId).id : QStringLiteral("proofread");
}

bool WritingPreviewViewModel::secure() const
{
    return toolId() == secureToolId;
}

QString WritingPreviewViewModel::headerIcon() const
{
    return secure() ? QStringLiteral("lock") : QStringLiteral("edit");
}

QString WritingPreviewViewModel::subtitle() const
{
    return writingToolById(toolId()).description;
}

QList<QVariantMap> WritingPreviewViewModel::_options() const
{
    QList<QVariantMap> list;
    if (secure())
        return list;
    const WritingTool &tool = writingToolById(toolId());
    const QMap<QString, QString> values = attached() ? transformState().writingOptions : QMap<QString, QString>();
    for (const WritingOption &option : tool.options) {
        // An option without a stored value shows its default, so each row has a value from the
        // start.
        list.append(QVariantMap{{QStringLiteral("key"), option.key},
                                {QStringLiteral("label"), option.label},
                                {QStringLiteral("choices"), QStringList(option.choices)},
                                {QStringLiteral("value"), values.value(option.key, option.defaultValue)}});
    }
    return list;
}

QString WritingPreviewViewModel::sourceLabelHint() const
{
    if (!attached() || !transformState().session.hasSelection())
        return {};
    return transformState().session.context->displaySource();
}

QString WritingPreviewViewModel::sourceSectionLabel() const
{
    return secure() ? QStringLiteral("Text") : QStringLiteral("Original");
}

QString WritingPreviewViewModel::sourcePlaceholder() const
{
    return QString::fromLatin1(secure() ? securePlaceholder : plainPlaceholder);
}

int WritingPreviewViewModel::sourceMinLines() const
{
    return secure() ? 2 : 3;
}

bool WritingPreviewViewModel::diffOn() const
{
    return attached() && transformState().showWritingDiff;
}

bool WritingPreviewViewModel::showDiffPane() const
{
    return !secure() && diffOn() && hasPreview() && !blank(m_sourceText);
}

bool WritingPreviewViewModel::showRevisedRow() const
{
    return !secure() && hasPreview();
}

bool WritingPreviewViewModel::showSecurePreview() const
{
    return secure() && hasPreview();
}

// Both HTML getters call this for the same pair of texts, so diffWords runs once for the two
// panes. m_diffTexts starts empty and an empty optional differs from any pair, which makes the
// first call compute even for two empty texts. The returned reference shows new content once the
// box or the preview has changed and the method is called again.
const WordDiff &WritingPreviewViewModel::_diff() const
{
    std::pair<QString, QString> texts{m_sourceText, previewText()};
    if (m_diffTexts != texts) {
        m_diff = diffWords(texts.first, texts.second);
        m_diffTexts = std::move(texts);
    }
    return m_diff;
}

QString WritingPreviewViewModel::diffSourceHtml() const
{
    if (!showDiffPane())
        return {};
    return writing_panels::diffSideHtml(_diff().source, DiffKind::delete_, m_deletionColour, true);
}

QString WritingPreviewViewModel::diffRevisedHtml() const
{
    // The revised side needs only a preview and the switched-on difference. The source side also
    // needs a box that is not blank, as showDiffPane() demands.
    if (!showRevisedRow() || !diffOn())
        return {};
    return writing_panels::diffSideHtml(_diff().revised, DiffKind::insert, m_insertionColour, false);
}

void WritingPreviewViewModel::setDeletionColour(const QColor &colour)
{
    if (colour == m_deletionColour)
        return;
    m_deletionColour = colour;
    emit diffChanged();
}

void WritingPreviewViewModel::setInsertionColour(const QColor &colour)
{
    if (colour == m_insertionColour)
        return;
    m_insertionColour = colour;
    emit diffChanged();
}

QString WritingPreviewViewModel::errorHint() const
{
    if (!attached())
        return {};
    const SelectionSession &session = transformState().session;
    if (!session.errorMessage)
        return {};
    // The box's own hint already asks for text, and the paste hint covers a needed paste.
    const QString code = session.errorCode.value_or(QString());
    if (code == QLatin1String("empty_selection") || code == QLatin1String("paste_required"))
        return {};
    return *session.errorMessage;
}

QString WritingPreviewViewModel::runLabel() const
{
    return ActionLabels::writing(toolId());
}

QString WritingPreviewViewModel::busyLabel() const
{
    return busyLabelFor(ActionLabels::writingBusy(toolId()));
}

QString WritingPreviewViewModel::replaceLabel() const
{
    if (secure())
        return QStringLiteral("Replace Selection");
    return attached() && transformState().session.needsPasteApproval() ? QStringLiteral("Confirm paste")
                                                                       : QStringLiteral("Replace");
}

void WritingPreviewViewModel::selectTool(const QString &id)
{
    if (attached() && !busy())
        transform().selectWritingTool(id);
}

void WritingPreviewViewModel::setOption(const QString &key, const QString &value)
{
    if (attached() && !busy())
        transform().setWritingOption(key, value);
}

void WritingPreviewViewModel::toggleDiff()
{
    // Works while the panel is busy too, unlike choosing a tool or an option.
    if (attached())
        transform().toggleWritingDiff();
}

void WritingPreviewViewModel::back()
{
    if (attached())
        shell().expand();
}

void WritingPreviewViewModel::run()
{
    // The busy test is made here because runTool() itself checks only the attachment; code that
    // awaits runTool() directly skips it.
    if (attached() && !busy())
        spawn(runTool(), "writing tool run");
}

void WritingPreviewViewModel::retry()
{
    if (attached() && !busy())
        spawn(retryTool(), "writing tool retry");
}

QCoro::Task<> WritingPreviewViewModel::runTool()
{
    if (!attached())
        co_return;
    // This object can be destroyed or detached during a wait. The pointer turns null on
    // destruction and must be tested before attached(), which already touches the object.
    QPointer self = this;
    if (blank(m_sourceText)) {
        // Keeps the earlier selection when nothing new is selected, so the run still has a
        // text to work on (the same capture a run without a source does).
        co_await transform().captureFromForeground(true);
        if (!self || !attached())
            co_return;
        // Force is needed because a blank box need not be empty: one holding three spaces is
        // neither empty nor the last adopted text, so an unforced adopt() would refuse the
        // capture.
        adopt(selection_hints::selectionText(transformState().session), true);
    }
    // A box that is still blank is passed on as it is, whereas retryTool() stops there. The copy
    // lives in the coroutine's frame, so typing during the run does not alter the text being
    // worked on.
    const QString source = m_sourceText;
    co_await transform().runTransform(source);
}

QCoro::Task<> WritingPreviewViewModel::retryTool()
{
    if (!attached())
        co_return;
    QPointer self = this;
    const QString captured = co_await transform().captureWritingSource();
    if (!self || !attached())
        co_return;
    // A fresh capture overrides typed text here, since a retry asks for the selection again. A
    // blank capture leaves the box alone, and the run repeats with what it holds.
    if (!blank(captured))
        adopt(captured, true);
    if (blank(m_sourceText))
        co_return;
    const QString source = m_sourceText;
    co_await transform().runTransform(source);
}

} // namespace quillory
