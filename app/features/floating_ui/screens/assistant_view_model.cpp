/*
 * Turns the floating shell's state into what the orb's window shows: which panel, with which
 * properties, where and how large. Most getters read the shell or preference state afresh, so no
 * copy of the route or layout is kept here. Taps, drags and captured hotkeys go the other way, as
 * tasks spawned on the shell controller. A second path runs per frame: once the orb has a window,
 * each swapped frame is measured, a new pixel ratio triggers a layout, and changed clickable
 * regions are handed to the host window.
 */
#include "features/floating_ui/screens/assistant_view_model.h"

#include "app.h"
#include "shell/floating_shell_controller.h"
#include "shell/panel_size.h"
#include "features/floating_ui/screens/menu_view_model.h"
#include "features/preferences/hotkey_capture_scope.h"
#include "features/preferences/ui_preferences_store.h"
#include "core/core_providers.h"
#include "features/meeting_notetaker/meeting_providers.h"
#include "features/meeting_notetaker/meeting_recorder.h"

#include <QFile>
#include <QQuickWindow>

namespace quillory {

namespace {

// Empty text when nothing has been captured, so panels can be given it without a check.
QString selectedText(const SelectionSession &session)
{
    return session.context ? session.context->text : QString();
}

// Maps a data tool's id to the spreadsheet panel's starting mode. The names differ in one case,
// "explain" giving "formula"; any other id, an empty one included, starts in "inspect".
QString dataModeFor(const QString &toolId)
{
    if (toolId == u"analyse")
        return QStringLiteral("analyse");
    if (toolId == u"explain")
        return QStringLiteral("formula");
    if (toolId == u"narrative")
        return QStringLiteral("narrative");
    return QStringLiteral("inspect");
}

} // namespace

AssistantViewModel::AssistantViewModel(QObject *parent) : ShellViewModel(parent)
{
}

AssistantViewModel::~AssistantViewModel()
{
    // QObject would drop these connections only in its own destructor, when this class's members
    // are already gone.
    disconnect(m_frameConnection);
    disconnect(m_recorderConnection);
}

void AssistantViewModel::onAttached()
{
    // Only the recorder's two flags reach the orb; its clock ticks every second.
    disconnect(m_recorderConnection);
    // The old connection is dropped first, so attaching again does not leave two handlers that
    // each announce a change.
    auto &recorder = registry().read(meetingRecorderProvider);
    m_recorderConnection =
        connect(&recorder, &StateNotifier::changed, this,
                [this, &recorder, flags = std::pair(recorder.state().recording, recorder.state().busy)]() mutable {
                    // The handler keeps the last pair it saw, starting with the one at attach
                    // time. A clock tick leaves the pair equal and is ignored.
                    const auto now = std::pair(recorder.state().recording, recorder.state().busy);
                    if (now != flags) {
                        flags = now;
                        emit changed();
                    }
                });
}

// Depends only on its arguments: the mode decides first, and the category counts only in the
// selection workbench. The key separates uses of one panel: "documents-" plus "ask_document"
// differs from "documents-" plus another tool, so panelIdentity() changes when the tool does. An
// empty key keeps one identity whatever the tool.
PanelRoute AssistantViewModel::routeFor(const FloatingShellState &s, const SelectionSession &session)
{
    const QString tool = s.contextToolId;
    const QString text = selectedText(session);
    switch (s.mode) {
    case FloatingUiMode::collapsed:
        // The empty panel name is the sign for "no panel" that panelType() and panelIdentity()
        // test.
        return {};
    case FloatingUiMode::expanded:
        return {QStringLiteral("FloatingMenu"), {}, QStringLiteral("Quillory"), {}};
    case FloatingUiMode::commandPalette:
        return {QStringLiteral("CommandPalette"), {}, QStringLiteral("Ask Quillory"), {}};
    case FloatingUiMode::settings:
        return {QStringLiteral("SettingsPanel"), {}, QStringLiteral("Settings"), {}};
    case FloatingUiMode::meetingNotetaker:
        return {QStringLiteral("MeetingWorkspace"), {}, QStringLiteral("Meeting notes"), {}};
    case FloatingUiMode::catalogLab:
        return {QStringLiteral("CatalogLab"), {}, QStringLiteral("Catalog lab"), {}};
    case FloatingUiMode::personalApps:
        return {QStringLiteral("PersonalAppsPanel"),
                QStringLiteral("personal-") + tool,
                QStringLiteral("My tools"),
                {{QStringLiteral("toolId"), tool}, {QStringLiteral("text"), text}}};
    case FloatingUiMode::selectionWorkbench:
        // The only mode that goes on to the category switch below.
        break;
    }

    if (!s.selectedCategory)
        return {QStringLiteral("SelectionWorkbench"), {}, {}, {}};
    switch (*s.selectedCategory) {
    case AssistantCategory::writing:
        return {QStringLiteral("WritingPreview"), {}, {}, {}};
    case AssistantCategory::askAi:
        return {QStringLiteral("SelectionWorkbench"), {}, {}, {}};
    case AssistantCategory::documents: {
        // Only "ask_document" needs an existing file, so it opens the reader on its question tool;
        // the other ids start on the draft tab, with "summarise" as the reader's action.
        const bool ask = tool == u"ask_document";
        return {QStringLiteral("DocumentWorkspace"),
                QStringLiteral("documents-") + tool,
                QStringLiteral("Documents"),
                {{QStringLiteral("initialTab"), ask ? QStringLiteral("read") : QStringLiteral("draft")},
                 {QStringLiteral("readerAction"), ask ? QStringLiteral("ask") : QStringLiteral("summarise")}}};
    }
    case AssistantCategory::data:
        return {QStringLiteral("SpreadsheetPanel"),
                QStringLiteral("data-") + tool,
                QStringLiteral("Data"),
                {{QStringLiteral("initialMode"), dataModeFor(tool)}, {QStringLiteral("text"), text}}};
    case AssistantCategory::tasks:
        return {QStringLiteral("TaskExtractorPanel"), {}, QStringLiteral("Tasks"), {{QStringLiteral("text"), text}}};
    case AssistantCategory::presentations:
        return {QStringLiteral("PresentationStudioPanel"),
                QStringLiteral("presentations-") + tool,
                QStringLiteral("Presentations"),
                {{QStringLiteral("text"), text},
                 {QStringLiteral("source"), session.context ? session.context->sourceLabel() : QString()}}};
    case AssistantCategory::email:
    case AssistantCategory::meetings: {
        // The same name serves as key prefix and as the "category" property, which lets one panel
        // serve both email and meetings.
        const QString name = MenuViewModel::categoryName(*s.selectedCategory);
        return {QStringLiteral("OfficeAssistantPanel"),
                name + u'-' + tool,
                *s.selectedCategory == AssistantCategory::email ? QStringLiteral("Email") : QStringLiteral("Meetings"),
                {{QStringLiteral("category"), name}, {QStringLiteral("text"), text}, {QStringLiteral("toolId"), tool}}};
    }
    }
    // Reached only by a category value that has no case above.
    return {QStringLiteral("SelectionWorkbench"), {}, {}, {}};
}

bool AssistantViewModel::panelAvailable(const QString &panel)
{
    // Looks for the QML file among the resources built into the application, not on disk.
    return !panel.isEmpty() && QFile::exists(QStringLiteral(":/Quillory/%1.qml").arg(panel));
}

QList<ClickableRegion> AssistantViewModel::regionsFor(std::optional<QRectF> orb, std::optional<QRectF> panel,
                                                      double ratio)
{
    // Scales logical scene coordinates to physical pixels: at ratio 1.5 an orb at (10, 10) sized
    // 40 by 40 becomes (15, 15) sized 60 by 60. A missing rectangle adds nothing, and the orb
    // comes before the panel, so afterFrame() can compare lists directly.
    QList<ClickableRegion> regions;
    for (const auto &rect : {orb, panel}) {
        if (rect)
            regions.append(ClickableRegion{
                QRectF(rect->x() * ratio, rect->y() * ratio, rect->width() * ratio, rect->height() * ratio)});
    }
    return regions;
}

PanelRoute AssistantViewModel::route() const
{
    return attached() ? routeFor(shellState(), transformState().session) : PanelRoute{};
}

QString AssistantViewModel::panelType() const
{
    const QString panel = route().panel;
    if (panel.isEmpty())
        return {};
    // A routed panel whose file is absent is replaced by the fallback instead of failing to load.
    return panelAvailable(panel) ? panel : QString::fromLatin1(fallbackPanel);
}

QString AssistantViewModel::panelIdentity() const
{
    const PanelRoute r = route();
    if (r.panel.isEmpty())
        return {};
    // Uses the routed name, not the fallback's, so two absent panels still have different
    // identities.
    return r.panel + u'|' + r.key;
}

double AssistantViewModel::orbSize() const
{
    // Before attachment there are no preferences to read, so the unscaled size is used.
    const double scale = attached() ? preferences().state().uiScale : 1.0;
    return FloatingMetrics::scaled(scale).orbSize.width();
}

double AssistantViewModel::orbX() const
{
    if (attached() && shellState().layout)
        return shellState().layout->orbOffset.x();
    // Until a first layout exists the orb sits at the window margin, scaled like its size; orbY()
    // does the same.
    return FloatingMetrics::scaled(attached() ? preferences().state().uiScale : 1.0).windowMargin;
}

double AssistantViewModel::orbY() const
{
    if (attached() && shellState().layout)
        return shellState().layout->orbOffset.y();
    return FloatingMetrics::scaled(attached() ? preferences().state().uiScale : 1.0).windowMargin;
}

bool AssistantViewModel::expanded() const
{
    return attached() && shellState().mode != FloatingUiMode::collapsed;
}

bool AssistantViewModel::recording() const
{
    return attached() && shell().isRecording();
}

bool AssistantViewModel::orbBusy() const
{
    // Either this model's own work or the recorder's marks the orb as busy.
    return busy() || (attached() && registry().read(meetingRecorderProvider).state().busy);
}

bool AssistantViewModel::panelVisible() const
{
    // An open mode alone is not enough: without a layout panelX() and panelY() would put the panel
    // at 0, 0.
    return expanded() && shellState().layout.has_value();
}

double AssistantViewModel::panelX() const
{
    return panelVisible() ? shellState().layout->panelOffset.x() : 0;
}

double AssistantViewModel::panelY() const
{
    return panelVisible() ? shellState().layout->panelOffset.y() : 0;
}

double AssistantViewModel::panelWidth() const
{
    if (!attached())
        return 0;
    // The size follows from mode and scale alone, so it is known before the layout is. A mode
    // without a panel size gives 0.
    const auto size = panelSizeFor(shellState().mode, FloatingMetrics::scaled(preferences().state().uiScale));
    return size ? size->width() : 0;
}

double AssistantViewModel::panelHeight() const
{
    if (!attached())
        return 0;
    const auto size = panelSizeFor(shellState().mode, FloatingMetrics::scaled(preferences().state().uiScale));
    return size ? size->height() : 0;
}

bool AssistantViewModel::hotkeyCapture() const
{
    return attached() && shellState().hotkeyCapture;
}

void AssistantViewModel::setOrbItem(QQuickItem *item)
{
    if (item == m_orbItem)
        return;
    m_orbItem = item;
    // Only the orb leads to the window; the panel item is measured on that same window's frames,
    // so setPanelItem() needs no such step.
    _watchWindow();
    emit itemsChanged();
}

void AssistantViewModel::setPanelItem(QQuickItem *item)
{
    if (item == m_panelItem)
        return;
    m_panelItem = item;
    emit itemsChanged();
}

void AssistantViewModel::tapOrb()
{
    if (attached())
        spawn(shell().toggleExpanded(), "orb tap");
}

void AssistantViewModel::beginDrag()
{
    if (attached())
        spawn(shell().beginDrag(), "drag start");
}

void AssistantViewModel::updateDrag()
{
    // No pointer position is passed along, here or in the other two drag steps.
    if (attached())
        spawn(shell().updateDrag(), "drag");
}

void AssistantViewModel::endDrag()
{
    if (attached())
        spawn(shell().endDrag(), "drag end");
}

void AssistantViewModel::attachHotkeyScope(QObject *scope)
{
    // An object of another type, or null, is ignored.
    auto *capture = qobject_cast<HotkeyCaptureScope *>(scope);
    if (!capture)
        return;
    // The scope may outlive this model, so its two callbacks check the pointer and the attachment
    // before they reach the shell.
    QPointer self = this;
    capture->setOnBinding([self](const HotkeyBinding &binding) {
        if (self && self->attached())
            self->spawn(self->shell().assignHotkey(binding), "hotkey assignment");
    });
    capture->setOnCancel([self] {
        if (self && self->attached())
            self->spawn(self->shell().cancelHotkeyCapture(), "hotkey capture cancelled");
    });
}

void AssistantViewModel::_watchWindow()
{
    // Also runs as the slot for windowChanged; the unique connection keeps repeated calls from
    // stacking up.
    QQuickWindow *window = m_orbItem ? m_orbItem->window() : nullptr;
    if (m_orbItem && !window) {
        // The orb joins its window once it is placed in the scene.
        connect(m_orbItem, &QQuickItem::windowChanged, this, &AssistantViewModel::_watchWindow, Qt::UniqueConnection);
    }
    // The same window keeps its connection, so a frame is not measured twice.
    if (window == m_window)
        return;
    // Frames of the former window must stop arriving even when the orb now has no window at all.
    disconnect(m_frameConnection);
    m_window = window;
    if (window) {
        // frameSwapped may come from the render thread; measuring happens on ours.
        m_frameConnection =
            connect(window, &QQuickWindow::frameSwapped, this, &AssistantViewModel::measureFrame, Qt::QueuedConnection);
    }
}

std::optional<QRectF> AssistantViewModel::_measure(QQuickItem *item)
{
    // An item that is hidden, itself or through a parent, or has no area yields no rectangle and
    // so no clickable region.
    if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return std::nullopt;
    return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
}

void AssistantViewModel::measureFrame()
{
    // The call is queued, so it can arrive after the model was detached or the orb left its
    // window.
    if (!attached() || !m_window)
        return;
    afterFrame(m_window->effectiveDevicePixelRatio(), _measure(m_orbItem), _measure(m_panelItem));
}

// Takes measured values instead of items, so it needs no window of its own. The ratio is handled
// before the regions, which are scaled with the ratio just passed in.
void AssistantViewModel::afterFrame(double ratio, std::optional<QRectF> orb, std::optional<QRectF> panel)
{
    if (!attached())
        return;
    auto &stored = registry().read(devicePixelRatioProvider);
    if (ratioDiffers(ratio, stored.value())) {
        // Stored before the layout is started, so the next frame compares equal and does not start
        // another one.
        stored.set(ratio);
        spawn(shell().applyLayout(), "layout after a ratio change");
    }
    QList<ClickableRegion> regions = regionsFor(orb, panel, ratio);
    // This runs for every frame, so an unchanged list stops here. m_published is empty at first,
    // which lets even an empty first list through.
    if (m_published && *m_published == regions)
        return;
    // The copy has to be taken before the next line moves the list away.
    m_published = regions;
    spawn(registry().read(windowsHostProvider).setClickableRegions(std::move(regions)), "clickable regions");
}

} // namespace quillory
