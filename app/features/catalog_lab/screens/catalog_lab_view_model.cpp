/*
 * Drives the catalog lab panel, from unlocking through the tool list to editing, saving, exporting
 * and resetting one tool. View calls check their conditions and spawn a coroutine, which calls
 * _begin, awaits _request and ends by storing the result or by calling _fail. The screen is not
 * stored but derived from the connectivity state, m_working, m_unlocked, m_openToolId and the
 * loaded tools, so a change to these has to be followed by panelChanged. Coroutines hold a
 * QPointer to the object and check it after waiting, since the panel may be destroyed in the
 * meantime.
 */
#include "features/catalog_lab/screens/catalog_lab_view_model.h"

#include "core/api/api_exception.h"
#include "core/api/api_provider.h"
#include "core/api/http_text.h"
#include "core/api/json_fields.h"
#include "features/connectivity/connectivity_controller.h"
#include "features/connectivity/connectivity_provider.h"
#include "shell/floating_shell_controller.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

namespace quillory {

namespace {

const QString catalogPath = QStringLiteral("/api/v1/dev/catalog");
// The backend client's words for an answer it cannot read.
const QString unexpectedAnswer = QStringLiteral("Backend returned an unexpected payload.");

} // namespace

CatalogLabViewModel::CatalogLabViewModel(QObject *parent)
    : ShellViewModel(parent), m_tools(new RecordListModel({"toolId", "title", "subtitle"}, "toolId", this))
{
}

CatalogLabViewModel::~CatalogLabViewModel()
{
    disconnect(m_connectivity);
    // The code leaves no copy behind in memory that is handed back to the allocator.
    m_code.fill(QChar(u'\0'));
}

void CatalogLabViewModel::onAttached()
{
    // Attaching a second time would otherwise leave two connections and run _onConnectivity twice
    // for one change.
    disconnect(m_connectivity);
    m_connectivity = connect(&registry().read(connectivityControllerProvider), &StateNotifier::changed, this,
                             &CatalogLabViewModel::_onConnectivity);
    // The getters that need the registry answered false until now, so the view has to read them
    // again.
    emit panelChanged();
}

// ---- Reading -----------------------------------------------------------------------------

bool CatalogLabViewModel::labEnabled() const
{
    if (!attached())
        return false;
    const auto &status = registry().read(connectivityControllerProvider).state().backendStatus;
    // Until a first status is known the lab counts as off.
    return status && status->devCatalogLab.enabled;
}

bool CatalogLabViewModel::codeRequired() const
{
    if (!attached())
        return false;
    const auto &status = registry().read(connectivityControllerProvider).state().backendStatus;
    return status && status->devCatalogLab.codeRequired;
}

QString CatalogLabViewModel::screen() const
{
    if (!labEnabled())
        return QStringLiteral("off");
    // The order of these checks decides the screen. Loading comes before the gate, so an unlock
    // attempt with no tools loaded shows loading, and a failed one returns to the gate. Once tools
    // are loaded, a reload keeps the list visible, and an open tool keeps its editor.
    if (m_working && m_toolObjects.isEmpty() && !m_openToolId)
        return QStringLiteral("loading");
    if (!m_unlocked)
        return QStringLiteral("gate");
    if (m_openToolId)
        return QStringLiteral("editor");
    return QStringLiteral("list");
}

QString CatalogLabViewModel::subtitle() const
{
    return labEnabled() ? QStringLiteral("Fine-tune built-ins before shipping. Not for end users.")
                        : QStringLiteral("Developer only");
}

QStringList CatalogLabViewModel::categoryChoices() const
{
    return catalogLabCategories(m_toolObjects);
}

QStringList CatalogLabViewModel::categoryLabels() const
{
    QStringList labels = categoryChoices();
    for (QString &label : labels) {
        if (label == u"all")
            label = QStringLiteral("All");
    }
    return labels;
}

int CatalogLabViewModel::categoryIndex() const
{
    const QStringList choices = categoryChoices();
    const qsizetype index = choices.indexOf(m_filter);
    // The choices come from the loaded tools and may lack the current filter. With choices "all"
    // and "email" and the filter "writing", the lookup gives -1 and the index of "all" is
    // returned.
    return int(index >= 0 ? index : choices.indexOf(QStringLiteral("all")));
}

// ---- Fields ------------------------------------------------------------------------------

void CatalogLabViewModel::_setEdit(const CatalogLabEdit &edit)
{
    // An unchanged edit sends no signal, so a field that writes back the text it was just given
    // cannot start a loop.
    if (edit == m_edit)
        return;
    m_edit = edit;
    emit fieldsChanged();
}

void CatalogLabViewModel::setName(const QString &value)
{
    // The change is made on a copy because _setEdit compares it with m_edit. Writing to m_edit
    // directly would make the two equal and lose the signal. The other setters work the same way.
    CatalogLabEdit e = m_edit;
    e.name = value;
    _setEdit(e);
}

void CatalogLabViewModel::setDescription(const QString &value)
{
    CatalogLabEdit e = m_edit;
    e.description = value;
    _setEdit(e);
}

void CatalogLabViewModel::setSystemInstruction(const QString &value)
{
    CatalogLabEdit e = m_edit;
    e.systemInstruction = value;
    _setEdit(e);
}

void CatalogLabViewModel::setUserPromptTemplate(const QString &value)
{
    CatalogLabEdit e = m_edit;
    e.userPromptTemplate = value;
    _setEdit(e);
}

void CatalogLabViewModel::setTemperature(const QString &value)
{
    CatalogLabEdit e = m_edit;
    e.temperature = value;
    _setEdit(e);
}

void CatalogLabViewModel::setMaxTokens(const QString &value)
{
    CatalogLabEdit e = m_edit;
    e.maxTokens = value;
    _setEdit(e);
}

void CatalogLabViewModel::setToolEnabled(bool value)
{
    CatalogLabEdit e = m_edit;
    e.enabled = value;
    _setEdit(e);
}

// ---- Requests ----------------------------------------------------------------------------

QString CatalogLabViewModel::_listPath() const
{
    // "all" is not sent as a category. For "email drafts" the path ends in
    // ?category=email%20drafts.
    if (m_filter == u"all")
        return catalogPath;
    // The category is data: encoded, it stays one query value.
    return catalogPath + QStringLiteral("?category=") + QString::fromLatin1(QUrl::toPercentEncoding(m_filter));
}

QString CatalogLabViewModel::_toolPath(const QString &id, const QString &tail)
{
    return catalogPath + u'/' + http::pathSegment(id) + tail;
}

QCoro::Task<std::optional<QJsonValue>> CatalogLabViewModel::_request(QString path, QString method,
                                                                     std::optional<JsonBody> body)
{
    ApiRequest request;
    request.method = method;
    request.body = std::move(body);
    // The code goes along only when the backend asks for one, and is read here, so a code typed
    // later counts from the next request.
    if (codeRequired())
        request.code = m_code;
    QuilloryApi &api = registry().read(apiClientProvider);
    auto answer = co_await api.catalogLabApi(path, request);
    co_return answer;
}

void CatalogLabViewModel::_begin()
{
    m_working = true;
    // saveTool and resetToCode rely on this: after a nested operation, an empty notice means that
    // it did not fail.
    m_notice.clear();
    emit panelChanged();
}

void CatalogLabViewModel::_fail(const QString &message)
{
    // The tools, the fields and the open tool stay as they were, so the user can try again.
    m_working = false;
    m_notice = message;
    emit panelChanged();
}

// ---- Operations --------------------------------------------------------------------------

QCoro::Task<> CatalogLabViewModel::startLab()
{
    if (!attached() || m_started)
        co_return;
    // Set before the first wait, so a second start during the refresh returns at once.
    m_started = true;
    QPointer self = this;
    auto &connectivity = registry().read(connectivityControllerProvider);
    if (!connectivity.state().backendStatus) {
        co_await connectivity.refresh();
        // The pointer is null once the object has been destroyed during the wait; touching a
        // member then would be invalid.
        if (!self)
            co_return;
    }
    if (codeRequired())
        co_return;
    m_unlocked = true;
    emit panelChanged();
    co_await loadList();
}

void CatalogLabViewModel::_onConnectivity()
{
    // A lab that comes on after the panel opened (the backend started late) opens at once
    // when it needs no code.
    if (m_started && !m_unlocked && !m_working && labEnabled() && !codeRequired()) {
        // Set before the load is spawned, so a further connectivity change does not spawn another.
        m_unlocked = true;
        spawn(loadList(), "catalog lab list");
    }
    emit panelChanged();
}

QCoro::Task<> CatalogLabViewModel::unlockLab()
{
    QPointer self = this;
    _begin();
    try {
        // Serves as the check of the code: the answer is dropped, and an ApiException leaves the
        // lab locked. loadList then fetches the list again with the filter applied.
        co_await _request(catalogPath);
    } catch (const ApiException &e) {
        if (self)
            _fail(e.message());
        co_return;
    }
    if (!self)
        co_return;
    m_unlocked = true;
    m_working = false;
    emit panelChanged();
    co_await loadList();
}

QCoro::Task<> CatalogLabViewModel::loadList()
{
    QPointer self = this;
    _begin();
    std::optional<QJsonValue> answer;
    try {
        answer = co_await _request(_listPath());
    } catch (const ApiException &e) {
        if (self)
            _fail(e.message());
        co_return;
    }
    if (!self)
        co_return;
    // An answer that is not an object gives an empty list rather than a notice.
    m_toolObjects = answer && answer->isObject() ? json::objectList(answer->toObject().value(QStringLiteral("apps")))
                                                 : QList<QJsonObject>();
    QList<QVariantMap> rows;
    bool openListed = false;
    for (const QJsonObject &tool : m_toolObjects) {
        const CatalogLabRow row = CatalogLabRow::fromTool(tool);
        openListed = openListed || (m_openToolId && row.id == *m_openToolId);
        rows.append({{QStringLiteral("toolId"), row.id},
                     {QStringLiteral("title"), row.title},
                     {QStringLiteral("subtitle"), row.subtitle}});
    }
    m_tools->setRecords(std::move(rows));
    m_working = false;
    // An open tool missing from the new list closes its editor, for instance when the tool is
    // outside the chosen category.
    if (m_openToolId && !openListed)
        m_openToolId.reset();
    emit panelChanged();
}

// The id is taken by value because openTool returns at the first wait, after which a reference to
// its argument could dangle.
QCoro::Task<> CatalogLabViewModel::openForEditing(QString id)
{
    QPointer self = this;
    _begin();
    // The export text belongs to the tool opened before.
    m_exportText.clear();
    std::optional<QJsonValue> answer;
    try {
        answer = co_await _request(_toolPath(id));
    } catch (const ApiException &e) {
        if (self)
            _fail(e.message());
        co_return;
    }
    if (!self)
        co_return;
    if (!answer || !answer->isObject()) {
        _fail(unexpectedAnswer);
        co_return;
    }
    _setEdit(CatalogLabEdit::fromTool(answer->toObject()));
    // Set only after a readable answer, so a failed open leaves the previous screen and its fields
    // in place.
    m_openToolId = id;
    m_working = false;
    emit panelChanged();
}

QCoro::Task<> CatalogLabViewModel::saveTool()
{
    if (!m_openToolId)
        co_return;
    QPointer self = this;
    _begin();
    try {
        // The body is built before the request waits. Text typed during the save stays in m_edit
        // but is not part of what is sent.
        co_await _request(_toolPath(*m_openToolId), QStringLiteral("PUT"), m_edit.toJson());
    } catch (const ApiException &e) {
        if (self)
            _fail(e.message());
        co_return;
    }
    if (!self)
        co_return;
    // Reloading brings the new name into the list without touching the fields. It also clears the
    // notice, so the saved message can only be set afterwards, and only if the reload left no
    // error.
    co_await loadList();
    if (!self || !m_notice.isEmpty())
        co_return;
    m_notice = QString::fromLatin1(savedText);
    emit panelChanged();
}

QCoro::Task<> CatalogLabViewModel::exportTool()
{
    if (!m_openToolId)
        co_return;
    QPointer self = this;
    _begin();
    std::optional<QJsonValue> answer;
    try {
        answer = co_await _request(_toolPath(*m_openToolId, QStringLiteral("/export")));
    } catch (const ApiException &e) {
        if (self)
            _fail(e.message());
        co_return;
    }
    if (!self)
        co_return;
    // Checked before the clipboard is written, so an unreadable answer leaves the user's clipboard
    // as it was.
    if (!answer || !answer->isObject()) {
        _fail(unexpectedAnswer);
        co_return;
    }
    m_exportText = json::text(answer->toObject().value(QStringLiteral("catalog_text")));
    QGuiApplication::clipboard()->setText(m_exportText);
    m_working = false;
    m_notice = QString::fromLatin1(exportedText);
    emit panelChanged();
}

QCoro::Task<> CatalogLabViewModel::resetToCode()
{
    if (!m_openToolId)
        co_return;
    QPointer self = this;
    // Copied because closeEditor does not wait for m_working and can empty m_openToolId while the
    // request runs; the id is needed again for the reopen.
    const QString id = *m_openToolId;
    _begin();
    try {
        co_await _request(_toolPath(id, QStringLiteral("/reset")), QStringLiteral("POST"), JsonBody());
    } catch (const ApiException &e) {
        if (self)
            _fail(e.message());
        co_return;
    }
    if (!self)
        co_return;
    m_working = false;
    emit panelChanged();
    // Fetches the tool again and replaces the fields with the restored values, dropping unsaved
    // edits.
    co_await openForEditing(id);
    // A failed reopen keeps its own message.
    if (!self || !m_notice.isEmpty())
        co_return;
    m_notice = QString::fromLatin1(restoredText);
    emit panelChanged();
}

QCoro::Task<> CatalogLabViewModel::setCategoryFilter(QString category)
{
    // The filter is set first because loadList builds its path from it. An empty category means
    // "all".
    m_filter = category.isEmpty() ? QStringLiteral("all") : category;
    co_await loadList();
}

// ---- What the view asks for --------------------------------------------------------------

void CatalogLabViewModel::start()
{
    spawn(startLab(), "catalog lab start");
}

void CatalogLabViewModel::back()
{
    if (attached())
        shell().openSettings();
}

void CatalogLabViewModel::setCode(const QString &code)
{
    m_code = code;
}

void CatalogLabViewModel::unlock()
{
    // Ignoring the click while a request runs keeps a double click from sending two.
    if (attached() && !m_working)
        spawn(unlockLab(), "catalog lab unlock");
}

void CatalogLabViewModel::chooseCategory(int index)
{
    // The index refers to categoryChoices, whose order categoryLabels keeps. The filter must be
    // the raw "all", not the label "All". An index of -1, as for no selection, is ignored.
    const QStringList choices = categoryChoices();
    if (attached() && index >= 0 && index < choices.size())
        spawn(setCategoryFilter(choices.at(index)), "catalog lab filter");
}

void CatalogLabViewModel::openTool(const QString &id)
{
    if (attached() && !m_working)
        spawn(openForEditing(id), "catalog lab tool");
}

void CatalogLabViewModel::closeEditor()
{
    // m_edit keeps its old values behind the list; the next successful open overwrites them.
    m_openToolId.reset();
    m_exportText.clear();
    emit panelChanged();
}

void CatalogLabViewModel::save()
{
    // saveTool does not look at m_working itself, so this check is what keeps a save from
    // overlapping another request.
    if (attached() && !m_working)
        spawn(saveTool(), "catalog lab save");
}

void CatalogLabViewModel::copyExport()
{
    if (attached() && !m_working)
        spawn(exportTool(), "catalog lab export");
}

void CatalogLabViewModel::resetTool()
{
    if (attached() && !m_working)
        spawn(resetToCode(), "catalog lab reset");
}

} // namespace quillory
