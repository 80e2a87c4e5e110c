/*
 * Checks how a captured selection is turned into recommended tools and how a typed command is
 * turned into one tool. The recommender gets the app kind, the selected text and the window title,
 * and answers with a kind, a source, a message and an ordered tool list. The router gets the same
 * three inputs plus the command and a permission flag, and offers the recommender's tools as
 * suggestions when the command is empty or matches nothing. Most cases are table rows, with near
 * misses placed beside the matches to pin down where a rule stops.
 */
#include "features/context_menu/context_router.h"

#include <QtTest>

using namespace quillory;

namespace {

// Joins the ids in list order, so comparing the strings also checks the order of the tools. An
// empty list gives an empty string, which is how rows state that no tools are expected.
QString ids(const QList<ContextTool> &tools)
{
    QStringList list;
    for (const auto &tool : tools)
        list << tool.id;
    return list.join(u',');
}

// The messages are compared in full, so a change of wording in the router has to be repeated here.
const QString fallbackMessage =
    QStringLiteral("No specific context matched the selection. These tools stay available.");
const QString rulesMessage = QStringLiteral("Recommended from the captured selection and the active app.");
const QString cipherMessage = QStringLiteral("This selection is Quillory encrypted text.");
// Selected text that must be recognised as encrypted. The rows try it alone and after a line
// break, and from different apps.
const QString block = QStringLiteral("QUILLORY-ENC-V1:eyJ2IjoxfQ==");

} // namespace

class ContextRouterTests : public QObject {
    Q_OBJECT

private slots:
    void tables()
    {
        // Pins the complete table and its order; adding, removing or moving a tool means updating
        // this string.
        QCOMPARE(ids(contextTools()),
                 QStringLiteral("polish,secure_text,email_reply,shorten,change_tone,translate,summarize,ask_document,"
                                "extract_actions,analyse,explain,narrative,notetaker,minutes,decisions,"
                                "action_register,ask_ai"));
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas inside them would split the macro's arguments.
        QCOMPARE(contextToolById(QStringLiteral("narrative")),
                 (ContextTool{"narrative", "Convert to Narrative", "data"}));
        // The id and the label differ in spelling, "summarize" against "Summarise", so one cannot
        // be derived from the other.
        QCOMPARE(contextToolById(QStringLiteral("summarize")).label, QStringLiteral("Summarise"));
        // Every id a kind recommends exists in the tool table.
        for (const char *kind : {"email", "document", "table", "meeting", "fallback"}) {
            const auto kindIds = contextKindToolIds(QString::fromLatin1(kind));
            // Without this check an unknown kind that gave an empty list would skip the loop and
            // pass unnoticed.
            QVERIFY(!kindIds.isEmpty());
            for (const auto &id : kindIds)
                QCOMPARE(contextToolById(id).id, id);
        }
    }

    // The first three columns are the input, the other four the expected decision. The source
    // reads "rules" when a kind was recognised and "fallback" otherwise.
    void recommend_data()
    {
        QTest::addColumn<QString>("appKind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("tools");
        QTest::addColumn<QString>("message");

        const QString email = "polish,email_reply,shorten,change_tone";
        const QString document = "summarize,ask_document,extract_actions";
        const QString table = "analyse,explain,narrative";
        const QString meeting = "notetaker,minutes,decisions,action_register";
        const QString fallback = "ask_ai,summarize,polish";
        const QString long800 = QString(800, u'x');

        QTest::newRow("nothing known") << ""
                                       << ""
                                       << ""
                                       << "fallback"
                                       << "fallback" << fallback << fallbackMessage;
        // App names are matched without regard to case; a later row uses "outlook" in lower case
        // with the same effect.
        QTest::newRow("outlook") << "Outlook"
                                 << "Thanks!"
                                 << ""
                                 << "email"
                                 << "rules" << email << rulesMessage;
        QTest::newRow("mail app") << "mail"
                                  << "hi"
                                  << ""
                                  << "email"
                                  << "rules" << email << rulesMessage;
        // A space between the word and its colon is tolerated, and the attendees row does the same
        // with a tab.
        QTest::newRow("subject line") << ""
                                      << "Subject : budget"
                                      << ""
                                      << "email"
                                      << "rules" << email << rulesMessage;
        QTest::newRow("From: in title") << ""
                                        << "ok"
                                        << "FROM: Anna"
                                        << "email"
                                        << "rules" << email << rulesMessage;
        // The gap is a no-break space, which must count as white space just as an ordinary one
        // does.
        QTest::newRow("dear name") << ""
                                   << "Dear\u00A0Sam,"
                                   << ""
                                   << "email"
                                   << "rules" << email << rulesMessage;
        // The name starts with a non-ASCII letter, which does not count as a word character here,
        // so the greeting is not recognised.
        QTest::newRow("dear without a word") << ""
                                             << "dear \u00e9mile"
                                             << ""
                                             << "fallback"
                                             << "fallback" << fallback << fallbackMessage;
        QTest::newRow("endear is not dear") << ""
                                            << "endear them"
                                            << ""
                                            << "fallback"
                                            << "fallback" << fallback << fallbackMessage;
        // The extension is found inside the title even though more text follows it.
        QTest::newRow("msg file") << ""
                                  << "x"
                                  << "Offer.msg - Viewer"
                                  << "email"
                                  << "rules" << email << rulesMessage;
        // The app points to email and the text to a meeting. With two such kinds in conflict
        // neither wins, and the result is the fallback rather than whichever rule came first.
        QTest::newRow("outlook with agenda is ambiguous") << "outlook"
                                                          << "Agenda for Monday"
                                                          << ""
                                                          << "fallback"
                                                          << "fallback" << fallback << fallbackMessage;
        QTest::newRow("teams") << "Teams"
                               << "hello"
                               << ""
                               << "meeting"
                               << "rules" << meeting << rulesMessage;
        QTest::newRow("action items") << ""
                                      << "ACTION ITEMS\n- ship"
                                      << ""
                                      << "meeting"
                                      << "rules" << meeting << rulesMessage;
        QTest::newRow("attendees") << ""
                                   << "Attendees\t: Ann, Bo"
                                   << ""
                                   << "meeting"
                                   << "rules" << meeting << rulesMessage;
        QTest::newRow("meeting notes") << ""
                                       << "x"
                                       << "Meeting Notes - Editor"
                                       << "meeting"
                                       << "rules" << meeting << rulesMessage;
        // Pairs with the agenda row above: a keyword must end at a word boundary, so the plural
        // does not match.
        QTest::newRow("agendas is not agenda") << ""
                                               << "agendas"
                                               << ""
                                               << "fallback"
                                               << "fallback" << fallback << fallbackMessage;
        QTest::newRow("excel") << "excel"
                               << "1"
                               << ""
                               << "table"
                               << "rules" << table << rulesMessage;
        // Two commas on both lines make a table. The next row has one comma per line, which
        // ordinary prose could also contain, and must not match.
        QTest::newRow("two lines, two commas each") << ""
                                                    << "a,b,c\nd,e,f"
                                                    << ""
                                                    << "table"
                                                    << "rules" << table << rulesMessage;
        QTest::newRow("two lines, one comma each") << ""
                                                   << "a,b\nc,d"
                                                   << ""
                                                   << "fallback"
                                                   << "fallback" << fallback << fallbackMessage;
        // A single line is enough when it holds two tabs.
        QTest::newRow("one line, two tabs") << ""
                                            << "a\tb\tc"
                                            << ""
                                            << "table"
                                            << "rules" << table << rulesMessage;
        // The first line is the same as in the row above, but the second has no tab, so the text
        // as a whole no longer counts as a table.
        QTest::newRow("tabs on one of two lines") << ""
                                                  << "a\tb\tc\nplain"
                                                  << ""
                                                  << "fallback"
                                                  << "fallback" << fallback << fallbackMessage;
        // The empty line and the one holding a single space are left out of the count. What
        // remains is two lines with one tab each, which is enough although neither has two.
        QTest::newRow("blank lines ignored") << ""
                                             << "a\tb\n \n\nc\td"
                                             << ""
                                             << "table"
                                             << "rules" << table << rulesMessage;
        QTest::newRow("csv title") << ""
                                   << "x"
                                   << "data.CSV - Editor"
                                   << "table"
                                   << "rules" << table << rulesMessage;
        QTest::newRow("notes.txt") << ""
                                   << "x"
                                   << "notes.txt - Notepad"
                                   << "document"
                                   << "rules" << document << rulesMessage;
        // The text after the first dot is "final", so the later docx is not seen. The row also
        // shows that "Minutes" and "Word" in a title do not select a meeting or a document.
        QTest::newRow("first extension only") << ""
                                              << "x"
                                              << "Minutes.final.docx - Word"
                                              << "fallback"
                                              << "fallback" << fallback << fallbackMessage;
        QTest::newRow("word") << "WORD"
                              << "x"
                              << ""
                              << "document"
                              << "rules" << document << rulesMessage;
        // Length alone makes this a document: 800 letters, or 803 characters with the two spaces
        // and the line break. The next row, at 799, falls just short.
        QTest::newRow("800 characters") << ""
                                        << "  " + long800 + "\n"
                                        << ""
                                        << "document"
                                        << "rules" << document << rulesMessage;
        QTest::newRow("799 characters") << "" << long800.left(799) << ""
                                        << "fallback"
                                        << "fallback" << fallback << fallbackMessage;
        // The text is long enough to be a document by itself, but the length rule gives way to the
        // kind found from the app.
        QTest::newRow("long email stays email") << "outlook" << long800 << ""
                                                << "email"
                                                << "rules" << email << rulesMessage;
        // Encrypted text does not change the kind or the source, which still come from the app. It
        // puts secure_text in front of that kind's tools and replaces the message, and a leading
        // line break does not hide it.
        QTest::newRow("block from word") << "word"
                                         << "\n" + block << ""
                                         << "document"
                                         << "rules"
                                         << "secure_text," + document << cipherMessage;
        // The source stays "fallback" although the message is the one for encrypted text, so the
        // message cannot be used to tell the source.
        QTest::newRow("block from unknown app") << "" << block << ""
                                                << "fallback"
                                                << "fallback"
                                                << "secure_text," + fallback << cipherMessage;
        QTest::newRow("block from outlook") << "outlook" << block << ""
                                            << "email"
                                            << "rules"
                                            << "secure_text," + email << cipherMessage;
    }
    void recommend()
    {
        QFETCH(QString, appKind);
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, kind);
        QFETCH(QString, source);
        QFETCH(QString, tools);
        QFETCH(QString, message);
        // All three arguments are strings, so swapping text and title would compile and show up
        // just as failing rows.
        const ContextDecision decision = recommendContext(appKind, text, title);
        QCOMPARE(decision.kind, kind);
        QCOMPARE(decision.source, source);
        QCOMPARE(ids(decision.tools), tools);
        QCOMPARE(decision.message, message);
    }

    // An empty tool column means the decision carries no tool. Unmatched commands may still name
    // ask_ai, so callers have to look at the matched flag and not merely at whether a tool is
    // present.
    void route_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("permission");
        QTest::addColumn<bool>("matched");
        QTest::addColumn<bool>("needsPermission");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("suggestions");

        // The route slot uses a plain selection from no known app, so its suggestions are the
        // fallback tools.
        const QString recommended = "ask_ai,summarize,polish";
        const QString noMatch = "No single tool matched. Ask Quillory, or use a slash command.";
        const QString more =
            "That asks for more than the selection. Allow additional context, or describe the selected text.";

        // White space alone counts as no input. No tool is named, not even ask_ai, but suggestions
        // are still given.
        QTest::newRow("empty") << "  \n"
                               << false << false << false << ""
                               << "Type a slash command or describe what you want." << recommended;
        // Leading spaces are skipped, the command word is lower-cased, and the words after it do
        // not affect the choice.
        QTest::newRow("slash, first word lower-cased") << "  /Polish now" << false << true << false << "polish"
                                                       << ""
                                                       << "";
        QTest::newRow("slash summarise") << "/summarise" << false << true << false << "summarize"
                                         << ""
                                         << "";
        // A tab ends the command word as a space does, and decrypt leads to the same tool as
        // encrypt further down.
        QTest::newRow("slash decrypt") << "/DECRYPT\tplease" << false << true << false << "secure_text"
                                       << ""
                                       << "";
        // Prefix matching works in one direction: the typed word must be the beginning of a
        // command, and "polite" parts from "polish" at the fifth letter. The message repeats the
        // word in lower case.
        QTest::newRow("unknown slash") << "/Polite" << false << false << false << "ask_ai"
                                       << "/polite is not a command. Try /polish, /shorten, /minutes, or /summarise."
                                       << "";
        // A command is matched by its beginning when only one tool's commands begin so.
        QTest::newRow("slash prefix") << "/Pol" << false << true << false << "polish"
                                      << ""
                                      << "";
        // Ambiguity is counted by tool, not by spelling, so a prefix shared by two spellings of
        // one command still resolves.
        QTest::newRow("slash prefix of two spellings") << "/summ" << false << true << false << "summarize"
                                                       << ""
                                                       << "";
        QTest::newRow("slash translate prefix") << "/trans into French" << false << true << false << "translate"
                                                << ""
                                                << "";
        // Here the suggestions are the candidates themselves, not the tools for the selection. The
        // tool secure_text is absent although its id starts with s, because the prefix is held
        // against command words rather than ids.
        QTest::newRow("slash prefix of several tools") << "/s" << false << false << false << ""
                                                       << "/s could be several commands. Choose one below."
                                                       << "shorten,summarize";
        // An empty prefix would fit every command, so a bare slash is answered as unknown instead
        // of ambiguous.
        QTest::newRow("bare slash") << "/" << false << false << false << "ask_ai"
                                    << "/ is not a command. Try /polish, /shorten, /minutes, or /summarise."
                                    << "";
        // A request reaching beyond the selection stops here without permission: no tool and no
        // suggestions, just the flag and the message.
        QTest::newRow("more without permission")
            << "summarise the whole document" << false << false << true << "" << more << "";
        QTest::newRow("more, any case") << "Read EVERYTHING ON SCREEN" << false << false << true << "" << more << "";
        // The permission check comes before slash handling; in the other order, /polish would
        // match and the wider request would pass unnoticed.
        QTest::newRow("more before slash") << "/polish the full screen" << false << false << true << "" << more << "";
        // The same words as two rows earlier in the permission group, now allowed, go on to the
        // ordinary keyword rules and find summarize.
        QTest::newRow("more with permission") << "summarise the whole document" << true << true << false << "summarize"
                                              << ""
                                              << "";
        // The sentence asks for two things, and the first rule that fits decides. Reordering the
        // rules would change the answer.
        QTest::newRow("rule 4 before rule 8")
            << "make this shorter and more formal" << false << true << false << "shorten"
            << ""
            << "";
        // Words for two tools occur here, and the more specific action register has to be tried
        // before minutes.
        QTest::newRow("action register first")
            << "build the Action Register from the minutes" << false << true << false << "action_register"
            << ""
            << "";
        QTest::newRow("meeting notes") << "write meeting notes" << false << true << false << "minutes"
                                       << ""
                                       << "";
        QTest::newRow("proofread") << "Proofread this" << false << true << false << "polish"
                                   << ""
                                   << "";
        QTest::newRow("tone") << "more diplomatic please" << false << true << false << "change_tone"
                              << ""
                              << "";
        // The question mark after the keyword does not prevent the match.
        QTest::newRow("statistics") << "some statistics?" << false << true << false << "analyse"
                                    << ""
                                    << "";
        QTest::newRow("tasks") << "list the tasks" << false << true << false << "extract_actions"
                               << ""
                               << "";
        // Mentioning the document is not a request for more context; compare "the whole document",
        // which needs permission.
        QTest::newRow("ask the document") << "ask the document about dates" << false << true << false << "ask_document"
                                          << ""
                                          << "";
        QTest::newRow("decisions") << "key decisions only" << false << true << false << "decisions"
                                   << ""
                                   << "";
        QTest::newRow("encrypt") << "please Encrypt this" << false << true << false << "secure_text"
                                 << ""
                                 << "";
        QTest::newRow("respond") << "respond politely" << false << true << false << "email_reply"
                                 << ""
                                 << "";
        QTest::newRow("prose") << "turn into prose" << false << true << false << "narrative"
                               << ""
                               << "";
        QTest::newRow("explain") << "explain it" << false << true << false << "explain"
                                 << ""
                                 << "";
        // Keywords must stand as whole words: "explain" sits inside the first word and "encrypt"
        // begins the second, yet neither counts.
        QTest::newRow("word boundaries") << "unexplained encrypted summaries" << false << false << false << "ask_ai"
                                         << noMatch << recommended;
        // The first letter is the long s, which Unicode case folding equates with s. Matching that
        // folds beyond ASCII would find "shorten" here.
        QTest::newRow("non-ASCII letters do not fold")
            << QStringLiteral("\u017Fhorten it") << false << false << false << "ask_ai" << noMatch << recommended;
        QTest::newRow("nothing matches") << "what time is it" << false << false << false << "ask_ai" << noMatch
                                         << recommended;
    }
    void route()
    {
        QFETCH(QString, input);
        QFETCH(bool, permission);
        QFETCH(bool, matched);
        QFETCH(bool, needsPermission);
        QFETCH(QString, tool);
        QFETCH(QString, message);
        QFETCH(QString, suggestions);
        const RouteDecision decision =
            routeCommand(QString(), permission, input, QStringLiteral("some text"), QString());
        QCOMPARE(decision.matched, matched);
        QCOMPARE(decision.needsPermission, needsPermission);
        // A missing tool is mapped to an empty string, which keeps the optional from being
        // dereferenced when it is empty.
        QCOMPARE(decision.tool ? decision.tool->id : QString(), tool);
        // Compares the whole entry with the table, so a right id with a wrong label also fails.
        if (decision.tool)
            QCOMPARE(*decision.tool, contextToolById(tool));
        QCOMPARE(decision.message, message);
        QCOMPARE(ids(decision.suggestions), suggestions);
    }

    // Covers what the table above holds constant: an empty command with a spreadsheet selection
    // offers the table tools, and an unmatched "hmm" over encrypted text offers secure_text ahead
    // of the fallback tools.
    void suggestionsFollowTheSelection()
    {
        const RouteDecision decision = routeCommand(QStringLiteral("excel"), false, QString(), QStringLiteral("1,2,3"),
                                                    QStringLiteral("Book1.xlsx"));
        QCOMPARE(ids(decision.suggestions), QStringLiteral("analyse,explain,narrative"));
        const RouteDecision cipher = routeCommand(QString(), false, QStringLiteral("hmm"), block, QString());
        QCOMPARE(ids(cipher.suggestions), QStringLiteral("secure_text,ask_ai,summarize,polish"));
    }
};

// Starts the tests with a core application and no GUI, which is enough because the routing works
// on plain strings.
QTEST_GUILESS_MAIN(ContextRouterTests)
#include "context_router_tests.moc"
