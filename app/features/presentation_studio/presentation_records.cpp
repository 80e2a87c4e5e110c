/*
 * Reads the backend's answers about a presentation into records and supplies the theme choices and
 * the file name for a deck. One private theme table feeds both the list of choices and the label
 * lookup, so a theme added there appears in both.
 */
#include "features/presentation_studio/presentation_records.h"

#include "core/api/json_fields.h"
#include "features/office_tools/local_files.h"

namespace quillory {

using namespace json;

PresentationDraft PresentationDraft::fromJson(const QJsonObject &json)
{
    PresentationDraft draft;
    draft.title = text(json.value(QStringLiteral("title")));
    draft.outlineText = text(json.value(QStringLiteral("outline_text")));
    draft.slideCount = integer(json.value(QStringLiteral("slide_count")));
    draft.note = text(json.value(QStringLiteral("note")));
    return draft;
}

PresentationFileInfo PresentationFileInfo::fromJson(const QJsonObject &json)
{
    return {text(json.value(QStringLiteral("id"))), integer(json.value(QStringLiteral("slide_count")))};
}

namespace {

struct Theme {
    QString id;
    QString label;
    QString description;
};

// The table is built on first use and then shared. Its order is the order of the choices, and its
// ids are what the label lookup compares.
const QList<Theme> &themes()
{
    static const QList<Theme> list{
        {QStringLiteral("ocean"), QStringLiteral("Ocean"), QStringLiteral("Blue briefing slides")},
        {QStringLiteral("slate"), QStringLiteral("Slate"), QStringLiteral("Neutral formal grey")},
        {QStringLiteral("forest"), QStringLiteral("Forest"), QStringLiteral("Green operations look")},
        {QStringLiteral("midnight"), QStringLiteral("Midnight"), QStringLiteral("Dark room friendly")},
    };
    return list;
}

} // namespace

const QList<ChoiceOption> &presentationThemes()
{
    // The lambda runs once, on the first call, and joins label and description, as in "Ocean —
    // Blue briefing slides". Later calls return the same list.
    static const QList<ChoiceOption> choices = [] {
        QList<ChoiceOption> list;
        for (const Theme &theme : themes())
            list.append({theme.id, theme.label + QStringLiteral(" — ") + theme.description});
        return list;
    }();
    return choices;
}

QString presentationThemeLabel(const QString &id)
{
    for (const Theme &theme : themes()) {
        if (theme.id == id)
            return theme.label;
    }
    return QStringLiteral("Ocean");
}

QString presentationFileName(const QString &title)
{
    QString kept;
    for (const QChar c : title.trimmed()) {
        if (c.isLetterOrNumber() || c == u'_' || c == u'-' || c.isSpace())
            kept.append(c);
    }
    // White space is joined in a second pass because dropping characters can bring two runs
    // together. "Q3: Plan / 2025" is first reduced to "Q3 Plan  2025" with two spaces before the
    // year, and then becomes "Q3-Plan-2025".
    QString name;
    bool inSpace = false;
    for (const QChar c : kept) {
        if (c.isSpace()) {
            if (!inSpace)
                name.append(u'-');
            inSpace = true;
        } else {
            name.append(c);
            inSpace = false;
        }
    }
    // A name Windows reserves (CON, NUL …) still gets its guard.
    return local_files::safeFileName(name, QStringLiteral("presentation"));
}

} // namespace quillory
