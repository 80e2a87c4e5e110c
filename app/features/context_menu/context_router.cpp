/*
 * Chooses writing tools by fixed rules, from the active app, the window title, the selected text
 * and what the user typed. recommendContext sorts the selection into a kind and lists that kind's
 * tools. routeCommand looks at typed input in a set order: requests beyond the selection, empty
 * input, slash commands, then plain requests, with the recommended tools offered when nothing
 * fits. Both only return a decision, and the tables and compiled patterns they share do not change
 * once built.
 */
#include "features/context_menu/context_router.h"

#include "features/writing/secure_text.h"
#include "features/writing/white_space.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <utility>

namespace quillory {

namespace {

// The router's patterns follow ECMAScript rules: `\b` and `\w` are ASCII-only, `\s` is any
// Unicode white space, and case-insensitive matching folds ASCII letters only (a non-ASCII
// letter never matches an ASCII one). PCRE keeps `\b` and `\w` ASCII without
// UseUnicodePropertiesOption, `\s` is widened below, and instead of PCRE's caseless mode
// (which would let "ſ" match "s") the patterns are lower case and meet text whose ASCII
// letters were lowered.
QRegularExpression ecmaPattern(QString pattern)
{
    // The replacement is itself a bracketed class, so a pattern may use `\s` only outside
    // brackets. For example, `subject\s*:` keeps its `*`, which then applies to the whole class.
    pattern.replace(QLatin1StringView("\\s"),
                    QLatin1StringView("[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}"
                                      "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"));
    return QRegularExpression(pattern);
}

struct Patterns {
    QRegularExpression email = ecmaPattern(QStringLiteral(R"((?:\bsubject\s*:|\bfrom\s*:|\bdear\s+\w+))"));
    QRegularExpression meeting =
        ecmaPattern(QStringLiteral(R"((?:\battendees\s*:|\bagenda\b|\bmeeting notes\b|\baction items\b))"));
    // Case-sensitive, on the window title as it is.
    QRegularExpression extension = ecmaPattern(QStringLiteral(R"(\.([A-Za-z0-9]{2,5})\b)"));
    // Phrases that reach beyond the selection. routeCommand tests them only while permission has
    // not been granted.
    QRegularExpression more = ecmaPattern(QStringLiteral(
        R"(\b(whole document|entire document|full document|entire screen|full screen|everything on screen)\b)"));

    // Plain requests, tested in this order; the first match names the tool.
    std::array<std::pair<QRegularExpression, QString>, 14> requests{{
        {ecmaPattern(QStringLiteral(R"(\baction register\b)")), QStringLiteral("action_register")},
        {ecmaPattern(QStringLiteral(R"(\b(minutes|meeting notes)\b)")), QStringLiteral("minutes")},
        {ecmaPattern(QStringLiteral(R"(\bdecisions\b)")), QStringLiteral("decisions")},
        {ecmaPattern(QStringLiteral(R"(\b(shorten|make shorter|make this shorter)\b)")), QStringLiteral("shorten")},
        {ecmaPattern(QStringLiteral(R"(\b(encrypt|decrypt)\b)")), QStringLiteral("secure_text")},
        {ecmaPattern(QStringLiteral(R"(\b(polish|proofread)\b)")), QStringLiteral("polish")},
        {ecmaPattern(QStringLiteral(R"(\b(reply|respond)\b)")), QStringLiteral("email_reply")},
        {ecmaPattern(QStringLiteral(R"(\b(change tone|tone|diplomatic|formal)\b)")), QStringLiteral("change_tone")},
        {ecmaPattern(QStringLiteral(R"(\b(summarise|summarize|summary)\b)")), QStringLiteral("summarize")},
        {ecmaPattern(QStringLiteral(R"(\b(analyse|analyze|statistics)\b)")), QStringLiteral("analyse")},
        {ecmaPattern(QStringLiteral(R"(\b(narrative|prose)\b)")), QStringLiteral("narrative")},
        {ecmaPattern(QStringLiteral(R"(\bexplain\b)")), QStringLiteral("explain")},
        {ecmaPattern(QStringLiteral(R"(\b(ask the document|ask document)\b)")), QStringLiteral("ask_document")},
        {ecmaPattern(QStringLiteral(R"(\b(extract actions|tasks)\b)")), QStringLiteral("extract_actions")},
    }};
};

const Patterns &patterns()
{
    // Compiled on the first call and shared afterwards; C++ makes this initialisation happen once
    // even with several threads.
    static const Patterns compiled;
    return compiled;
}

// Leaves non-ASCII letters alone, where QString::toLower would turn the Kelvin sign into a plain
// "k" and let it match. The text is taken by value, so the caller's string keeps its spelling.
QString asciiLower(QString text)
{
    for (QChar &c : text) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return text;
}

// Slash commands and the tools they open, in the order they are offered.
const QList<std::pair<QString, QString>> &slashCommands()
{
    static const QList<std::pair<QString, QString>> commands{
        {QStringLiteral("/polish"), QStringLiteral("polish")},
        {QStringLiteral("/encrypt"), QStringLiteral("secure_text")},
        {QStringLiteral("/decrypt"), QStringLiteral("secure_text")},
        {QStringLiteral("/shorten"), QStringLiteral("shorten")},
        {QStringLiteral("/translate"), QStringLiteral("translate")},
        {QStringLiteral("/notetaker"), QStringLiteral("notetaker")},
        {QStringLiteral("/minutes"), QStringLiteral("minutes")},
        {QStringLiteral("/summarise"), QStringLiteral("summarize")},
        {QStringLiteral("/summarize"), QStringLiteral("summarize")},
        {QStringLiteral("/reply"), QStringLiteral("email_reply")},
        {QStringLiteral("/tone"), QStringLiteral("change_tone")},
        {QStringLiteral("/analyse"), QStringLiteral("analyse")},
        {QStringLiteral("/analyze"), QStringLiteral("analyse")},
        {QStringLiteral("/actions"), QStringLiteral("extract_actions")},
    };
    return commands;
}

// The tools a slash word can mean: the command it spells, else every command it begins
// (each tool once, in table order). A bare "/" begins them all and means none.
QList<ContextTool> slashCommandTools(const QString &word)
{
    // A full spelling is settled before any prefix is tried, so it gives one tool even if a longer
    // command were to begin with the same word.
    for (const auto &[command, id] : slashCommands()) {
        if (command == word)
            return {contextToolById(id)};
    }
    QList<ContextTool> tools;
    if (word.size() < 2)
        return tools;
    // Duplicates are judged by tool, not by command: "/summ" begins both /summarise and /summarize
    // but yields summarize once, while "/s" yields shorten and summarize.
    for (const auto &[command, id] : slashCommands()) {
        if (command.startsWith(word)
            && std::none_of(tools.begin(), tools.end(), [&](const ContextTool &t) { return t.id == id; }))
            tools.append(contextToolById(id));
    }
    return tools;
}

// The first extension-like match in the window title, lower-cased; only the first counts.
QString fileType(const QString &windowTitle)
{
    // The extension needs two to five characters and then a word boundary: "report.v2.docx" gives
    // "v2", and "notes.markdown" gives nothing.
    const QRegularExpressionMatch match = patterns().extension.match(windowTitle);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

bool looksLikeTable(const QString &text)
{
    qsizetype lines = 0, tabLines = 0, commaLines = 0;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.trimmed().isEmpty())
            continue;
        ++lines;
        if (line.contains(u'\t'))
            ++tabLines;
        // Two commas mean at least three columns: "a,b,c" over "1,2,3" counts as a table, "a,b"
        // over "1,2" does not.
        if (line.count(u',') >= 2)
            ++commaLines;
    }
    // Tab lines and comma lines are counted apart, so one of each is not enough. The matching
    // lines need not be adjacent or have equal column counts.
    if (lines >= 2)
        return tabLines >= 2 || commaLines >= 2;
    // With fewer than two non-blank lines only tabs count, so a single sentence with several
    // commas is not taken for a table.
    return text.count(u'\t') >= 2;
}

// "email", "meeting", "table", "document", "fallback" or "ambiguous".
QString classify(const QString &appKind, const QString &text, const QString &windowTitle)
{
    const QString app = appKind.toLower();
    const QString type = fileType(windowTitle);
    // The line break keeps the last word of the text and the first word of the title from running
    // together into one.
    const QString haystack = text.toLower() + u'\n' + windowTitle.toLower();

    const bool email =
        app == u"outlook" || app == u"mail" || type == u"eml" || type == u"msg" || haystack.contains(patterns().email);
    const bool meeting = app == u"teams" || app == u"zoom" || haystack.contains(patterns().meeting);
    const bool table = app == u"excel" || type == u"xlsx" || type == u"csv" || type == u"tsv" || looksLikeTable(text);
    // The three signals are independent, so they can contradict each other: an Excel window with
    // "agenda" in the selection scores meeting and table, which makes 2 and is ambiguous.
    const int matches = int(email) + int(meeting) + int(table);
    if (matches > 1)
        return QStringLiteral("ambiguous");
    if (email)
        return QStringLiteral("email");
    if (meeting)
        return QStringLiteral("meeting");
    if (table)
        return QStringLiteral("table");
    // Tested only when none of the three kinds matched, so it never adds to the ambiguity. A
    // trimmed text of 800 characters or more is a document whatever the app.
    const bool document = app == u"word" || app == u"acrobat" || type == u"docx" || type == u"pdf" || type == u"txt"
        || text.trimmed().size() >= 800;
    return document ? QStringLiteral("document") : QStringLiteral("fallback");
}

QString firstWord(const QString &trimmed)
{
    qsizetype end = 0;
    while (end < trimmed.size() && !isWhiteSpace(trimmed[end].unicode()))
        ++end;
    return trimmed.left(end);
}

} // namespace

ContextDecision recommendContext(const QString &appKind, const QString &text, const QString &windowTitle)
{
    ContextDecision decision;
    decision.kind = classify(appKind, text, windowTitle);
    // Contradicting signals are treated like no signal, so callers never receive "ambiguous" as a
    // kind, and the source below becomes "fallback" too.
    if (decision.kind == u"ambiguous")
        decision.kind = QStringLiteral("fallback");
    decision.source = decision.kind == u"fallback" ? QStringLiteral("fallback") : QStringLiteral("rules");

    const QList<QString> ids = contextKindToolIds(decision.kind);
    // The extra place is for secure_text, which may be put in front below.
    decision.tools.reserve(ids.size() + 1);
    for (const QString &id : ids)
        decision.tools.append(contextToolById(id));

    // Encrypted text changes the tools and the message but leaves kind and source as classified.
    // Removing secure_text before prepending it keeps it first and listed once.
    if (isQuilloryCiphertext(text)) {
        decision.tools.removeIf([](const ContextTool &tool) { return tool.id == u"secure_text"; });
        decision.tools.prepend(contextToolById(QStringLiteral("secure_text")));
        decision.message = QStringLiteral("This selection is Quillory encrypted text.");
    } else if (decision.source == u"fallback") {
        decision.message = QStringLiteral("No specific context matched the selection. These tools stay available.");
    } else {
        decision.message = QStringLiteral("Recommended from the captured selection and the active app.");
    }
    return decision;
}

RouteDecision routeCommand(const QString &appKind, bool permissionGranted, const QString &input,
                           const QString &selectionText, const QString &windowTitle)
{
    const QString trimmed = input.trimmed();
    const QString folded = asciiLower(trimmed);

    // Comes before all other routing, so even "/summarise the whole document" stops here without
    // permission. This is the only return whose second value is true.
    if (!permissionGranted && folded.contains(patterns().more)) {
        return {false,
                true,
                QStringLiteral(
                    "That asks for more than the selection. Allow additional context, or describe the selected text."),
                std::nullopt,
                {}};
    }

    // Worked out before the input is examined because two later returns offer these tools: the one
    // for empty input and the one where nothing matched.
    const ContextDecision recommended = recommendContext(appKind, selectionText, windowTitle);
    if (trimmed.isEmpty()) {
        return {false, false, QStringLiteral("Type a slash command or describe what you want."), std::nullopt,
                recommended.tools};
    }

    const ContextTool &askAi = contextToolById(QStringLiteral("ask_ai"));
    if (trimmed.startsWith(u'/')) {
        // Only the first word picks the command: "/tone formal" is looked up as "/tone". Lowering
        // it makes "/Tone" work as well.
        const QString word = firstWord(trimmed).toLower();
        const QList<ContextTool> tools = slashCommandTools(word);
        // An unfinished word is enough when it leaves one tool, so "/pol" opens polish directly.
        if (tools.size() == 1)
            return {true, false, {}, tools.first(), {}};
        // "/a", for instance, fits analyse and extract_actions, so nothing is opened and both are
        // offered.
        if (tools.size() > 1)
            return {false, false, word + QStringLiteral(" could be several commands. Choose one below."), std::nullopt,
                    tools};
        // A bare "/" ends here too, since it yields no tools. ask_ai is passed along as a
        // suggestion, with the first value false.
        return {false,
                false,
                word + QStringLiteral(" is not a command. Try /polish, /shorten, /minutes, or /summarise."),
                askAi,
                {}};
    }

    // The table's order decides between several matches: "reply in a formal tone" opens
    // email_reply, because its pattern comes before the one for change_tone.
    for (const auto &[pattern, id] : patterns().requests) {
        if (folded.contains(pattern))
            return {true, false, {}, contextToolById(id), {}};
    }
    return {false, false, QStringLiteral("No single tool matched. Ask Quillory, or use a slash command."), askAi,
            recommended.tools};
}

} // namespace quillory
