#pragma once

#include "shell/shell_view_model.h"

namespace quillory {

// The documents workspace: a switch between creating a document ("draft", the studio) and
// reading one the user already has ("read", the reader), with the header and hint of each.
class DocumentWorkspaceViewModel : public ShellViewModel {
    Q_OBJECT
    QML_ELEMENT

    // "read" when the panel was opened to read a file; anything else starts on "draft".
    Q_PROPERTY(QString initialTab READ tab WRITE setInitialTab NOTIFY tabChanged)
    Q_PROPERTY(QString tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QString title READ title NOTIFY tabChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY tabChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY tabChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY tabChanged)

public:
    explicit DocumentWorkspaceViewModel(QObject *parent = nullptr);

    QString tab() const { return m_tab; }
    void setInitialTab(const QString &tab);
    bool reading() const { return m_tab == QLatin1String("read"); }
    QString title() const;
    QString icon() const;
    QString subtitle() const;
    QString hint() const;

    // Switches to "draft" or "read"; the other tab's panel and its fields are dropped.
    Q_INVOKABLE void chooseTab(const QString &tab);
    Q_INVOKABLE void back();

signals:
    void tabChanged();

private:
    QString m_tab = QStringLiteral("draft");
};

} // namespace quillory
