#pragma once

#include "features/personal_apps/personal_tool_definition.h"
#include "shell/record_list_model.h"
#include "shell/shell_view_model.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>

namespace quillory {

// The personal tools panel: the list of the user's tools, the four-step editor of one tool's
// definition (with a test run on sample text) and the runner that applies a tool to a text.
// Everything goes to the backend; the panel holds only what it shows. The tool to run and
// the selected text are taken from the shell when the panel is attached: another tool means
// another panel.
class PersonalAppsViewModel : public ShellViewModel {
    Q_OBJECT
    QML_ELEMENT

    // "list", "wizard" or "run".
    Q_PROPERTY(QString view READ view NOTIFY panelChanged)
    // A request of the panel is running: the body shows the busy panel.
    Q_PROPERTY(bool working READ working NOTIFY panelChanged)
    Q_PROPERTY(QString busyLabel READ busyLabel NOTIFY panelChanged)
    // The last notice or error; stays until the next one.
    Q_PROPERTY(QString notice READ notice NOTIFY panelChanged)
    Q_PROPERTY(QString title READ title NOTIFY panelChanged)

    // The listed tools (roles toolId, name, subtitle, toolEnabled).
    Q_PROPERTY(quillory::RecordListModel *tools READ tools CONSTANT)

    // The editor.
    Q_PROPERTY(QString editingId READ editingId NOTIFY panelChanged)
    Q_PROPERTY(int step READ step NOTIFY panelChanged)
    Q_PROPERTY(QString stepLabel READ stepLabel NOTIFY panelChanged)
    Q_PROPERTY(double progress READ progress NOTIFY panelChanged)
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY panelChanged)
    Q_PROPERTY(QString testResult READ testResult NOTIFY panelChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY fieldsChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY fieldsChanged)
    Q_PROPERTY(QString instruction READ instruction WRITE setInstruction NOTIFY fieldsChanged)
    Q_PROPERTY(QString tone READ tone WRITE setTone NOTIFY fieldsChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY fieldsChanged)
    Q_PROPERTY(bool allowCopy READ allowCopy WRITE setAllowCopy NOTIFY fieldsChanged)
    Q_PROPERTY(bool allowInsert READ allowInsert WRITE setAllowInsert NOTIFY fieldsChanged)
    Q_PROPERTY(bool allowExport READ allowExport WRITE setAllowExport NOTIFY fieldsChanged)
    // The drop-downs: the choices as shown, and the index of the current value.
    Q_PROPERTY(QStringList categoryChoices READ categoryChoices CONSTANT)
    Q_PROPERTY(QStringList iconChoices READ iconChoices CONSTANT)
    Q_PROPERTY(QStringList inputChoices READ inputChoices CONSTANT)
    Q_PROPERTY(QStringList outputChoices READ outputChoices CONSTANT)
    Q_PROPERTY(QStringList lengthChoices READ lengthChoices CONSTANT)
    Q_PROPERTY(QStringList maxTokenChoices READ maxTokenChoices NOTIFY fieldsChanged)
    Q_PROPERTY(int categoryIndex READ categoryIndex NOTIFY fieldsChanged)
    Q_PROPERTY(int iconIndex READ iconIndex NOTIFY fieldsChanged)
    Q_PROPERTY(int inputIndex READ inputIndex NOTIFY fieldsChanged)
    Q_PROPERTY(int outputIndex READ outputIndex NOTIFY fieldsChanged)
    Q_PROPERTY(int lengthIndex READ lengthIndex NOTIFY fieldsChanged)
    Q_PROPERTY(int maxTokensIndex READ maxTokensIndex NOTIFY fieldsChanged)

    // The runner. The input also holds the editor's sample text.
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY fieldsChanged)
    Q_PROPERTY(QString output READ output NOTIFY panelChanged)
    Q_PROPERTY(QString runLabel READ runLabel NOTIFY fieldsChanged)
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY panelChanged)
    Q_PROPERTY(bool canInsert READ canInsert NOTIFY panelChanged)
    Q_PROPERTY(bool canExport READ canExport NOTIFY panelChanged)
    // The window cannot be written natively: a controlled paste waits for the user's approval.
    Q_PROPERTY(bool pasteAwaiting READ pasteAwaiting NOTIFY panelChanged)
    Q_PROPERTY(QString runId READ runId NOTIFY panelChanged)
    Q_PROPERTY(QString pasteTooLongText READ pasteTooLongText CONSTANT)
    // Where the export of a result is suggested to go.
    Q_PROPERTY(QString suggestedExportPath READ suggestedExportPath CONSTANT)

public:
    static constexpr int stepCount = 4;
    static constexpr const char *subtitleText =
        "Custom tools only transform text you supply. They cannot run code or open files.";
    static constexpr const char *noToolsText = "No personal tools yet. Create one to transform text you supply.";
    static constexpr const char *exportedText = "Safe definition copied. It has no owner or file access.";
    static constexpr const char *noVersionsText = "No versions.";
    static constexpr const char *noSelectionText = "Capture a selection before inserting.";
    static constexpr const char *suggestedFileName = "personal-tool.txt";

    explicit PersonalAppsViewModel(QObject *parent = nullptr);

    QString view() const { return m_view; }
    bool working() const { return m_working; }
    QString busyLabel() const;
    QString notice() const { return m_notice; }
    QString title() const;
    RecordListModel *tools() const { return m_tools; }
    // The raw tool objects of the last list.
    const QList<QJsonObject> &toolObjects() const { return m_toolObjects; }

    QString editingId() const { return m_editingId; }
    int step() const { return m_step; }
    QString stepLabel() const;
    double progress() const { return double(m_step + 1) / stepCount; }
    QString stepTitle() const;
    QString testResult() const { return m_testResult; }
    const PersonalToolDefinition &definition() const { return m_definition; }
    QString name() const { return m_definition.name; }
    void setName(const QString &value);
    QString description() const { return m_definition.description; }
    void setDescription(const QString &value);
    QString instruction() const { return m_definition.systemInstruction; }
    void setInstruction(const QString &value);
    QString tone() const { return m_definition.tone; }
    void setTone(const QString &value);
    QString model() const { return m_definition.model; }
    void setModel(const QString &value);
    bool allowCopy() const { return m_definition.allowCopy; }
    void setAllowCopy(bool value);
    bool allowInsert() const { return m_definition.allowInsert; }
    void setAllowInsert(bool value);
    bool allowExport() const { return m_definition.allowExport; }
    void setAllowExport(bool value);
    QStringList categoryChoices() const { return PersonalToolDefinition::categories(); }
    QStringList iconChoices() const { return PersonalToolDefinition::icons(); }
    QStringList inputChoices() const { return PersonalToolDefinition::inputTypes(); }
    QStringList outputChoices() const { return PersonalToolDefinition::outputTypes(); }
    QStringList lengthChoices() const;
    QStringList maxTokenChoices() const;
    int categoryIndex() const;
    int iconIndex() const;
    int inputIndex() const;
    int outputIndex() const;
    int lengthIndex() const;
    int maxTokensIndex() const;

    QString input() const { return m_input; }
    void setInput(const QString &value);
    QString output() const { return m_output; }
    QString runLabel() const;
    bool canCopy() const { return !m_output.isEmpty() && m_runCopy; }
    // A result made from only the beginning of a longer selection is never put in its place.
    bool canInsert() const
    {
        return !m_output.isEmpty() && m_runInsert && (!attached() || transformState().session.wholeSelectionRead());
    }
    bool canExport() const { return !m_output.isEmpty() && m_runExport; }
    QString runId() const { return m_runId; }
    bool pasteAwaiting() const { return m_pasteAwaiting && !m_output.isEmpty(); }
    static QString suggestedExportPath();
    static QString pasteTooLongText();
    // Whether pasting the clipboard into the import field, which holds `fieldLength`
    // characters, keeps it within the length of a definition.
    Q_INVOKABLE static bool pasteFits(int fieldLength);
    // The history text of the last version list asked for.
    QString historyText() const { return m_historyText; }

    // What the view asks for.
    Q_INVOKABLE void start();
    Q_INVOKABLE void back();
    Q_INVOKABLE void newTool();
    Q_INVOKABLE void openTool(const QString &id);
    Q_INVOKABLE void editTool(const QString &id);
    // `action`: "delete", "enable", "disable" or "duplicate".
    Q_INVOKABLE void changeTool(const QString &id, const QString &action);
    Q_INVOKABLE void exportTool(const QString &id);
    Q_INVOKABLE void showHistory(const QString &id);
    Q_INVOKABLE void importText(const QString &text);
    // The drop-downs choose by index into their choices.
    Q_INVOKABLE void choose(const QString &key, int index);
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void test();
    Q_INVOKABLE void save();
    Q_INVOKABLE void run();
    Q_INVOKABLE void copyOutput();
    Q_INVOKABLE void insertOutput();
    // Approves the controlled paste the window asked for.
    Q_INVOKABLE void confirmPaste();
    // Writes the output to the path the user chose (".txt" added when it has no suffix).
    Q_INVOKABLE void exportOutput(const QString &path);

    // The operations behind them, awaitable for tests.
    QCoro::Task<> startPanel();
    QCoro::Task<> loadList();
    QCoro::Task<> openForRunning(QString id);
    void startNewTool();
    QCoro::Task<> startEditing(QString id);
    QCoro::Task<> change(QString id, QString action);
    QCoro::Task<> exportDefinition(QString id);
    QCoro::Task<> versionHistory(QString id);
    QCoro::Task<> importDefinition(QString text);
    QCoro::Task<> testPrompt();
    QCoro::Task<> saveTool();
    QCoro::Task<> runTool();
    // Writes the output in place of the selection: natively, or by a paste once approved.
    QCoro::Task<> insertResult(bool allowPaste = false);
    void writeResult(const QString &path);

signals:
    void panelChanged();
    void fieldsChanged();
    // A version list arrived: the view shows `text` in its dialog.
    void historyReady(const QString &text);

protected:
    void onAttached() override;

private:
    friend class PersonalAppsBusy;

    // One request of the panel, for the desktop user; nullopt for an empty answer.
    QCoro::Task<std::optional<QJsonObject>> _request(QString path, QString method = QStringLiteral("GET"),
                                                     std::optional<JsonBody> body = std::nullopt);
    static QString _toolPath(const QString &id, const QString &tail = QString());
    void _setView(const QString &view);
    void _setNotice(const QString &notice);
    void _setWorking(bool working);
    void _setDefinition(const PersonalToolDefinition &definition);
    void _fail(const std::exception &error);
    static int _indexOf(const QStringList &choices, const QString &value);

    QString m_view = QStringLiteral("list");
    bool m_working = false;
    QString m_notice;
    RecordListModel *m_tools;
    QList<QJsonObject> m_toolObjects;
    QString m_editingId;
    int m_step = 0;
    PersonalToolDefinition m_definition;
    QString m_testResult;
    QString m_input;
    QString m_output;
    bool m_runCopy = true;
    bool m_runInsert = false;
    bool m_runExport = false;
    bool m_pasteAwaiting = false;
    QString m_runId;
    QString m_historyText;
    bool m_started = false;
};

} // namespace quillory
