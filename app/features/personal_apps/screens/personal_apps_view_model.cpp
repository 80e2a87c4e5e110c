/*
 * Drives the personal tools panel, which shows one of three views: the list, the editor's steps
 * ("wizard") or the runner. The view's calls start coroutines that send a request, wait, and then
 * write the answer into the panel's fields and signal the change. The panel can be destroyed
 * during a wait, so each coroutine checks a guarded pointer before touching it again. The editor
 * and the runner share one definition, of which the runner uses only the name. Changes to the
 * stored tools refresh the shell's own list first and then reload this one.
 */
#include "features/personal_apps/screens/personal_apps_view_model.h"

#include "core/api/api_exception.h"
#include "core/api/api_provider.h"
#include "core/api/http_text.h"
#include "core/api/json_fields.h"
#include "core/core_providers.h"
#include "core/window/windows_host.h"
#include "features/personal_apps/personal_apps_fetch.h"
#include "features/text_capture/selection_provider.h"
#include "features/text_capture/selection_service.h"
#include "features/writing/action_labels.h"
#include "shell/floating_shell_controller.h"
#include "shell/transform_controller.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace quillory {

namespace {

// Held without the user parameter because tool ids and actions are appended to it; _request adds
// the parameter last.
const QString listPath = QStringLiteral("/api/v1/personal-apps");
// The backend client's words for an answer it cannot read.
const QString unexpectedAnswer = QStringLiteral("Backend returned an unexpected payload.");

QVariantMap toolRow(const QJsonObject &tool)
{
    // The row reads leniently, so one odd member does not cost the user the whole list. The
    // subtitle is the description, else the category, else "personal".
    const QString description = json::text(tool.value(QStringLiteral("description")));
    const QJsonValue enabled = tool.value(QStringLiteral("enabled"));
    return {
        {QStringLiteral("toolId"), json::text(tool.value(QStringLiteral("id")))},
        {QStringLiteral("name"), json::text(tool.value(QStringLiteral("name")), QStringLiteral("Tool"))},
        {QStringLiteral("subtitle"),
         description.isEmpty() ? json::text(tool.value(QStringLiteral("category")), QStringLiteral("personal"))
                               : description},
        {QStringLiteral("toolEnabled"), enabled.isBool() ? enabled.toBool() : true},
    };
}

// A path as typed or handed over by a dialog: a file URL, "~/…" or a plain path.
QString localPath(const QString &chosen)
{
    const QString path = chosen.trimmed();
    if (path.startsWith(QStringLiteral("file:")))
        return QUrl(path).toLocalFile();
    // "~/a.txt" becomes the home folder plus "/a.txt", and "~" alone the home folder. A name such
    // as "~old" is left as it is.
    if (path == u'~' || path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

// Sets the panel busy for the length of an operation and clears it when the operation ends,
// whichever way, unless the panel has gone meanwhile.
class PersonalAppsBusy {
public:
    // The flag is a plain bool, not a count. When change or saveTool awaits loadList, the inner
    // guard clears it before the outer one ends, which fits because loadList is their last step.
    explicit PersonalAppsBusy(PersonalAppsViewModel *vm) : m_vm(vm) { vm->_setWorking(true); }
    ~PersonalAppsBusy()
    {
        if (m_vm)
            m_vm->_setWorking(false);
    }
    // A copy would clear the flag when it is destroyed, while the operation is still running.
    PersonalAppsBusy(const PersonalAppsBusy &) = delete;
    PersonalAppsBusy &operator=(const PersonalAppsBusy &) = delete;

private:
    // Becomes null when the panel is destroyed, which lets the destructor run after the panel has
    // gone.
    QPointer<PersonalAppsViewModel> m_vm;
};

// The role names are the keys that toolRow writes, so a change to one has to be made in the other.
PersonalAppsViewModel::PersonalAppsViewModel(QObject *parent)
    : ShellViewModel(parent),
      m_tools(new RecordListModel({"toolId", "name", "subtitle", "toolEnabled"}, "toolId", this))
{
}

void PersonalAppsViewModel::onAttached()
{
    // The shell's tool and selection at the moment the panel opens: a panel for another tool
    // is a new panel.
    m_runId = shellState().contextToolId;
    // Set before any request, so the title and the busy label speak of the runner while startPanel
    // is still fetching the tool.
    if (!m_runId.isEmpty())
        m_view = QStringLiteral("run");
    const auto &context = transformState().session.context;
    // The selected text becomes the first input; without a selection the field starts empty.
    m_input = context ? context->text : QString();
    emit panelChanged();
    emit fieldsChanged();
}

// ---- Reading -----------------------------------------------------------------------------

QString PersonalAppsViewModel::busyLabel() const
{
    return m_view == u"run" ? QStringLiteral("Running tool") : QStringLiteral("Loading");
}

QString PersonalAppsViewModel::title() const
{
    if (m_view == u"wizard")
        return m_editingId.isEmpty() ? QStringLiteral("New tool") : QStringLiteral("Edit tool");
    if (m_view == u"run")
        return m_definition.name.isEmpty() ? QStringLiteral("Run tool") : m_definition.name;
    return QStringLiteral("My tools");
}

QString PersonalAppsViewModel::stepLabel() const
{
    // m_step counts from 0 and the label from 1, so the first step reads "Step 1".
    return QStringLiteral("Step %1 of %2").arg(m_step + 1).arg(stepCount);
}

QString PersonalAppsViewModel::stepTitle() const
{
    static const QStringList titles{QStringLiteral("Name"), QStringLiteral("Instruction"), QStringLiteral("Settings"),
                                    QStringLiteral("Test")};
    // value() returns an empty text for a position outside the list, where at() would assert.
    return titles.value(m_step);
}

QStringList PersonalAppsViewModel::lengthChoices() const
{
    // Only the shown word may differ from lengths(). Order and number of entries stay the same,
    // because lengthIndex and choose work by position.
    QStringList shown;
    for (const QString &length : PersonalToolDefinition::lengths())
        shown << (length.isEmpty() ? QStringLiteral("default") : length);
    return shown;
}

QStringList PersonalAppsViewModel::maxTokenChoices() const
{
    // A copy of the shared list, so the extra value belongs to this call alone. With a limit of
    // 4096 the choices are 256, 800, 1600 and 4096, and maxTokensIndex gives 3.
    QList<qint64> values = PersonalToolDefinition::maxTokenChoices();
    // A limit set elsewhere stays choosable, so that editing the tool does not change it.
    if (!values.contains(m_definition.maxTokens))
        values.append(m_definition.maxTokens);
    QStringList shown;
    for (qint64 value : values)
        shown << QString::number(value);
    return shown;
}

int PersonalAppsViewModel::_indexOf(const QStringList &choices, const QString &value)
{
    // Gives -1 for a value that is not among the choices, such as a category the editor does not
    // offer. choose ignores -1, so the stored value survives.
    return int(choices.indexOf(value));
}

int PersonalAppsViewModel::categoryIndex() const
{
    return _indexOf(PersonalToolDefinition::categories(), m_definition.category);
}

int PersonalAppsViewModel::iconIndex() const
{
    return _indexOf(PersonalToolDefinition::icons(), m_definition.icon);
}

int PersonalAppsViewModel::inputIndex() const
{
    return _indexOf(PersonalToolDefinition::inputTypes(), m_definition.inputType);
}

int PersonalAppsViewModel::outputIndex() const
{
    return _indexOf(PersonalToolDefinition::outputTypes(), m_definition.outputType);
}

int PersonalAppsViewModel::lengthIndex() const
{
    return _indexOf(PersonalToolDefinition::lengths(), m_definition.length);
}

int PersonalAppsViewModel::maxTokensIndex() const
{
    return _indexOf(maxTokenChoices(), QString::number(m_definition.maxTokens));
}

QString PersonalAppsViewModel::runLabel() const
{
    return ActionLabels::personal(m_definition.name);
}

QString PersonalAppsViewModel::suggestedExportPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder may be unknown or not exist on disk; the home folder then takes its
    // place.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(QString::fromLatin1(suggestedFileName));
}

QString PersonalAppsViewModel::pasteTooLongText()
{
    // Builds a refused paste just to ask for its message, so the wording exists only once.
    return PastedDefinition{.kind = PastedDefinition::Kind::tooLong}.message();
}

bool PersonalAppsViewModel::pasteFits(int fieldLength)
{
    // Counts the field's present length and the clipboard together, without subtracting a
    // selection that the paste would replace. The limit is the one PastedDefinition::read applies
    // later.
    return fieldLength + QGuiApplication::clipboard()->text().size() <= PastedDefinition::maxLength;
}

// ---- Fields ------------------------------------------------------------------------------

void PersonalAppsViewModel::_setDefinition(const PersonalToolDefinition &definition)
{
    // An equal definition emits nothing, so a field that writes back the value it was just given
    // does not start another round of signals.
    if (definition == m_definition)
        return;
    m_definition = definition;
    emit fieldsChanged();
    // The runner's title is the name field.
    emit panelChanged();
}

void PersonalAppsViewModel::setName(const QString &value)
{
    // The setters change a copy. Changing m_definition itself would leave _setDefinition comparing
    // it with the same values, and no signal would follow.
    PersonalToolDefinition d = m_definition;
    d.name = value;
    _setDefinition(d);
}

void PersonalAppsViewModel::setDescription(const QString &value)
{
    PersonalToolDefinition d = m_definition;
    d.description = value;
    _setDefinition(d);
}

void PersonalAppsViewModel::setInstruction(const QString &value)
{
    PersonalToolDefinition d = m_definition;
    d.systemInstruction = value;
    _setDefinition(d);
}

void PersonalAppsViewModel::setTone(const QString &value)
{
    PersonalToolDefinition d = m_definition;
    d.tone = value;
    _setDefinition(d);
}

void PersonalAppsViewModel::setModel(const QString &value)
{
    PersonalToolDefinition d = m_definition;
    d.model = value;
    _setDefinition(d);
}

void PersonalAppsViewModel::setAllowCopy(bool value)
{
    PersonalToolDefinition d = m_definition;
    d.allowCopy = value;
    _setDefinition(d);
}

void PersonalAppsViewModel::setAllowInsert(bool value)
{
    PersonalToolDefinition d = m_definition;
    d.allowInsert = value;
    _setDefinition(d);
}

void PersonalAppsViewModel::setAllowExport(bool value)
{
    PersonalToolDefinition d = m_definition;
    d.allowExport = value;
    _setDefinition(d);
}

void PersonalAppsViewModel::choose(const QString &key, int index)
{
    PersonalToolDefinition d = m_definition;
    // An index out of range, such as the -1 of an empty selection, leaves the field alone;
    // _setDefinition then finds no change and stays silent.
    const auto pick = [index](const QStringList &choices, QString &field) {
        if (index >= 0 && index < choices.size())
            field = choices.at(index);
    };
    if (key == u"category") {
        pick(PersonalToolDefinition::categories(), d.category);
    } else if (key == u"icon") {
        pick(PersonalToolDefinition::icons(), d.icon);
    } else if (key == u"input_type") {
        pick(PersonalToolDefinition::inputTypes(), d.inputType);
    } else if (key == u"output_type") {
        pick(PersonalToolDefinition::outputTypes(), d.outputType);
    } else if (key == u"length") {
        pick(PersonalToolDefinition::lengths(), d.length);
    } else if (key == u"max_tokens") {
        // The choices are taken before the change. With a limit of 4096, index 3 keeps it, while
        // index 0 sets 256 and the extra fourth choice disappears.
        const QStringList choices = maxTokenChoices();
        if (index >= 0 && index < choices.size())
            d.maxTokens = choices.at(index).toLongLong();
    }
    _setDefinition(d);
}

void PersonalAppsViewModel::setInput(const QString &value)
{
    if (value == m_input)
        return;
    m_input = value;
    emit fieldsChanged();
}

// ---- State -------------------------------------------------------------------------------

void PersonalAppsViewModel::_setView(const QString &view)
{
    if (view == m_view)
        return;
    m_view = view;
    emit panelChanged();
}

void PersonalAppsViewModel::_setNotice(const QString &notice)
{
    // Not compared with the old notice: the same text twice is signalled twice.
    m_notice = notice;
    emit panelChanged();
}

void PersonalAppsViewModel::_setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    emit panelChanged();
}

void PersonalAppsViewModel::_fail(const std::exception &error)
{
    // A backend error carries its own words. Other exceptions, such as the type error
    // PersonalToolDefinition::fromJson throws, show the fixed text.
    if (const auto *api = dynamic_cast<const ApiException *>(&error))
        _setNotice(api->message());
    else
        _setNotice(unexpectedAnswer);
}

// For the id "a1" and the tail "/export" the path is "/api/v1/personal-apps/a1/export". The tail
// is not escaped, so it must be a fixed text or a checked action.
QString PersonalAppsViewModel::_toolPath(const QString &id, const QString &tail)
{
    // Identifiers come from the backend's answers; escaped, they cannot reach another path.
    return listPath + u'/' + http::pathSegment(id) + tail;
}

// The arguments are taken by value because the coroutine needs them in its own frame; a reference
// to a caller's temporary could dangle once the coroutine is suspended.
QCoro::Task<std::optional<QJsonObject>> PersonalAppsViewModel::_request(QString path, QString method,
                                                                        std::optional<JsonBody> body)
{
    ApiRequest request;
    request.method = method;
    request.body = std::move(body);
    QuilloryApi &api = registry().read(apiClientProvider);
    // The panel is not touched after this wait, so it may be destroyed meanwhile. Each caller
    // makes that check for itself when it resumes.
    auto answer = co_await api.personalApi(withLocalUser(path), request);
    co_return answer;
}

// ---- Operations --------------------------------------------------------------------------

QCoro::Task<> PersonalAppsViewModel::startPanel()
{
    if (!attached() || m_started)
        co_return;
    // Set before the first wait, so a second start() during loading does nothing. onAttached must
    // have run by now, since it decides between runner and list.
    m_started = true;
    if (!m_runId.isEmpty())
        co_await openForRunning(m_runId);
    else
        co_await loadList();
}

QCoro::Task<> PersonalAppsViewModel::loadList()
{
    // Taken before the first wait and tested after each one. It is the only way to learn that the
    // panel was destroyed while the coroutine was suspended.
    QPointer self = this;
    PersonalAppsBusy busy(this);
    std::optional<QJsonObject> answer;
    try {
        answer = co_await _request(listPath);
    } catch (const ApiException &e) {
        if (self)
            _fail(e);
        // A failed load keeps the former rows and the current view, and only the notice changes.
        co_return;
    }
    if (!self)
        co_return;
    // No answer object counts as an empty list. The raw objects are kept next to the rows, which
    // hold only what the list shows.
    m_toolObjects = answer ? json::objectList(answer->value(QStringLiteral("apps"))) : QList<QJsonObject>();
    QList<QVariantMap> rows;
    for (const QJsonObject &tool : m_toolObjects)
        rows.append(toolRow(tool));
    m_tools->setRecords(std::move(rows));
    _setView(QStringLiteral("list"));
    // Needed when the list was already showing: _setView then emits nothing, though the tools have
    // changed.
    emit panelChanged();
}

QCoro::Task<> PersonalAppsViewModel::openForRunning(QString id)
{
    QPointer self = this;
    PersonalAppsBusy busy(this);
    std::optional<QJsonObject> answer;
    try {
        answer = co_await _request(_toolPath(id));
    } catch (const ApiException &e) {
        if (self) {
            _fail(e);
            _setView(QStringLiteral("list"));
        }
        co_return;
    }
    if (!self)
        co_return;
    const QJsonObject tool = answer.value_or(QJsonObject());
    const auto flag = [&](const char *key, bool fallback) {
        const QJsonValue value = tool.value(QLatin1String(key));
        return value.isBool() ? value.toBool() : fallback;
    };
    // Assigned only after the request has succeeded, so a failed open does not make a later run
    // use the wrong tool.
    m_runId = id;
    // Only the name is replaced, for the title and the run label. The other fields may still be
    // the editor's, which is harmless because runTool sends the id and not the definition.
    PersonalToolDefinition d = m_definition;
    d.name = json::text(tool.value(QStringLiteral("name")), QStringLiteral("Tool"));
    _setDefinition(d);
    m_runCopy = flag("allow_copy", true);
    m_runInsert = flag("allow_insert", false);
    m_runExport = flag("allow_export", false);
    // The former tool's result must not be copied, inserted or exported as this one's.
    m_output.clear();
    // Written directly, with one signal for the view, the flags and the output together; it also
    // covers a runner that was already open.
    m_view = QStringLiteral("run");
    emit panelChanged();
}

void PersonalAppsViewModel::startNewTool()
{
    // An empty id marks a new tool: the title says so, and saveTool creates instead of updating.
    m_editingId.clear();
    _setDefinition(PersonalToolDefinition{});
    m_step = 0;
    m_testResult.clear();
    m_view = QStringLiteral("wizard");
    emit panelChanged();
}

QCoro::Task<> PersonalAppsViewModel::startEditing(QString id)
{
    QPointer self = this;
    PersonalAppsBusy busy(this);
    PersonalToolDefinition definition;
    try {
        const std::optional<QJsonObject> answer = co_await _request(_toolPath(id));
        if (!self)
            co_return;
        // Reading stays inside the try because a wrongly typed member throws. The result goes into
        // a local first, so a failure leaves the panel's definition untouched.
        definition = PersonalToolDefinition::fromJson(answer.value_or(QJsonObject()));
    } catch (const std::exception &e) {
        if (self)
            _fail(e);
        co_return;
    }
    // From here on saveTool updates this tool.
    m_editingId = id;
    _setDefinition(definition);
    m_step = 0;
    m_view = QStringLiteral("wizard");
    emit panelChanged();
}

QCoro::Task<> PersonalAppsViewModel::change(QString id, QString action)
{
    static const QStringList actions{QStringLiteral("delete"), QStringLiteral("enable"), QStringLiteral("disable"),
                                     QStringLiteral("duplicate")};
    // The action becomes part of the request path, so only these four words pass and others are
    // dropped without a notice.
    if (!actions.contains(action))
        co_return;
    QPointer self = this;
    PersonalAppsBusy busy(this);
    try {
        // Deleting addresses the tool itself. The others post an empty body to a path below it,
        // such as ".../a1/duplicate".
        if (action == u"delete")
            co_await _request(_toolPath(id), QStringLiteral("DELETE"));
        else
            co_await _request(_toolPath(id, QStringLiteral("/") + action), QStringLiteral("POST"), JsonBody());
    } catch (const ApiException &e) {
        if (self)
            _fail(e);
        co_return;
    }
    if (!self)
        co_return;
    // The shell holds its own list of tools and would go on offering a deleted one without this.
    // It is a second wait, so the panel is checked again afterwards.
    co_await shell().refreshPersonalApps();
    if (!self)
        co_return;
    co_await loadList();
}

QCoro::Task<> PersonalAppsViewModel::exportDefinition(QString id)
{
    QPointer self = this;
    std::optional<QJsonObject> answer;
    try {
        answer = co_await _request(_toolPath(id, QStringLiteral("/export")));
    } catch (const ApiException &e) {
        if (self)
            _fail(e);
        co_return;
    }
    if (!self)
        co_return;
    // QJsonDocument cannot hold a bare null, so a missing answer is written out as that word.
    const QByteArray text = answer ? QJsonDocument(*answer).toJson(QJsonDocument::Compact) : QByteArray("null");
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
    _setNotice(QString::fromLatin1(exportedText));
}

QCoro::Task<> PersonalAppsViewModel::versionHistory(QString id)
{
    QPointer self = this;
    std::optional<QJsonObject> answer;
    try {
        answer = co_await _request(_toolPath(id, QStringLiteral("/versions")));
    } catch (const ApiException &e) {
        if (self)
            _fail(e);
        co_return;
    }
    if (!self)
        co_return;
    const QJsonValue versions = answer ? answer->value(QStringLiteral("versions")) : QJsonValue();
    // Stands when the answer has no "versions" array.
    QString text = QString::fromLatin1(noVersionsText);
    if (versions.isArray()) {
        QStringList lines;
        for (const QJsonValue &entry : versions.toArray()) {
            // toObject() gives an empty object for an entry of another type, so an odd entry makes
            // a sparse line and not an error. A usual line reads "v3: Summary".
            const QJsonObject item = entry.toObject();
            const QJsonObject snapshot = item.value(QStringLiteral("snapshot")).toObject();
            lines << QStringLiteral("v") + json::text(item.value(QStringLiteral("version"))) + QStringLiteral(": ")
                    + json::text(snapshot.value(QStringLiteral("name")));
        }
        text = lines.join(u'\n');
    }
    // An empty array joins to an empty text, which would show as a blank history.
    if (text.isEmpty())
        text = QString::fromLatin1(noVersionsText);
    m_historyText = text;
    emit historyReady(text);
}

QCoro::Task<> PersonalAppsViewModel::importDefinition(QString text)
{
    // The text is judged before any request: blank text ends quietly, and unusable text only sets
    // a notice.
    const PastedDefinition pasted = PastedDefinition::read(text);
    if (pasted.kind == PastedDefinition::Kind::blank)
        co_return;
    if (pasted.kind != PastedDefinition::Kind::object) {
        _setNotice(pasted.message());
        co_return;
    }
    QPointer self = this;
    try {
        co_await _request(listPath + QStringLiteral("/import"), QStringLiteral("POST"), JsonBody(pasted.object));
    } catch (const ApiException &e) {
        if (self)
            _fail(e);
        co_return;
    }
    if (!self)
        co_return;
    co_await shell().refreshPersonalApps();
    if (!self)
        co_return;
    // Set before the reload, which touches the notice only when it fails; its error then replaces
    // this text.
    _setNotice(QStringLiteral("Imported as your tool."));
    co_await loadList();
}

QCoro::Task<> PersonalAppsViewModel::testPrompt()
{
    QPointer self = this;
    PersonalAppsBusy busy(this);
    JsonBody body;
    // The whole unsaved definition goes along with the sample text, so a tool can be tried before
    // it has been stored.
    body.add(QStringLiteral("tool"), m_definition.toJson());
    body.add(QStringLiteral("text"), m_input);
    PersonalToolRunResult result;
    try {
        const std::optional<QJsonObject> answer =
            co_await _request(listPath + QStringLiteral("/preview"), QStringLiteral("POST"), body);
        result = PersonalToolRunResult::fromJson(answer.value_or(QJsonObject()));
    } catch (const ApiException &e) {
        if (self)
            _fail(e);
        co_return;
    }
    if (!self)
        co_return;
    // An answer with neither output nor message still has to show that the test ended.
    m_testResult = result.shown(QStringLiteral("Preview ready."));
    emit panelChanged();
}

QCoro::Task<> PersonalAppsViewModel::saveTool()
{
    QPointer self = this;
    PersonalAppsBusy busy(this);
    try {
        // The same body creates or updates; only the method and the path depend on m_editingId.
        if (m_editingId.isEmpty())
            co_await _request(listPath, QStringLiteral("POST"), m_definition.toJson());
        else
            co_await _request(_toolPath(m_editingId), QStringLiteral("PUT"), m_definition.toJson());
    } catch (const ApiException &e) {
        // The editor stays open with everything as it was.
        if (self)
            _fail(e);
        co_return;
    }
    if (!self)
        co_return;
    co_await shell().refreshPersonalApps();
    if (!self)
        co_return;
    _setNotice(QStringLiteral("Saved."));
    // Loading the list also closes the editor, because loadList switches the view once it has
    // succeeded.
    co_await loadList();
}

QCoro::Task<> PersonalAppsViewModel::runTool()
{
    QPointer self = this;
    PersonalAppsBusy busy(this);
    // The input is done with: the keyboard goes back to the window it came from, which is
    // where an inserted result goes (tapping the field takes it again).
    if (attached())
        spawn(registry().read(windowsHostProvider).restoreNoActivate(), "keyboard hand-back");
    // Only the text is sent: the backend runs the stored tool named by the id, unlike testPrompt,
    // which sends the definition.
    JsonBody body;
    body.add(QStringLiteral("text"), m_input);
    PersonalToolRunResult result;
    try {
        const std::optional<QJsonObject> answer =
            co_await _request(_toolPath(m_runId, QStringLiteral("/execute")), QStringLiteral("POST"), body);
        result = PersonalToolRunResult::fromJson(answer.value_or(QJsonObject()));
    } catch (const ApiException &e) {
        if (self)
            _fail(e);
        co_return;
    }
    if (!self)
        co_return;
    // The fallback is empty here, so a run without any text leaves nothing to copy, insert or
    // export.
    m_output = result.shown(QString());
    // An open paste question belonged to the former output.
    m_pasteAwaiting = false;
    // A flag the answer states replaces the current one: "allow_insert": true turns inserting on.
    // A flag it leaves out changes nothing.
    m_runCopy = result.allowCopy.value_or(m_runCopy);
    m_runInsert = result.allowInsert.value_or(m_runInsert);
    m_runExport = result.allowExport.value_or(m_runExport);
    emit panelChanged();
}

QCoro::Task<> PersonalAppsViewModel::insertResult(bool allowPaste)
{
    if (!attached() || m_output.isEmpty())
        co_return;
    // A copy, because the shell's session may move on to another selection during the waits below,
    // and the text belongs where this one was taken.
    const std::optional<SelectionContext> context = transformState().session.context;
    if (!context) {
        _setNotice(QString::fromLatin1(noSelectionText));
        co_return;
    }
    QPointer self = this;
    // Writing into the other window ends the typing here: the keyboard goes back to that
    // window, whose text control can then be written natively.
    co_await registry().read(windowsHostProvider).restoreNoActivate();
    if (!self)
        co_return;
    SelectionService &selection = registry().read(selectionServiceProvider);
    // Copied so that the text being written stays the same even if another run replaces m_output
    // during the wait.
    const QString output = m_output;
    const SelectionOutcome outcome = co_await selection.replace(*context, output, allowPaste);
    if (!self)
        co_return;
    // Only this code opens the paste question, and confirmPaste answers it by calling again with
    // allowPaste true. Success or another failure closes it.
    m_pasteAwaiting = !outcome.ok && outcome.code == u"paste_required";
    _setNotice(outcome.message);
}

void PersonalAppsViewModel::writeResult(const QString &chosen)
{
    QString path = localPath(chosen);
    if (path.isEmpty())
        return;
    // "notes" becomes "notes.txt", while "notes.md" keeps its ending.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".txt");
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed save leaves
    // an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_output.toUtf8()) < 0 || !file.commit()) {
        _setNotice(QStringLiteral("Could not save %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    _setNotice(QStringLiteral("Saved ") + QDir::toNativeSeparators(path));
}

// ---- What the view asks for --------------------------------------------------------------

void PersonalAppsViewModel::start()
{
    spawn(startPanel(), "personal tools start");
}

void PersonalAppsViewModel::back()
{
    if (!attached())
        return;
    // Back leads from the list to the shell, and from the editor or the runner to a freshly loaded
    // list.
    if (m_view == u"list")
        shell().expand();
    else
        spawn(loadList(), "personal tools list");
}

void PersonalAppsViewModel::newTool()
{
    // No attached() check here: a new tool changes only the panel's own fields and sends nothing.
    startNewTool();
}

void PersonalAppsViewModel::openTool(const QString &id)
{
    // The operation reaches the backend through registry(), so it is started only while the panel
    // is attached.
    if (attached())
        spawn(openForRunning(id), "personal tool open");
}

void PersonalAppsViewModel::editTool(const QString &id)
{
    if (attached())
        spawn(startEditing(id), "personal tool edit");
}

void PersonalAppsViewModel::changeTool(const QString &id, const QString &action)
{
    if (attached())
        spawn(change(id, action), "personal tool change");
}

void PersonalAppsViewModel::exportTool(const QString &id)
{
    if (attached())
        spawn(exportDefinition(id), "personal tool export");
}

void PersonalAppsViewModel::showHistory(const QString &id)
{
    if (attached())
        spawn(versionHistory(id), "personal tool history");
}

void PersonalAppsViewModel::importText(const QString &text)
{
    if (attached())
        spawn(importDefinition(text), "personal tool import");
}

void PersonalAppsViewModel::next()
{
    // Together with the check in previous(), this keeps m_step between 0 and stepCount - 1.
    if (m_step >= stepCount - 1)
        return;
    ++m_step;
    emit panelChanged();
}

void PersonalAppsViewModel::previous()
{
    if (m_step <= 0)
        return;
    --m_step;
    emit panelChanged();
}

void PersonalAppsViewModel::test()
{
    if (attached() && !m_working)
        spawn(testPrompt(), "personal tool test");
}

void PersonalAppsViewModel::save()
{
    // A second press while an operation is running is dropped; for a new tool it could otherwise
    // create the tool twice.
    if (attached() && !m_working)
        spawn(saveTool(), "personal tool save");
}

void PersonalAppsViewModel::run()
{
    if (attached() && !m_working)
        spawn(runTool(), "personal tool run");
}

void PersonalAppsViewModel::copyOutput()
{
    // Without a result the clipboard keeps what it holds.
    if (m_output.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(m_output);
    _setNotice(QStringLiteral("Copied."));
}

void PersonalAppsViewModel::insertOutput()
{
    if (attached())
        spawn(insertResult(), "personal tool insert");
}

void PersonalAppsViewModel::confirmPaste()
{
    // Pasting is allowed only in answer to an open question, that is, after an insert has come
    // back with "paste_required".
    if (attached() && pasteAwaiting())
        spawn(insertResult(true), "personal tool paste");
}

void PersonalAppsViewModel::exportOutput(const QString &path)
{
    // An empty result writes no file, so it cannot replace an existing one with nothing.
    if (!m_output.isEmpty())
        writeResult(path);
}

} // namespace quillory
