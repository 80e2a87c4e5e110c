#pragma once

#include "core/api/quillory_api.h"
#include "features/office_tools/desktop_files.h"
#include "shell/shell_view_model.h"

#include <QByteArray>
#include <QPointer>

#include <exception>
#include <optional>

namespace quillory {

// What the office tools' panels share: the busy flag and status line, the read-only result,
// Back, the keyboard request, copying, and the open and save dialogs with the writing of the
// chosen file.
//
// Every operation that waits (a request, a dialog) checks afterwards that the panel still
// exists: once the panel is closed its operations stop waiting and nothing is shown, written
// or opened for them.
class OfficeToolViewModel : public ShellViewModel {
    Q_OBJECT
    QML_ANONYMOUS

    // An import, run or export of this panel is in progress.
    Q_PROPERTY(bool busy READ isBusy NOTIFY toolChanged)
    Q_PROPERTY(QString status READ status NOTIFY toolChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY toolChanged)

public:
    explicit OfficeToolViewModel(QObject *parent = nullptr);

    bool isBusy() const { return m_busy; }
    QString status() const { return m_status; }
    QString resultText() const { return m_resultText; }

    // Back to the menu.
    Q_INVOKABLE void back();

signals:
    void toolChanged();

protected:
    // Sets busy for its lifetime (clearing the status first when asked) and clears it at the
    // end if the panel still exists.
    class BusyScope {
    public:
        enum class Status { keep, clear };
        BusyScope(OfficeToolViewModel *model, Status status);
        ~BusyScope();
        BusyScope(const BusyScope &) = delete;
        BusyScope &operator=(const BusyScope &) = delete;

    private:
        QPointer<OfficeToolViewModel> m_model;
    };

    void setBusy(bool busy);
    void setStatus(const QString &status);
    void setResultText(const QString &text);
    // Shows what went wrong as the status line.
    void showFailure(std::exception_ptr failure);

    QuilloryApi &api() const;
    DesktopFiles &files() const;

    // The shell's selection text now ("" without a selection).
    QString selectionText() const;
    // The shell's selection text changed while the panel is shown (a capture found new text,
    // or nothing).
    virtual void onSelectionChanged(const QString &text) { Q_UNUSED(text); }
    void onAttached() override;

    // The file the user picks in the open dialog; nullopt when cancelled or when the panel
    // was closed meanwhile. The floating window takes the keyboard first, so the dialog is
    // not hidden behind it and can be typed into.
    QCoro::Task<std::optional<QString>> chooseFileToOpen(FileTypeGroup types);
    // Offers the save dialog for `bytes` with a suggested name and a type group of the one
    // extension, then writes the file where the user chose (replacing what was there). The
    // chosen path, or nullopt when cancelled or the panel was closed. A failed write throws
    // LocalError.
    QCoro::Task<std::optional<QString>> saveAs(QByteArray bytes, QString suggestedName, QString extension);
    // The same with a type group of the tool's own ("PowerPoint" for pptx).
    QCoro::Task<std::optional<QString>> saveAs(QByteArray bytes, QString suggestedName, FileTypeGroup types);
    // Copies the text to the clipboard when it is not blank; false (nothing copied) otherwise.
    QCoro::Task<bool> copyText(QString text);
    // Copies the text and shows `copiedStatus` (empty: the status stays), or what went wrong.
    QCoro::Task<> copyWithStatus(QString text, QString copiedStatus);

private:
    QCoro::Task<> _takeKeyboard();

    bool m_busy = false;
    QString m_status;
    QString m_resultText;
    // The selection text as last seen, to notice a new one.
    QString m_seenSelection;
    QMetaObject::Connection m_selectionConnection;
};

} // namespace quillory
