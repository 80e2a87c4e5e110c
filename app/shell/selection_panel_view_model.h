#pragma once

#include "shell/shell_view_model.h"

namespace quillory {

// What the panels that work on the captured selection share: the preview, the note, phase
// and paste hints, and the action row (Replace or Confirm paste, Copy, Try again, Cancel).
class SelectionPanelViewModel : public ShellViewModel {
    Q_OBJECT
    QML_ANONYMOUS

    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QString previewText READ previewText NOTIFY changed)
    Q_PROPERTY(QString noteHint READ noteHint NOTIFY changed)
    // The preview stands in because no language model is connected: the note is a notice.
    Q_PROPERTY(bool noModel READ noModel NOTIFY changed)
    Q_PROPERTY(QString phaseHint READ phaseHint NOTIFY changed)
    Q_PROPERTY(QString pasteHint READ pasteHint NOTIFY changed)
    // Said when the selection was longer than what was read (Replace is then off).
    Q_PROPERTY(QString captureLimitHint READ captureLimitHint NOTIFY changed)
    Q_PROPERTY(QString replaceLabel READ replaceLabel NOTIFY changed)
    Q_PROPERTY(bool replaceEnabled READ replaceEnabled NOTIFY changed)
    // False where the result can only be copied (a terminal): Copy is then the main action.
    Q_PROPERTY(bool replaceOffered READ replaceOffered NOTIFY changed)
    Q_PROPERTY(bool copyEnabled READ copyEnabled NOTIFY changed)
    Q_PROPERTY(bool retryEnabled READ retryEnabled NOTIFY changed)

public:
    // The busy label while the selection is being read, before any tool runs.
    static constexpr const char *capturingLabel = "Reading the selection";

    // `pasteHintText` is the panel's hint while a paste waits for approval.
    explicit SelectionPanelViewModel(const char *pasteHintText, QObject *parent = nullptr);

    bool hasPreview() const;
    QString previewText() const;
    QString noteHint() const;
    bool noModel() const;
    QString phaseHint() const;
    QString pasteHint() const;
    QString captureLimitHint() const;
    virtual QString replaceLabel() const;
    bool replaceEnabled() const;
    bool replaceOffered() const;
    bool copyEnabled() const;
    bool retryEnabled() const;

    // Confirms the paste when one waits for approval, else replaces natively.
    Q_INVOKABLE void replace();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void cancel();

protected:
    // The busy label of the panel's run: the capturing label while the selection is being
    // read, else `runningLabel`.
    QString busyLabelFor(const QString &runningLabel) const;

private:
    const char *m_pasteHintText;
};

} // namespace quillory
