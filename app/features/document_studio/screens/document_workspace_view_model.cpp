/*
 * Keeps which of two tabs is open and derives the header, icon and hint from it. setInitialTab and
 * chooseTab end in the same check, so m_tab holds either "draft" or "read", and one tabChanged
 * refreshes the derived properties.
 */
#include "document_workspace_view_model.h"

#include "shell/floating_shell_controller.h"

namespace quillory {

DocumentWorkspaceViewModel::DocumentWorkspaceViewModel(QObject *parent) : ShellViewModel(parent)
{
}

void DocumentWorkspaceViewModel::setInitialTab(const QString &tab)
{
    // An unknown name such as "edit" becomes "draft" here, while chooseTab on its own ignores it
    // and stays on the current tab.
    chooseTab(tab == QLatin1String("read") ? tab : QStringLiteral("draft"));
}

void DocumentWorkspaceViewModel::chooseTab(const QString &tab)
{
    // Choosing the open tab again emits nothing, so bindings to the tab are not run anew.
    if ((tab != QLatin1String("read") && tab != QLatin1String("draft")) || tab == m_tab)
        return;
    m_tab = tab;
    emit tabChanged();
}

QString DocumentWorkspaceViewModel::title() const
{
    return reading() ? QStringLiteral("Read file") : QStringLiteral("Create");
}

QString DocumentWorkspaceViewModel::icon() const
{
    return reading() ? QStringLiteral("eye") : QStringLiteral("document");
}

QString DocumentWorkspaceViewModel::subtitle() const
{
    return reading() ? QStringLiteral("Open a DOCX, PDF, or TXT to summarise, ask, or compare.")
                     : QStringLiteral("Write a new Word or PDF from your instructions.");
}

QString DocumentWorkspaceViewModel::hint() const
{
    return reading() ? QStringLiteral("Read file: upload a file you already have. Then summarise, ask, extract, or "
                                      "compare.")
                     : QStringLiteral("Create: start a new document. You type the brief; then export Word or PDF.");
}

void DocumentWorkspaceViewModel::back()
{
    if (attached())
        shell().expand();
}

} // namespace quillory
