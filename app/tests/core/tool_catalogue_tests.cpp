/*
 * Checks the tool catalogue: that the built-in one is consistent, that each field of a file is
 * read, and that a malformed file is refused with a precise reason. Because load ends the whole
 * process on a bad file, this program plays two parts. Run normally, it runs the tests; run with
 * loadVariable set, it only loads the catalogue at that path and exits. One test starts this same
 * executable in the second part and judges it by its exit status and error output.
 */
#include <quillory/catalogue/tool_catalogue.h>

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace quillory;

namespace {

// A path in Qt's resource system: the catalogue is compiled into the program and does not depend
// on the working directory.
const QString builtIn = QStringLiteral(":/catalogue/tools.json");

// Set in a child run of this program: load the catalogue at that path the way the
// application does, so that the parent can watch what happens.
constexpr const char *loadVariable = "QUILLORY_CATALOGUE_TEST_LOAD";

// Both arguments are the raw contents of a JSON list, without the brackets, and are pasted in
// unescaped; an empty string gives an empty list. The two-argument form of arg fills both places
// in one pass, so a "%2" inside the categories would be left alone.
QByteArray document(const QString &categories, const QString &tools)
{
    return QStringLiteral(R"({"format": 1, "categories": [%1], "tools": [%2]})").arg(categories, tools).toUtf8();
}

QString category(const QString &id, const QString &defaultTool)
{
    return QStringLiteral(R"({"id": "%1", "default_tool": "%2"})").arg(id, defaultTool);
}

// The extra text lands directly after the category's closing quote, so it has to begin with a
// comma, as in `, "icon": 3`.
QString tool(const QString &id, const QString &category = QStringLiteral("writing"), const QString &extra = {})
{
    return QStringLiteral(R"({"id": "%1", "label": "Label", "description": "Words.", "category": "%2"%3})")
        .arg(id, category, extra);
}

QString join(const QStringList &parts)
{
    return parts.join(QStringLiteral(", "));
}

// Gives text for the extra argument of tool(), hence the leading comma. Several options can be
// passed at once if they are already joined with commas.
QString withOption(const QString &option)
{
    return QStringLiteral(R"(, "options": [%1])").arg(option);
}

// Its default tool is "a", so a document that uses it is only valid if it also lists a tool "a" in
// the category "writing".
const QString writing = category(QStringLiteral("writing"), QStringLiteral("a"));

} // namespace

class ToolCatalogueTests : public QObject {
    Q_OBJECT

private slots:
    // Follows the references inside the built-in catalogue: from a category to its default tool,
    // and from a tool to its category and to the tool that runs it. It uses read, which hands back
    // the reason for a failure, so that a fault shows as a failed check with that reason.
    void builtInCatalogueHoldsTogether()
    {
        QString error;
        const std::optional<ToolCatalogue> catalogue = ToolCatalogue::read(builtIn, &error);
        QVERIFY2(catalogue, qPrintable(error));
        QVERIFY(!catalogue->tools().isEmpty());
        // The shared instance must serve the same tools as the built-in file, as the tests further
        // down rely on it.
        QVERIFY(catalogue->tools() == ToolCatalogue::instance().tools());

        // The eight families of the main menu, each once.
        QSet<QString> categoryIds;
        for (const CatalogueCategory &entry : catalogue->categories()) {
            QVERIFY2(!categoryIds.contains(entry.id), qPrintable(entry.id));
            categoryIds.insert(entry.id);
            const CatalogueTool *defaultTool = catalogue->find(entry.defaultTool);
            QVERIFY2(defaultTool, qPrintable(entry.id + QStringLiteral(": ") + entry.defaultTool));
            QCOMPARE(defaultTool->category, entry.id);
        }
        // The sets must match exactly, so a family added to or removed from the catalogue has to
        // be changed here as well.
        QCOMPARE(categoryIds,
                 (QSet<QString>{"writing", "ask", "email", "meetings", "documents", "data", "tasks", "presentations"}));

        QSet<QString> ids;
        for (const CatalogueTool &entry : catalogue->tools()) {
            const QByteArray name = entry.id.toUtf8();
            QVERIFY2(!ids.contains(entry.id), name.constData());
            ids.insert(entry.id);
            // Compares addresses: find must point at the entry in the catalogue's own list, not at
            // a copy.
            QVERIFY2(catalogue->find(entry.id) == &entry, name.constData());
            QVERIFY2(categoryIds.contains(entry.category), name.constData());

            const CatalogueTool *backend = catalogue->find(entry.backendId);
            QVERIFY2(backend, name.constData());
            // Forwarding goes one step only. "minutes" is run by "meeting_notes", and that tool
            // must name itself as its backend.
            QVERIFY2(backend->backendId == backend->id, name.constData());
            // Work that stays on this computer is never handed to the backend, nor the other
            // way round.
            QVERIFY2(backend->local == entry.local, name.constData());

            // A new set for each tool: option keys must be unique within a tool, while two tools
            // may share one.
            QSet<QString> keys;
            for (const CatalogueOption &option : entry.options) {
                QVERIFY2(!keys.contains(option.key), qPrintable(entry.id + u' ' + option.key));
                keys.insert(option.key);
                QVERIFY2(option.choices.contains(option.defaultValue), qPrintable(entry.id + u' ' + option.key));
            }
        }
    }

    // Qt Test runs backendToolIds once for each row. A forwarded id gives the id of the tool that
    // runs it, and a tool that runs itself gives its own. An id that the catalogue does not know
    // comes back unchanged, so the caller gets no sign that it was unknown; the empty id is
    // treated the same way.
    void backendToolIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("backendId");
        QTest::newRow("minutes") << "minutes"
                                 << "meeting_notes";
        QTest::newRow("decisions") << "decisions"
                                   << "meeting_decisions";
        QTest::newRow("action_register") << "action_register"
                                         << "meeting_actions";
        QTest::newRow("runs itself") << "polish"
                                     << "polish";
        QTest::newRow("backend tool") << "meeting_notes"
                                      << "meeting_notes";
        QTest::newRow("unknown id kept") << "personal-42"
                                         << "personal-42";
        QTest::newRow("empty") << ""
                               << "";
    }
    void backendToolIds()
    {
        QFETCH(QString, id);
        QFETCH(QString, backendId);
        QCOMPARE(ToolCatalogue::instance().backendToolId(id), backendId);
    }

    // One row for each category, with the tool it opens on, and one for a name that is not a
    // category. Changing a default in the catalogue means changing its row here.
    void categoryDefaults_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("toolId");
        QTest::newRow("writing") << "writing"
                                 << "proofread";
        QTest::newRow("ask") << "ask"
                             << "ask_ai";
        QTest::newRow("email") << "email"
                               << "email_draft";
        QTest::newRow("meetings") << "meetings"
                                  << "meeting_notes";
        QTest::newRow("documents") << "documents"
                                   << "document_generate";
        QTest::newRow("data") << "data"
                              << "excel_formula";
        QTest::newRow("tasks") << "tasks"
                               << "task_list";
        QTest::newRow("presentations") << "presentations"
                                       << "slide_outline";
        QTest::newRow("unknown") << "askAi"
                                 << "";
    }
    void categoryDefaults()
    {
        QFETCH(QString, category);
        QFETCH(QString, toolId);
        const ToolCatalogue &catalogue = ToolCatalogue::instance();
        QCOMPARE(catalogue.defaultToolId(category), toolId);
        const CatalogueTool *tool = catalogue.defaultTool(category);
        // For an unknown category defaultTool returns null and defaultToolId returns empty text,
        // so the null is turned into empty text before the two are compared.
        QCOMPARE(tool ? tool->id : QString(), toolId);
    }

    void lookUps()
    {
        const ToolCatalogue &catalogue = ToolCatalogue::instance();
        // Ids are matched exactly, including case, and an empty id finds nothing; both give null.
        QVERIFY(!catalogue.find(QStringLiteral("Polish")));
        QVERIFY(!catalogue.find(QString()));

        QStringList ask;
        for (const CatalogueTool &entry : catalogue.toolsInCategory(QStringLiteral("ask")))
            ask << entry.id;
        // A list is compared, so the order of the tools within the category is fixed too, not just
        // which ones are there.
        QCOMPARE(ask, (QStringList{"ask_ai", "summarize"}));
        // Categories are case-sensitive as well: "writing" has tools, "Writing" gives an empty
        // list and no error.
        QVERIFY(catalogue.toolsInCategory(QStringLiteral("Writing")).isEmpty());
    }

    // Uses two tools: "plain" has only the required fields and shows what the reader fills in,
    // while "full" sets every optional field to a value of its own.
    void readsEveryField()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("tools.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({
            "format": 1,
            "categories": [{"id": "writing", "default_tool": "plain"}, {"id": "email", "default_tool": "full"}],
            "tools": [
                {"id": "plain", "label": "Plain", "description": "Nothing more.", "category": "writing"},
                {"id": "full", "label": "Full", "description": "Everything.", "category": "email",
                 "icon": "reply", "run_label": "Write", "busy_label": "Writing", "explanation": "Says it all.",
                 "context_label": "Chip", "backend_id": "plain", "local": true,
                 "options": [{"key": "style", "label": "Style", "choices": ["short", "long"], "default": "long"}]}
            ]
        })");
        // Writes are buffered. Without closing first, read could open the same path and find the
        // text incomplete.
        file.close();

        QString error;
        const std::optional<ToolCatalogue> catalogue = ToolCatalogue::read(path, &error);
        QVERIFY2(catalogue, qPrintable(error));
        QCOMPARE(catalogue->tools().size(), 2);

        const CatalogueTool &plain = catalogue->tools().at(0);
        // The context label left out of the file falls back to the label, and the backend id to
        // the tool's own id. Fields not named here keep their defaults in the expected value, so
        // the comparison covers them too.
        QVERIFY(plain
                == (CatalogueTool{.id = "plain",
                                  .label = "Plain",
                                  .description = "Nothing more.",
                                  .category = "writing",
                                  .contextLabel = "Plain",
                                  .backendId = "plain"}));

        const CatalogueTool &full = catalogue->tools().at(1);
        // The tool that does the work may belong to another category: "full" is in "email" and is
        // run by "plain" from "writing".
        QVERIFY(full
                == (CatalogueTool{.id = "full",
                                  .label = "Full",
                                  .description = "Everything.",
                                  .category = "email",
                                  .icon = "reply",
                                  .runLabel = "Write",
                                  .busyLabel = "Writing",
                                  .explanation = "Says it all.",
                                  .contextLabel = "Chip",
                                  .backendId = "plain",
                                  .local = true,
                                  .options = {{"style", "Style", {"short", "long"}, "long"}}}));
        QVERIFY(catalogue->categories() == (QList<CatalogueCategory>{{"writing", "plain"}, {"email", "full"}}));
    }

    // Each row pairs a file's content with a piece of the expected error. A new row should contain
    // a single fault, because otherwise the reader may report the other one first.
    void rejectsMalformedFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file at all
        QTest::addColumn<QString>("reason");

        const QString a = tool(QStringLiteral("a"));
        // The expected text stops at the bracket, so the detail that the reader puts inside it is
        // not fixed here.
        QTest::newRow("missing file") << QByteArray() << "the file cannot be read (";
        QTest::newRow("not JSON") << QByteArray("{\n  \"format\": 1,\n  \"tools\": [,]\n}")
                                  << "not valid JSON: illegal value on line 3";
        QTest::newRow("list at the top") << QByteArray("[]") << "the top level is not a JSON object";
        QTest::newRow("no format") << QByteArray(R"({"categories": [], "tools": []})")
                                   << "\"format\" is missing, not 1";
        QTest::newRow("newer format") << QByteArray(R"({"format": 2, "categories": [], "tools": []})")
                                      << "\"format\" is 2, not 1";
        QTest::newRow("no tools") << QByteArray(R"({"format": 1, "categories": []})")
                                  << "the file needs \"tools\" as a list";
        QTest::newRow("no categories") << QByteArray(R"({"format": 1, "tools": []})")
                                       << "the file needs \"categories\" as a list";
        QTest::newRow("tool not an object") << document(writing, QStringLiteral("\"a\"")) << "tool 0 is not an object";
        // Without an id the tool can only be named by its position, counted from 0, so the second
        // one is "tool 1". The rows below, where the id is known, expect it in quotes instead.
        QTest::newRow("tool without id") << document(
            writing, a + QStringLiteral(R"(, {"label": "B", "description": "B.", "category": "writing"})"))
                                         << "tool 1 needs \"id\" as non-empty text";
        // A label of one space counts as empty, so a check for length alone would not do.
        QTest::newRow("blank label") << document(
            writing, QStringLiteral(R"({"id": "a", "label": " ", "description": "A.", "category": "writing"})"))
                                     << "tool \"a\" needs \"label\" as non-empty text";
        QTest::newRow("no description") << document(
            writing, QStringLiteral(R"({"id": "a", "label": "A", "category": "writing"})"))
                                        << "tool \"a\" needs \"description\" as non-empty text";
        QTest::newRow("icon not text") << document(writing, tool("a", "writing", R"(, "icon": 3)"))
                                       << "tool \"a\" has \"icon\" that is not text";
        // An explicit null is not the same as leaving the field out. Only a missing field gets the
        // fallback.
        QTest::newRow("backend id not text") << document(writing, tool("a", "writing", R"(, "backend_id": null)"))
                                             << "tool \"a\" has \"backend_id\" that is not text";
        QTest::newRow("local not a flag") << document(writing, tool("a", "writing", R"(, "local": "yes")"))
                                          << "tool \"a\" has \"local\" that is not true or false";
        QTest::newRow("same id twice") << document(writing, join({a, a})) << "the tool \"a\" is listed twice";
        QTest::newRow("unlisted category") << document(writing, join({a, tool("b", "letters")}))
                                           << "tool \"b\" has the category \"letters\", which is not in \"categories\"";
        QTest::newRow("category twice") << document(join({writing, writing}), a)
                                        << "the category \"writing\" is listed twice";
        QTest::newRow("default tool unknown") << document(category("writing", "nothing"), a)
                                              << "category \"writing\" has the default tool \"nothing\", which is not "
                                                 "in the catalogue";
        // The tool "a" exists here, but in "writing". Being in the catalogue is not enough: a
        // default tool must belong to the category that names it.
        QTest::newRow("default tool of another category")
            << document(join({writing, category("ask", "a")}), a)
            << "category \"ask\" has the default tool \"a\" of the category \"writing\"";
        QTest::newRow("backend id unknown")
            << document(writing, join({a, tool("b", "writing", R"(, "backend_id": "zzz")")}))
            << "tool \"b\" is run by \"zzz\", which is not in the catalogue";
        // Tool "b" may forward to "a", which runs itself, but "c" may not forward to "b", as that
        // would take a second step.
        QTest::newRow("backend id forwards again") << document(
            writing,
            join({a, tool("b", "writing", R"(, "backend_id": "a")"), tool("c", "writing", R"(, "backend_id": "b")")}))
                                                   << "tool \"c\" is run by \"b\", which is itself run by \"a\"";
        QTest::newRow("options not a list") << document(writing, tool("a", "writing", R"(, "options": {})"))
                                            << "tool \"a\" needs \"options\" as a list";
        QTest::newRow("default not a choice")
            << document(writing,
                        tool("a", "writing",
                             withOption(R"({"key": "tone", "label": "Tone", "choices": ["calm"], "default": "rude"})")))
            << "tool \"a\", option 0 (\"tone\") has the default \"rude\", which is not one of its choices";
        // With an empty list the default cannot be among the choices either. The reader has to
        // notice the empty list first, so that the message names the real cause.
        QTest::newRow("no choices") << document(
            writing,
            tool("a", "writing", withOption(R"({"key": "tone", "label": "Tone", "choices": [], "default": "calm"})")))
                                    << "tool \"a\", option 0 (\"tone\") has no choices";
        // Numbers are not turned into text: the choice 1 does not count as "1", even though the
        // default is written that way.
        QTest::newRow("choice not text") << document(
            writing,
            tool("a", "writing", withOption(R"({"key": "n", "label": "N", "choices": [1, 2], "default": "1"})")))
                                         << "tool \"a\", option 0 (\"n\") has a choice that is not text";
        QTest::newRow("option without key") << document(
            writing, tool("a", "writing", withOption(R"({"label": "Tone", "choices": ["calm"], "default": "calm"})")))
                                            << "tool \"a\", option 0 needs \"key\" as non-empty text";
        const QString tone =
            QStringLiteral(R"({"key": "tone", "label": "Tone", "choices": ["calm"], "default": "calm"})");
        QTest::newRow("option key twice") << document(writing, tool("a", "writing", withOption(join({tone, tone}))))
                                          << "tool \"a\" has the option key \"tone\" twice";
    }
    void rejectsMalformedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("tools.json"));
        // Null and empty differ here. Null means that no file is written, which is the "missing
        // file" row, whereas an empty but non-null array would create an empty file.
        if (!content.isNull()) {
            // The file lives only in this block, and leaving it closes the file and flushes the
            // text before read opens the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        QString error;
        QVERIFY(!ToolCatalogue::read(path, &error));
        // The message must begin with the path, so that whoever sees it knows which file to mend.
        QVERIFY2(error.startsWith(path + QStringLiteral(": ")), qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    // A broken catalogue must stop the program with the reason at first use, never leave it
    // running with a partial catalogue.
    void loadEndsTheProgramWithTheReason_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message"); // empty: loads and carries on

        // The macro must expand to a string literal, since it is joined to the file name at
        // compile time.
        const QString broken = QStringLiteral(QUILLORY_CATALOGUE_FIXTURES "/broken_tools.json");
        QTest::newRow("broken catalogue")
            << broken
            << QStringLiteral("Tool catalogue %1: the tool \"tidy\" is run by \"tidy_up\", which is not in the catalogue.")
                   .arg(broken);
        const QString missing = QStringLiteral(QUILLORY_CATALOGUE_FIXTURES "/no_such_catalogue.json");
        QTest::newRow("missing catalogue")
            << missing << QStringLiteral("Tool catalogue %1: the file cannot be read (").arg(missing);
        // The counterpart to the failing rows: if this child ends normally, the child run itself
        // works, and a crash in the other rows comes from the catalogue.
        QTest::newRow("built-in catalogue") << builtIn << QString();
    }
    void loadEndsTheProgramWithTheReason()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);

        QProcess child;
        // The child gets the parent's whole environment plus one variable, so it still finds
        // whatever the parent needed to start, such as library paths.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(loadVariable), path);
        child.setProcessEnvironment(environment);
#ifdef Q_OS_UNIX
        // The abort is expected: no core file.
        child.setChildProcessModifier([] {
            // This runs in the child process just before the program starts, so the limit holds
            // for the child and leaves the parent's own limit alone.
            const rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
        });
#endif
        // No arguments are passed: the variable alone tells the child which part to play.
        child.start(QCoreApplication::applicationFilePath(), {});
        // Allows one minute. The check fails if the child never started as well as if it is still
        // running by then.
        QVERIFY(child.waitForFinished(60000));
        const QString errors = QString::fromUtf8(child.readAllStandardError());
        if (message.isEmpty()) {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
        } else {
            // An abort is reported as a crash, while leaving with an error code would still be a
            // normal exit. The test therefore insists that load aborts.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            // Looks for the message anywhere in the error output, as logging may put other text
            // around it.
            QVERIFY2(errors.contains(message), qPrintable(errors));
        }
    }
};

// Written out instead of using a Qt Test macro, because the choice between the two parts has to
// come before any test runs.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Must stay ahead of the tests. A child that went on to them would start a child of its own,
    // and so on without end.
    if (qEnvironmentVariableIsSet(loadVariable)) {
        ToolCatalogue::load(qEnvironmentVariable(loadVariable));
        // Reached only if load returned, so code 0 tells the parent that the catalogue was
        // accepted.
        return 0;
    }
    ToolCatalogueTests tests;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tests, argc, argv);
}

#include "tool_catalogue_tests.moc"
