#pragma once

// The desktop's file facilities as the office tools use them: the open and save dialogs and
// the opener that shows a file in the application registered for its type.

#include "core/service_registry.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillory {

// One group of accepted files in a dialog: its label ("Documents") and extensions without dots.
struct FileTypeGroup {
    QString label;
    QStringList extensions;

    // The group for one extension, labelled with it in upper case ("PDF" for "pdf").
    static FileTypeGroup forExtension(const QString &extension);
    // The dialog's filter text, "Documents (*.docx *.pdf *.txt)".
    QString filter() const;
};

class DesktopFiles {
public:
    virtual ~DesktopFiles();

    // The file the user picked, or nullopt when they cancelled. When `context` is destroyed
    // meanwhile (its panel closed) the dialog closes and the answer is nullopt.
    virtual QCoro::Task<std::optional<QString>> chooseFileToOpen(QObject *context, FileTypeGroup types) = 0;
    // Where the user wants the file saved, or nullopt; as above for `context`.
    virtual QCoro::Task<std::optional<QString>> chooseSaveLocation(QObject *context, QString suggestedName,
                                                                   FileTypeGroup types) = 0;
    // Opens the file in the application registered for its type, without waiting for it.
    // False when the desktop has no way to open it.
    virtual bool openInApplication(const QString &path) = 0;
};

// The platform's dialogs (through Qt's file dialog, which uses the desktop's own dialog or
// portal where the platform theme offers one) and QDesktopServices as the opener.
class DesktopFileDialogs : public DesktopFiles {
public:
    QCoro::Task<std::optional<QString>> chooseFileToOpen(QObject *context, FileTypeGroup types) override;
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QObject *context, QString suggestedName,
                                                           FileTypeGroup types) override;
    bool openInApplication(const QString &path) override;
};

extern const Provider<DesktopFiles> desktopFilesProvider;

} // namespace quillory
