#pragma once

#include "features/catalog_lab/catalog_lab_tool.h"
#include "shell/record_list_model.h"
#include "shell/shell_view_model.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace quillory {

// The catalog lab, for developers: lists the built-in tools, edits one tool's texts and model
// settings, saves the edit into the backend's local registry, copies the export to paste into
// the catalogue files and restores a tool from them. The backend's status says whether the
// lab is on and whether it wants a code; the code typed at the gate is kept in this object
// only (never stored, shown or logged) and sent with every request while one is required.
class CatalogLabViewModel : public ShellViewModel {
    Q_OBJECT
    QML_ELEMENT

    // "off", "loading", "gate", "editor" or "list".
    Q_PROPERTY(QString screen READ screen NOTIFY panelChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY panelChanged)
    Q_PROPERTY(bool working READ working NOTIFY panelChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY panelChanged)
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY panelChanged)
    // The listed tools (roles toolId, title, subtitle).
    Q_PROPERTY(quillory::RecordListModel *tools READ tools CONSTANT)
    // The category drop-down: values, labels as shown, and the index shown.
    Q_PROPERTY(QStringList categoryChoices READ categoryChoices NOTIFY panelChanged)
    Q_PROPERTY(QStringList categoryLabels READ categoryLabels NOTIFY panelChanged)
    Q_PROPERTY(int categoryIndex READ categoryIndex NOTIFY panelChanged)
    Q_PROPERTY(QString openToolId READ openToolId NOTIFY panelChanged)
    Q_PROPERTY(QString exportText READ exportText NOTIFY panelChanged)
    // The editor's fields.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY fieldsChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY fieldsChanged)
    Q_PROPERTY(QString systemInstruction READ systemInstruction WRITE setSystemInstruction NOTIFY fieldsChanged)
    Q_PROPERTY(QString userPromptTemplate READ userPromptTemplate WRITE setUserPromptTemplate NOTIFY fieldsChanged)
    Q_PROPERTY(QString temperature READ temperature WRITE setTemperature NOTIFY fieldsChanged)
    Q_PROPERTY(QString maxTokens READ maxTokens WRITE setMaxTokens NOTIFY fieldsChanged)
    Q_PROPERTY(bool toolEnabled READ toolEnabled WRITE setToolEnabled NOTIFY fieldsChanged)

public:
    static constexpr const char *savedText =
        "Saved to the local registry. Export before shipping, then turn the lab off.";
    static constexpr const char *exportedText =
        "Export copied to the clipboard. Paste into the catalog source before shipping.";
    static constexpr const char *restoredText = "Restored from the Python catalog.";

    explicit CatalogLabViewModel(QObject *parent = nullptr);
    ~CatalogLabViewModel() override;

    QString screen() const;
    QString subtitle() const;
    bool working() const { return m_working; }
    QString notice() const { return m_notice; }
    bool unlocked() const { return m_unlocked; }
    RecordListModel *tools() const { return m_tools; }
    const QList<QJsonObject> &toolObjects() const { return m_toolObjects; }
    QStringList categoryChoices() const;
    QStringList categoryLabels() const;
    int categoryIndex() const;
    QString categoryFilter() const { return m_filter; }
    QString openToolId() const { return m_openToolId.value_or(QString()); }
    bool hasOpenTool() const { return m_openToolId.has_value(); }
    QString exportText() const { return m_exportText; }
    const CatalogLabEdit &edit() const { return m_edit; }
    QString name() const { return m_edit.name; }
    void setName(const QString &value);
    QString description() const { return m_edit.description; }
    void setDescription(const QString &value);
    QString systemInstruction() const { return m_edit.systemInstruction; }
    void setSystemInstruction(const QString &value);
    QString userPromptTemplate() const { return m_edit.userPromptTemplate; }
    void setUserPromptTemplate(const QString &value);
    QString temperature() const { return m_edit.temperature; }
    void setTemperature(const QString &value);
    QString maxTokens() const { return m_edit.maxTokens; }
    void setMaxTokens(const QString &value);
    bool toolEnabled() const { return m_edit.enabled; }
    void setToolEnabled(bool value);

    // The backend's lab status, as the connectivity check last read it.
    bool labEnabled() const;
    bool codeRequired() const;

    // What the view asks for.
    Q_INVOKABLE void start();
    Q_INVOKABLE void back();
    // The code as typed at the gate.
    Q_INVOKABLE void setCode(const QString &code);
    Q_INVOKABLE void unlock();
    Q_INVOKABLE void chooseCategory(int index);
    Q_INVOKABLE void openTool(const QString &id);
    Q_INVOKABLE void closeEditor();
    Q_INVOKABLE void save();
    Q_INVOKABLE void copyExport();
    Q_INVOKABLE void resetTool();

    // The operations behind them, awaitable for tests.
    QCoro::Task<> startLab();
    QCoro::Task<> unlockLab();
    QCoro::Task<> loadList();
    QCoro::Task<> openForEditing(QString id);
    QCoro::Task<> saveTool();
    QCoro::Task<> exportTool();
    QCoro::Task<> resetToCode();
    QCoro::Task<> setCategoryFilter(QString category);

signals:
    void panelChanged();
    void fieldsChanged();

protected:
    void onAttached() override;

private:
    QCoro::Task<std::optional<QJsonValue>> _request(QString path, QString method = QStringLiteral("GET"),
                                                    std::optional<JsonBody> body = std::nullopt);
    QString _listPath() const;
    static QString _toolPath(const QString &id, const QString &tail = QString());
    void _begin();
    void _fail(const QString &message);
    void _setEdit(const CatalogLabEdit &edit);
    void _onConnectivity();

    bool m_unlocked = false;
    bool m_working = false;
    bool m_started = false;
    QString m_notice;
    QString m_code;
    CatalogLabEdit m_edit;
    QString m_exportText;
    std::optional<QString> m_openToolId;
    QString m_filter = QStringLiteral("all");
    QList<QJsonObject> m_toolObjects;
    RecordListModel *m_tools;
    QMetaObject::Connection m_connectivity;
};

} // namespace quillory
