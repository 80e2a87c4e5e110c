/*
 * Drives a Linux desktop from a test by running command-line tools, and reads what applications
 * show through AT-SPI. The free functions start processes and report success by exit code, while
 * the searches in DesktopProbe pass a visitor to walkApplication, which walks the live tree of the
 * named application. A visitor returns true to end the search and false to go on, and describe
 * copies a node into plain Qt values, so no AT-SPI reference outlives the walk. The waiting
 * methods repeat a search until it succeeds or the deadline passes, turning the Qt event loop
 * between tries.
 */
#include "desktop_probe.h"

#include <QDeadlineTimer>
#include <QtTest>

#include <atspi/atspi.h>

#include <functional>

namespace quillory::testing {

bool runTool(const QString &program, const QStringList &arguments, QString *output, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    // False on timeout, but also when the program could not be started. The second wait after kill
    // lets the process end before QProcess is destroyed, and `output` stays untouched on this
    // path.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // Filled even when the tool then counts as failed through a non-zero exit code, so callers
    // must look at the return value first.
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // The exit code means nothing after a crash, hence the check of the exit status.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool pressKeys(const QString &keys)
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

bool clickAt(QPoint p)
{
    // One xdotool call chains both steps; --sync holds the click back until the pointer has moved.
    // Button 1 is the left one.
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
                    QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")});
}

bool saveScreen(const QString &path, QRect region)
{
    // Builds an ImageMagick geometry: a 300x200 region at (10, 20) becomes "300x200+10+20".
    const QString crop =
        QStringLiteral("%1x%2+%3+%4").arg(region.width()).arg(region.height()).arg(region.x()).arg(region.y());
    return runTool(QStringLiteral("import"),
                   {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"), crop,
                    QStringLiteral("+repage"), path});
}

std::optional<QString> waitForWindow(const QString &title, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QString out;
        // xdotool reads the name as a regular expression, so the title is escaped to match
        // literally. It prints one id per line, and the first line is taken when several windows
        // match.
        if (runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                     QRegularExpression::escape(title)},
                    &out)
            && !out.isEmpty())
            return out.split(u'\n').first();
        QTest::qWait(100);
    }
    return std::nullopt;
}

namespace {

// Takes ownership of a string allocated by AT-SPI and frees it. Null becomes an empty QString, so
// callers need no check of their own.
QString takeString(gchar *text)
{
    QString s = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return s;
}

// Calls `visit` for every object under `node` until it returns true.
bool walk(AtspiAccessible *node, const std::function<bool(AtspiAccessible *)> &visit, int depth = 0)
{
    // The depth limit ends the recursion in very deep or cyclic trees; the start node counts as
    // depth 0.
    if (!node || depth > 60)
        return false;
    if (visit(node))
        return true;
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child)
            continue;
        // Qt Quick does not flag its items as showing: hidden ones are told apart by their
        // empty extents where it matters.
        const bool found = walk(child, visit, depth + 1);
        // Releases the reference got for this child before leaving the loop, also when the search
        // is over. A visitor must therefore not keep the node pointer.
        g_object_unref(child);
        if (found)
            return true;
    }
    return false;
}

// Calls `visit` for every object of the named application.
void walkApplication(const QString &application, const std::function<bool(AtspiAccessible *)> &visit)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < apps; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        const QString name = takeString(atspi_accessible_get_name(app, nullptr));
        bool done = false;
        if (name.compare(application, Qt::CaseInsensitive) == 0) {
            // Read the tree afresh: panels replace their children as they change.
            atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
            // The mask affects later reads only; clearing drops what was cached before.
            atspi_accessible_clear_cache(app);
            done = walk(app, visit);
        }
        g_object_unref(app);
        // Without a true from the visitor the loop goes on, so a second application with the same
        // name is searched too.
        if (done)
            break;
    }
    g_object_unref(desktop);
}

AccessibleMatch describe(AtspiAccessible *node)
{
    AccessibleMatch m;
    m.name = takeString(atspi_accessible_get_name(node, nullptr));
    m.role = takeString(atspi_accessible_get_role_name(node, nullptr));
    // An object without a component interface keeps an empty screenRect, which findAll takes as
    // not on screen.
    if (AtspiComponent *component = atspi_accessible_get_component_iface(node)) {
        if (AtspiRect *r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
            m.screenRect = QRect(r->x, r->y, r->width, r->height);
            g_free(r);
        }
        g_object_unref(component);
    }
    if (AtspiText *text = atspi_accessible_get_text_iface(node)) {
        // An end offset of -1 reads to the end of the text.
        m.text = takeString(atspi_text_get_text(text, 0, -1, nullptr));
        g_object_unref(text);
    }
    return m;
}

} // namespace

DesktopProbe::DesktopProbe()
{
    atspi_init();
}

DesktopProbe::~DesktopProbe()
{
    for (const auto &[listener, eventType] : m_listeners) {
        // Deregistering needs the same event type as registering, which is why it is stored beside
        // the listener.
        atspi_event_listener_deregister(static_cast<AtspiEventListener *>(listener), eventType.c_str(), nullptr);
        g_object_unref(listener);
    }
}

std::optional<AccessibleMatch> DesktopProbe::find(const QString &application, const QString &role,
                                                  const QString &name) const
{
    const QList<AccessibleMatch> all = findAll(application, role, name);
    return all.isEmpty() ? std::nullopt : std::optional(all.first());
}

QList<AccessibleMatch> DesktopProbe::findAll(const QString &application, const QString &role, const QString &name) const
{
    QList<AccessibleMatch> result;
    walkApplication(application, [&](AtspiAccessible *node) {
        const QString nodeName = takeString(atspi_accessible_get_name(node, nullptr));
        // The name must match exactly, including case, unlike the application name. It is compared
        // first, so the role is fetched only for nodes that pass.
        if (nodeName != name)
            return false;
        if (!role.isEmpty() && takeString(atspi_accessible_get_role_name(node, nullptr)) != role)
            return false;
        AccessibleMatch match = describe(node);
        if (!match.screenRect.isEmpty()) // else not on screen
            result << match;
        return false;
    });
    return result;
}

namespace {

void recordEvent(AtspiEvent *event, void *heard)
{
    // `heard` points to the listener's own heap-allocated shared_ptr, not to the list itself.
    QStringList *list = static_cast<std::shared_ptr<QStringList> *>(heard)->get();
    if (G_VALUE_HOLDS_STRING(&event->any_data))
        list->append(QString::fromUtf8(g_value_get_string(&event->any_data)));
    // The type is recorded for events without a string as well; when there is one, the text comes
    // just before its type.
    list->append(QString::fromUtf8(event->type));
    // The callback owns the event it receives and has to free it.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

} // namespace

void DesktopProbe::listen(const QString &eventType)
{
    // The listener shares the list, so that an event arriving late never writes into freed memory.
    AtspiEventListener *listener = atspi_event_listener_new(
        &recordEvent, new std::shared_ptr<QStringList>(m_heard),
        [](gpointer data) { delete static_cast<std::shared_ptr<QStringList> *>(data); });
    atspi_event_listener_register(listener, eventType.toUtf8().constData(), nullptr);
    m_listeners.push_back({listener, eventType.toStdString()});
}

QStringList DesktopProbe::heard() const
{
    // Returns a copy, so events arriving later do not change a list already handed out.
    return *m_heard;
}

QList<AccessibleMatch> DesktopProbe::everything(const QString &application) const
{
    QList<AccessibleMatch> result;
    walkApplication(application, [&](AtspiAccessible *node) {
        result << describe(node);
        return false;
    });
    return result;
}

std::optional<AccessibleMatch> DesktopProbe::waitFor(const QString &application, const QString &role,
                                                     const QString &name, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // The deadline is checked only between searches, so a timeout of 0 returns nullopt without
    // looking at all.
    while (!deadline.hasExpired()) {
        if (auto found = find(application, role, name); found && !found->screenRect.isEmpty())
            return found;
        QTest::qWait(150);
    }
    return std::nullopt;
}

std::optional<AccessibleMatch> DesktopProbe::waitForText(const QString &application, const QString &needle,
                                                         int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Declared inside the loop so that each poll starts without a result.
        std::optional<AccessibleMatch> result;
        walkApplication(application, [&](AtspiAccessible *node) {
            AtspiText *text = atspi_accessible_get_text_iface(node);
            if (!text)
                return false;
            const QString content = takeString(atspi_text_get_text(text, 0, -1, nullptr));
            g_object_unref(text);
            if (!content.contains(needle))
                return false;
            AccessibleMatch match = describe(node);
            // Matching text in an object with empty extents does not end the walk; a visible one
            // may follow.
            if (match.screenRect.isEmpty())
                return false;
            result = match;
            return true;
        });
        if (result)
            return result;
        QTest::qWait(150);
    }
    return std::nullopt;
}

std::optional<AccessibleMatch> DesktopProbe::waitUntilSettled(const QString &application, const QString &role,
                                                              const QString &name, int timeoutMs, bool pickLast) const
{
    QDeadlineTimer deadline(timeoutMs);
    std::optional<AccessibleMatch> last;
    while (!deadline.hasExpired()) {
        const QList<AccessibleMatch> all = findAll(application, role, name);
        std::optional<AccessibleMatch> now;
        if (!all.isEmpty())
            now = pickLast ? all.last() : all.first();
        // Needs two polls in a row with the same rectangle, so it returns after about 250 ms at
        // the earliest. With x at 100, 140 and 140, the third poll returns.
        if (now && last && now->screenRect == last->screenRect)
            return now;
        // Also stores a miss, so an object that vanishes must be seen twice again.
        last = now;
        QTest::qWait(250);
    }
    return std::nullopt;
}

std::optional<QString> DesktopProbe::editableText(const QString &application) const
{
    std::optional<QString> result;
    walkApplication(application, [&](AtspiAccessible *node) {
        AtspiStateSet *states = atspi_accessible_get_state_set(node);
        const bool editable = states && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
        if (states)
            g_object_unref(states);
        AtspiText *text = editable ? atspi_accessible_get_text_iface(node) : nullptr;
        if (!text)
            return false;
        // An empty field gives an empty string, while nullopt means that no editable text object
        // was found. Extents are not checked, so the field may be off screen.
        result = takeString(atspi_text_get_text(text, 0, -1, nullptr));
        g_object_unref(text);
        return true;
    });
    return result;
}

QStringList DesktopProbe::dump(const QString &application) const
{
    QStringList lines;
    walkApplication(application, [&](AtspiAccessible *node) {
        const AccessibleMatch m = describe(node);
        // A "text" object named "Ask" at (10, 20), 300 by 40, gives "text: Ask [10,20 300x40]".
        lines << QStringLiteral("%1: %2 [%3,%4 %5x%6]")
                     .arg(m.role, m.name)
                     .arg(m.screenRect.x())
                     .arg(m.screenRect.y())
                     .arg(m.screenRect.width())
                     .arg(m.screenRect.height());
        return false;
    });
    return lines;
}

} // namespace quillory::testing
