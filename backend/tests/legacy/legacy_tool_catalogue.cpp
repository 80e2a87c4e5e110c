// The catalogue as code, before it moved to catalogue/*.json; kept only to check the move.
#include "legacy_tool_catalogue.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace legacy {

namespace {

// Starts with a space because it is appended directly to an instruction that ends in a full stop.
// The email and meeting tools leave it out: their shared instructions can ask for a closing
// "Missing:" line, which is more than the bare result.
const QString kPlainOutput = QStringLiteral(
    " Answer with the result only: no preface, no explanations, no quotation marks around it.");

// Arguments are positional, so a tool that needs a later one must spell out those before it:
// change_tone repeats the default template and token limit to reach its options. The char pointers
// are read as UTF-8; the instruction is a QString because callers join it from shared parts.
ToolDefinition tool(const char *id, const char *name, const char *description, const char *category,
                    const QString &instruction, const char *userTemplate = "{{text}}", double temperature = 0.2,
                    int maxTokens = 1024, QList<ToolOption> options = {})
{
    // No argument sets enabled, so it keeps its member default, true. toCatalogText() writes an
    // extra statement for a definition where it is false.
    ToolDefinition t;
    t.id = QString::fromUtf8(id);
    t.name = QString::fromUtf8(name);
    t.description = QString::fromUtf8(description);
    t.category = QString::fromUtf8(category);
    t.systemInstruction = instruction;
    t.userPromptTemplate = QString::fromUtf8(userTemplate);
    t.temperature = temperature;
    t.maxTokens = maxTokens;
    t.options = std::move(options);
    return t;
}

// Used twice by translate: as it stands for the target language, and behind "Auto" for the source.
// English is the target's default value, so it has to stay in this list.
const QStringList kLanguages = {
    QStringLiteral("English"), QStringLiteral("French"), QStringLiteral("German"), QStringLiteral("Spanish"),
    QStringLiteral("Portuguese"), QStringLiteral("Italian"), QStringLiteral("Dutch"), QStringLiteral("Polish"),
    QStringLiteral("Swedish"), QStringLiteral("Arabic"), QStringLiteral("Chinese"), QStringLiteral("Japanese"),
    QStringLiteral("Korean"), QStringLiteral("Hindi")};

// The order of the entries carries meaning: builtIns() keeps it and categories() takes its own
// order from it. Ids must be unique, because builtIn() stops at the first match.
// meetingGenerators() and assistants() repeat some ids by hand, so renaming one here means
// changing it there too.
QList<ToolDefinition> buildCatalogue()
{
    // The shared openings below end without a space, so each task sentence joined to them has to
    // begin with one.
    const QString writer = QStringLiteral("You are a careful editor of workplace text. Keep the author's meaning, "
                                          "names, numbers, dates and language unless told otherwise.");
    // The "Missing:" line has a fixed form, one line with items separated by "; ". The meeting
    // opening below words it the same way, so a change to the form belongs in both.
    const QString assistant = QStringLiteral(
        "You are an office assistant. You never send e-mail and never change calendars; you only write text "
        "for the user to review. Use only facts from the user's text. If information the task needs is "
        "missing, end with one line that starts with \"Missing:\" followed by the missing items separated by "
        "\"; \".");
    const QString meeting = QStringLiteral(
        "You write meeting documents from notes or a transcript. Use only what the source says; never invent "
        "names, dates or decisions. If information the document needs is missing, end with one line that "
        "starts with \"Missing:\" followed by the missing items separated by \"; \".");
    // Needs the values text, style and notes. Of the tools using it, just email_tone declares a
    // style option; for the others the caller has to supply one. Absent values leave their labels
    // standing: with text "Hi" alone, render() gives "Hi", a blank line, "Style: " and
    // "Instructions from the user:".
    const char *assistantTemplate = "{{text}}\n\nStyle: {{style}}\nInstructions from the user: {{notes}}";

    QList<ToolDefinition> list;
    // Writing tools (the selection preview).
    list << tool("proofread", "Proofread", "Correct grammar, spelling, and punctuation.", "writing",
                 writer + QStringLiteral(" Correct grammar, spelling and punctuation only; change nothing else.") + kPlainOutput);
    list << tool("polish", "Polish", "Improve clarity, fluency, and professionalism.", "writing",
                 writer + QStringLiteral(" Improve clarity, fluency and professionalism.") + kPlainOutput);
    // The template is the default one, repeated so that the temperature after it can be raised
    // from 0.2 to 0.5.
    list << tool("rewrite", "Rewrite", "Express the same meaning differently.", "writing",
                 writer + QStringLiteral(" Express the same meaning in different words.") + kPlainOutput, "{{text}}", 0.5);
    list << tool("shorten", "Shorten", "Reduce length without losing essential facts.", "writing",
                 writer + QStringLiteral(" Make the text clearly shorter without losing any essential fact.") + kPlainOutput);
    list << tool("expand", "Expand", "Develop ideas already present. Do not invent facts.", "writing",
                 writer + QStringLiteral(" Develop the ideas already present in more detail. Do not invent facts.") + kPlainOutput,
                 "{{text}}", 0.4);
    // {{tone}} stands in the system instruction, not in the user template, so render() has to be
    // applied to both texts. The option key must match the placeholder exactly; with the default
    // choice the sentence reads "Restate the text in a professional tone."
    list << tool("change_tone", "Change Tone", "Restate the text in a selected tone.", "writing",
                 writer + QStringLiteral(" Restate the text in a {{tone}} tone.") + kPlainOutput, "{{text}}", 0.3, 1024,
                 {{QStringLiteral("tone"), QStringLiteral("Tone"),
                   {QStringLiteral("formal"), QStringLiteral("diplomatic"), QStringLiteral("friendly"),
                    QStringLiteral("professional"), QStringLiteral("academic"), QStringLiteral("assertive")},
                   QStringLiteral("professional")}});
    // Does not start from writer, which asks for the language to be kept. "Auto" goes into the
    // sentence like any other choice, "from Auto into English", and the bracketed remark tells the
    // model how to read it. It is offered for the source language only, since a target has to be a
    // real language.
    list << tool("translate", "Translate", "Translate while keeping names, dates, and figures.", "writing",
                 QStringLiteral("You are a professional translator. Translate the text from {{source_language}} into "
                                "{{target_language}} (\"Auto\" means: detect the language). Keep names, dates and "
                                "figures unchanged.") + kPlainOutput,
                 "{{text}}", 0.2, 2048,
                 {{QStringLiteral("source_language"), QStringLiteral("From"), QStringList{QStringLiteral("Auto")} + kLanguages,
                   QStringLiteral("Auto")},
                  {QStringLiteral("target_language"), QStringLiteral("To"), kLanguages, QStringLiteral("English")}});
    list << tool("humanise", "Humanise", "Make wording natural without misrepresenting authorship.", "writing",
                 writer + QStringLiteral(" Make the wording natural and conversational without changing who says what.") + kPlainOutput,
                 "{{text}}", 0.5);
    list << tool("simplify", "Simplify", "Make complex language easier to understand.", "writing",
                 writer + QStringLiteral(" Use plain, simple language that anyone can understand.") + kPlainOutput);
    // The choice is used as a plain noun in the sentence, "well-formed paragraphs" or "well-formed
    // sections", so a new choice has to fit that grammar. The remark about headings is sent with
    // either choice.
    list << tool("structure", "Structure", "Turn notes into paragraphs or sections.", "writing",
                 writer + QStringLiteral(" Turn the notes into well-formed {{structure}}; with sections, give each a short heading.") + kPlainOutput,
                 "{{text}}", 0.3, 1536,
                 {{QStringLiteral("structure"), QStringLiteral("Structure"),
                   {QStringLiteral("paragraphs"), QStringLiteral("sections")}, QStringLiteral("paragraphs")}});
    // Ask and summarise.
    list << tool("ask_ai", "Ask Quillory", "Answer a question, about the selected text when there is one.", "ask",
                 QStringLiteral("You are Quillory, a concise assistant for office work. Answer the question. When "
                                "text is given, base the answer on it and say when it does not contain the answer."),
                 "Question: {{question}}\n\nText:\n{{text}}", 0.3, 1024);
    // Has its own rule for keeping decisions, figures and deadlines, because the writer opening is
    // not part of it.
    list << tool("summarize", "Summarise", "Summarise the selected text.", "ask",
                 QStringLiteral("Summarise the text in a few short sentences or bullet points, keeping every "
                                "decision, figure and deadline.") + kPlainOutput);
    // Email assistants.
    list << tool("email_draft", "New email from notes", "A new email from your notes", "email",
                 assistant + QStringLiteral(" Turn the notes into a complete, ready-to-send email with a subject line."),
                 assistantTemplate, 0.4);
    list << tool("email_reply", "Reply to this message", "Your reply, covering each point", "email",
                 assistant + QStringLiteral(" Write the user's reply to this message, answering each point in order."),
                 assistantTemplate, 0.4);
    list << tool("email_summarize", "Shorten this thread", "A shorter version of the thread", "email",
                 assistant + QStringLiteral(" Shorten the thread to its essentials: who wants what, by when."),
                 assistantTemplate);
    list << tool("email_extract", "List questions and requests", "Questions and requests in the text", "email",
                 assistant + QStringLiteral(" List every question and request in the text as bullet points, each "
                                            "with who asks it when that is known."),
                 assistantTemplate);
    list << tool("email_reminder", "Polite reminder", "A polite nudge from your notes", "email",
                 assistant + QStringLiteral(" Write a short, polite reminder email from the notes."),
                 assistantTemplate, 0.4);
    // Here the choice reaches the model through the "Style:" line of the user template; the
    // instruction just refers to "the requested style". The option key therefore has to stay equal
    // to the {{style}} placeholder in assistantTemplate.
    list << tool("email_tone", "Change the tone", "Diplomatic, concise, or formal", "email",
                 assistant + QStringLiteral(" Rewrite the text in the requested style."), assistantTemplate, 0.3, 1024,
                 {{QStringLiteral("style"), QStringLiteral("Style"),
                   {QStringLiteral("diplomatic"), QStringLiteral("concise"), QStringLiteral("formal")},
                   QStringLiteral("formal")}});
    // Meeting assistants and generators.
    list << tool("meeting_notes", "Minutes", "Discussion, decisions, and actions", "meetings",
                 meeting + QStringLiteral(" Write minutes with the sections Discussion, Decisions and Actions."),
                 assistantTemplate, 0.2, 2048);
    list << tool("meeting_agenda", "Agenda", "Topics to cover", "meetings",
                 meeting + QStringLiteral(" Write an agenda: numbered topics, each with a goal and a time box."),
                 assistantTemplate, 0.3);
    list << tool("meeting_decisions", "Decisions and actions", "What was agreed", "meetings",
                 meeting + QStringLiteral(" List what was decided, then the actions agreed, one per line."),
                 assistantTemplate);
    // The fixed words for an unknown owner or date keep each line at three fields, so a gap does
    // not shift the columns.
    list << tool("meeting_actions", "Action register", "Who does what, and by when", "meetings",
                 meeting + QStringLiteral(" Write an action register: one line per action as \"Action | Owner | Due\"; "
                                          "write \"unassigned\" or \"no date\" when the source does not say."),
                 assistantTemplate);
    list << tool("meeting_followup", "Follow-up draft", "A note you can send afterwards", "meetings",
                 meeting + QStringLiteral(" Write a follow-up note to the participants that recaps decisions and actions."),
                 assistantTemplate, 0.4);
    list << tool("meeting_briefing", "Briefing", "A short brief before the meeting", "meetings",
                 meeting + QStringLiteral(" Write a short briefing: purpose, background, open questions."),
                 assistantTemplate, 0.3);
    // Differs from the other meeting tools: it takes the bare text without style or notes, and is
    // listed in neither meetingGenerators() nor assistants(). The key names and the split between
    // lists of text and lists of objects are a format that a reader of the answer depends on.
    list << tool("meeting_live_notes", "Live notes", "Notes kept up to date while a meeting records", "meetings",
                 meeting + QStringLiteral(" Answer with one JSON object only, with the keys \"summary\" (text), "
                                          "\"topics\", \"key_points\", \"questions\" (lists of text), \"decisions\" "
                                          "(list of objects with \"text\" and \"status\") and \"actions\" (list of "
                                          "objects with \"text\" and \"owner\")."),
                 "{{text}}", 0.1, 1536);
    // Office tools.
    list << tool("document_generate", "Document draft", "A document written from your instructions", "documents",
                 QStringLiteral("You draft business documents. Write the document the user asks for. Start with one "
                                "line \"Title: ...\", then the document in clear sections. Do not invent facts; mark "
                                "places to fill in as [TBD]."),
                 "{{text}}\n\n{{question}}", 0.4, 2048);
    list << tool("excel_formula", "Spreadsheet formula", "A formula for what you describe", "data",
                 QStringLiteral("You are a spreadsheet expert. Give the Excel formula for the request on the first "
                                "line, then one short sentence explaining it."),
                 "{{text}}", 0.1, 512);
    list << tool("sheet_narrative", "Numbers as narrative", "The numbers, in sentences", "data",
                 QStringLiteral("You explain figures to busy readers. Turn the numbers into a few clear sentences: "
                                "totals, trends and anything unusual. Do not invent numbers.") + kPlainOutput,
                 "{{text}}", 0.3, 1024);
    list << tool("task_list", "Task list", "Tasks found in the text", "tasks",
                 QStringLiteral("Extract every task from the text as a checklist line \"- [ ] task (owner, due)\", "
                                "leaving out owner or due date when the text does not give them.") + kPlainOutput,
                 "{{text}}", 0.1, 1024);
    list << tool("slide_outline", "Slide outline", "A presentation outline from your text", "presentations",
                 QStringLiteral("Turn the text into a presentation outline: one line \"# title\" per slide followed "
                                "by three to five short bullet points.") + kPlainOutput,
                 "{{text}}", 0.3, 1536);
    return list;
}

// Turns text into a C++ string literal for toCatalogText(). Backslash, double quote and newline
// are the characters it escapes; others pass through unchanged.
QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes go first. If quotes were escaped before them, the backslash added in front of a
    // quote would itself be doubled, and the quote would then end the literal early.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

// The member defaultValue is stored under the key "default". QJsonObject keeps its keys sorted, so
// the order of the pairs here does not show in the result.
QJsonObject ToolOption::toJson() const
{
    return {{QStringLiteral("key"), key},
            {QStringLiteral("label"), label},
            {QStringLiteral("choices"), QJsonArray::fromStringList(choices)},
            {QStringLiteral("default"), defaultValue}};
}

// The shape is not flat: temperature and maxTokens sit together in a nested "llm" object.
// "options" is present even for a tool without any, as an empty array, which matters when two
// objects are compared for equality.
QJsonObject ToolDefinition::toJson() const
{
    QJsonArray optionList;
    for (const ToolOption &o : options)
        optionList.append(o.toJson());
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("description"), description},
            {QStringLiteral("category"), category},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("system_instruction"), systemInstruction},
            {QStringLiteral("user_prompt_template"), userPromptTemplate},
            {QStringLiteral("llm"), QJsonObject{{QStringLiteral("temperature"), temperature},
                                                {QStringLiteral("max_tokens"), maxTokens}}},
            {QStringLiteral("options"), optionList}};
}

// Writes a tool() call with every argument spelled out, defaults included. Shared parts such as
// writer and kPlainOutput are already joined into systemInstruction, so they come out as one long
// literal instead of as names.
QString ToolDefinition::toCatalogText() const
{
    QStringList optionTexts;
    for (const ToolOption &o : options) {
        QStringList choiceTexts;
        for (const QString &c : o.choices)
            choiceTexts << quoted(c);
        // Gives one braced initialiser per option, in the member order of ToolOption: key, label,
        // choices, default. The structure option becomes {"structure", "Structure", {"paragraphs",
        // "sections"}, "paragraphs"}. Reordering those members would break the pasted text.
        optionTexts << QStringLiteral("{%1, %2, {%3}, %4}")
                           .arg(quoted(o.key), quoted(o.label), choiceTexts.join(QStringLiteral(", ")),
                                quoted(o.defaultValue));
    }
    // The first arg() call fills %1 to %6 together, the later ones %7 to %9 in turn. %9 follows %8
    // without a separator because the options bring their own comma and line break; without
    // options it is empty, and a tool with the default numbers ends in "0.2, 1024);".
    QString text = QStringLiteral("// backend/src/tool_catalogue.cpp, buildCatalogue()\n"
                                  "list << tool(%1, %2, %3, %4,\n"
                                  "             QStringLiteral(%5),\n"
                                  "             %6, %7, %8%9);")
                       .arg(quoted(id), quoted(name), quoted(description), quoted(category),
                            quoted(systemInstruction), quoted(userPromptTemplate))
                       .arg(temperature)
                       .arg(maxTokens)
                       .arg(optionTexts.isEmpty() ? QString()
                                                  : QStringLiteral(",\n             {%1}").arg(optionTexts.join(QStringLiteral(", "))));
    // tool() cannot express a disabled entry, so the flag is cleared on the element that the
    // statement above has just appended.
    if (!enabled)
        text += QStringLiteral("\nlist.last().enabled = false;");
    return text;
}

// The match is exact and case-sensitive; an unknown key gives nullptr. The pointer refers into
// this definition's own list, so it must not outlive the definition or a change to its options.
const ToolOption *ToolDefinition::option(const QString &key) const
{
    for (const ToolOption &o : options)
        if (o.key == key)
            return &o;
    return nullptr;
}

// Built on the first call and kept until the program ends, so references and pointers into it stay
// valid. The first call must come after this file's constants are initialised: one made from a
// static initialiser elsewhere could find kPlainOutput and kLanguages still empty.
const QList<ToolDefinition> &ToolCatalogue::builtIns()
{
    static const QList<ToolDefinition> catalogue = buildCatalogue();
    return catalogue;
}

// Returns nullptr for an unknown id, so callers have to check. A found pointer refers into the
// list held by builtIns() and needs no freeing.
const ToolDefinition *ToolCatalogue::builtIn(const QString &id)
{
    for (const ToolDefinition &t : builtIns())
        if (t.id == id)
            return &t;
    return nullptr;
}

// Gathers each category once, in the order it first appears in the catalogue: writing, ask, email,
// meetings, documents, data, tasks, presentations. A new category shows up here by itself, at the
// place of its first tool.
QStringList ToolCatalogue::categories()
{
    QStringList list;
    for (const ToolDefinition &t : builtIns())
        if (!list.contains(t.category))
            list << t.category;
    return list;
}

// Written by hand and not derived from the "meetings" category, which also holds
// meeting_live_notes. The order differs from the catalogue too: the agenda comes before the
// minutes. A new meeting tool has to be added here explicitly.
QStringList ToolCatalogue::meetingGenerators()
{
    return {QStringLiteral("meeting_agenda"), QStringLiteral("meeting_notes"), QStringLiteral("meeting_decisions"),
            QStringLiteral("meeting_actions"), QStringLiteral("meeting_followup"), QStringLiteral("meeting_briefing")};
}

// These twelve ids are the tools built with assistantTemplate, so whoever runs one should supply
// text, style and notes.
QStringList ToolCatalogue::assistants()
{
    return {QStringLiteral("email_draft"), QStringLiteral("email_reply"), QStringLiteral("email_summarize"),
            QStringLiteral("email_extract"), QStringLiteral("email_reminder"), QStringLiteral("email_tone"),
            QStringLiteral("meeting_notes"), QStringLiteral("meeting_agenda"), QStringLiteral("meeting_decisions"),
            QStringLiteral("meeting_actions"), QStringLiteral("meeting_followup"), QStringLiteral("meeting_briefing")};
}

// Walks the matches from left to right, copying the literal text between them and putting in the
// values. With "Question: {{question}}", a blank line, "Text:" and {{text}}, and just the question
// "When?" given, the result is "Question: When?", a blank line and "Text:".
QString ToolCatalogue::render(const QString &pattern, const QHash<QString, QString> &values)
{
    // Spaces inside the braces are allowed, so {{ tone }} and {{tone}} name the same key. A name
    // with other characters, such as {{due-date}}, does not match and stays in the output as
    // written.
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{\\s*([A-Za-z0-9_]+)\\s*\\}\\}"));
    QString out;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // last is the end of the previous match. In "a {{tone}} tone." the match covers positions
        // 2 to 10, so "a " is copied here, then the value, and the rest from position 10 after the
        // loop.
        out += pattern.mid(last, m.capturedStart() - last);
        // A key that is not in the hash gives an empty string, so a missing input removes its
        // placeholder without an error.
        out += values.value(m.captured(1));
        last = m.capturedEnd();
    }
    // Copies what follows the last placeholder, or the whole pattern when there was none.
    out += pattern.mid(last);
    // Trimming also removes the blank lines that an empty value leaves at either end, as when
    // document_generate has no question. It strips outer whitespace that came from the values as
    // well.
    return out.trimmed();
}

} // namespace legacy
