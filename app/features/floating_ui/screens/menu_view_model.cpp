#include "features/floating_ui/screens/menu_view_model.h"

#include "features/context_menu/context_router.h"
#include "shell/floating_shell_controller.h"
#include "shell/transform_controller.h"
#include "features/writing/white_space.h"

namespace quillory {

namespace {

struct CategoryNames {
    AssistantCategory category;
    const char *name;
    const char *icon;
};

// Looked up in both directions, so each name must stay unique. The order here doesn't set the
// order of the tiles, which follows assistantCategories().
constexpr CategoryNames categoryNames[] = {
    {AssistantCategory::writing, "writing", "edit"},
    {AssistantCategory::documents, "documents", "document"},
    {AssistantCategory::email, "email", "email"},
    {AssistantCategory::meetings, "meetings", "meeting"},
    {AssistantCategory::data, "data", "data"},
    {AssistantCategory::tasks, "tasks", "tasks"},
    {AssistantCategory::presentations, "presentations", "slides"},
    {AssistantCategory::askAi, "askAi", "ask"},
};

QVariantMap chip(const QString &id, const QString &label)
{
    // A renamed tool is a new row, so the chip shows its new label.
    return {
        {QStringLiteral("toolId"), id}, {QStringLiteral("title"), label}, {QStringLiteral("row"), id + u'\n' + label}};
}

} // namespace

MenuViewModel::MenuViewModel(QObject *parent)
    : ShellViewModel(parent),
      m_personalChips(new RecordListModel({"toolId", "title", "row"}, "row", this)),
      m_recommendChips(new RecordListModel({"toolId", "title", "row"}, "row", this)),
      m_categories(new RecordListModel({"name", "label", "subtitle", "icon"}, "name", this))
{
    QList<QVariantMap> list;
    for (const AssistantCategoryInfo &info : assistantCategories()) {
        list.append({{QStringLiteral("name"), categoryName(info.category)},
                     {QStringLiteral("label"), info.label},
                     {QStringLiteral("subtitle"), info.subtitle},
                     {QStringLiteral("icon"), categoryIcon(info.category)}});
    }
    m_categories->setRecords(std::move(list));
    // Connected only after the three models exist, since the slot writes to two of them. The chips
    // stay empty until the first change arrives.
    connect(this, &ShellViewModel::changed, this, &MenuViewModel::_refreshChips);
}

QString MenuViewModel::oneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (isWhiteSpace(c.unicode())) {
            // Only notes that a space is due; it is written when the next visible character comes.
            // Leading white space is dropped because the line is still empty, and trailing white
            // space because nothing follows: "  a \n b " becomes "a b".
            pendingSpace = !line.isEmpty();
            continue;
        }
        if (pendingSpace)
            line.append(u' ');
        pendingSpace = false;
        line.append(c);
    }
    return line;
}

QString MenuViewModel::categoryName(AssistantCategory category)
{
    for (const auto &entry : categoryNames) {
        if (entry.category == category)
            return QString::fromLatin1(entry.name);
    }
    return {};
}

// The inverse of categoryName. The match is exact and case-sensitive, and an unknown name gives no
// value rather than a default category.
std::optional<AssistantCategory> MenuViewModel::categoryFromName(const QString &name)
{
    for (const auto &entry : categoryNames) {
        if (name == QLatin1String(entry.name))
            return entry.category;
    }
    return std::nullopt;
}

QString MenuViewModel::categoryIcon(AssistantCategory category)
{
    for (const auto &entry : categoryNames) {
        if (entry.category == category)
            return QString::fromLatin1(entry.icon);
    }
    // A category without a table entry still gets an icon, whereas categoryName returns an empty
    // string for it.
    return QString::fromLatin1(headerFallbackIcon);
}

QString MenuViewModel::selectionLine() const
{
    if (!hasSelection())
        return QString::fromLatin1(noSelectionText);
    // After a Replace the document holds the preview where the selection was.
    const SelectionSession &session = transformState().session;
    // A preview that is missing or only white space falls through to the captured text, so the
    // line never turns blank after a replacement.
    if (session.phase == SelectionPhase::replaced && session.previewText && !oneLine(*session.previewText).isEmpty())
        return oneLine(*session.previewText);
    // The dereference relies on the hasSelection check above, which returns true only when a
    // context exists.
    return oneLine(session.context->text);
}

QString MenuViewModel::hotkeyError() const
{
    return attached() ? shellState().hotkeyError.value_or(QString()) : QString();
}

bool MenuViewModel::hasSelection() const
{
    // Must come first: the transform state is read only while attached.
    if (!attached())
        return false;
    const auto &context = transformState().session.context;
    return context && !oneLine(context->text).isEmpty();
}

void MenuViewModel::_refreshChips()
{
    QList<QVariantMap> personal;
    QList<QVariantMap> recommended;
    if (attached()) {
        for (const PersonalAppSummary &app : shellState().personalApps) {
            if (app.enabled)
                personal.append(chip(app.id, app.name));
        }
        const auto &context = transformState().session.context;
        // Without a captured context the recommendation still runs, on three empty strings, so the
        // tools it returns for that case are shown.
        const ContextDecision decision = context
            ? recommendContext(context->appKind, context->text, context->windowTitle)
            : recommendContext(QString(), QString(), QString());
        for (const ContextTool &tool : decision.tools)
            recommended.append(chip(tool.id, tool.label));
    }
    // Reached when detached too, with both lists empty, which clears chips left from an earlier
    // state.
    m_personalChips->setRecords(std::move(personal));
    m_recommendChips->setRecords(std::move(recommended));
}

void MenuViewModel::openPalette()
{
    if (attached())
        shell().openPalette();
}

void MenuViewModel::openPersonalApps()
{
    if (attached())
        shell().openPersonalApps();
}

void MenuViewModel::openSettings()
{
    if (attached())
        shell().openSettings();
}

void MenuViewModel::close()
{
    if (attached())
        shell().collapse();
}

void MenuViewModel::openTool(const QString &toolId)
{
    if (attached())
        shell().openContextTool(toolId);
}

void MenuViewModel::openCategory(const QString &name)
{
    const auto category = categoryFromName(name);
    // A name that matches no category is ignored, so a mistyped name opens nothing.
    if (attached() && category)
        shell().openCategory(*category);
}

} // namespace quillory
