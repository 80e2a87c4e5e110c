#include "features/office_tools/desktop_files.h"

#include "core/core_providers.h"
#include "features/office_tools/local_files.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>

namespace quillory {

DesktopFiles::~DesktopFiles() = default;

FileTypeGroup FileTypeGroup::forExtension(const QString &extension)
{
    return {extension.toUpper(), {extension}};
}

QString FileTypeGroup::filter() const
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

namespace {

// The floating window: the dialog belongs to it so that the window manager keeps the dialog
// above it (the floating window stays above every other window).
QWindow *floatingWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (qobject_cast<QQuickWindow *>(window) && window->isVisible())
            return window;
    }
    return nullptr;
}

QFileDialog *makeDialog(QObject *context)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw LocalError(QStringLiteral("This program cannot show file dialogs."));
    auto *dialog = new QFileDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // Closing the panel that asked closes its dialog: nothing is opened or written for it.
    if (context)
        QObject::connect(context, &QObject::destroyed, dialog, &QDialog::reject, Qt::QueuedConnection);
    return dialog;
}

// Shows the dialog as a window of its own above the floating window, with the keyboard, and
// waits for the user's answer.
QCoro::Task<std::optional<QString>> ask(QFileDialog *dialog)
{
    std::unique_ptr<QFileDialog, void (*)(QFileDialog *)> owner(dialog, [](QFileDialog *d) { d->deleteLater(); });
    dialog->winId();
    if (QWindow *parent = floatingWindow())
        dialog->windowHandle()->setTransientParent(parent);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().first();
}

} // namespace

QCoro::Task<std::optional<QString>> DesktopFileDialogs::chooseFileToOpen(QObject *context, FileTypeGroup types)
{
    QFileDialog *dialog = makeDialog(context);
    dialog->setWindowTitle(QStringLiteral("Open a file"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(types.filter());
    auto answer = ask(dialog);
    co_return co_await std::move(answer);
}

QCoro::Task<std::optional<QString>> DesktopFileDialogs::chooseSaveLocation(QObject *context, QString suggestedName,
                                                                           FileTypeGroup types)
{
    QFileDialog *dialog = makeDialog(context);
    dialog->setWindowTitle(QStringLiteral("Save as"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(types.filter());
    if (!types.extensions.isEmpty())
        dialog->setDefaultSuffix(types.extensions.first());
    dialog->selectFile(suggestedName);
    auto answer = ask(dialog);
    co_return co_await std::move(answer);
}

bool DesktopFileDialogs::openInApplication(const QString &path)
{
    // The desktop's opener (xdg-open, the shell's file associations) rather than a command
    // line: the path can never be read as part of a command.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

const Provider<DesktopFiles> desktopFilesProvider{
    "desktopFilesProvider",
    [](ServiceRegistry &) -> std::shared_ptr<DesktopFiles> { return std::make_shared<DesktopFileDialogs>(); },
};

} // namespace quillory
