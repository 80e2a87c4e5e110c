// The command palette: what it lists for a typed line (sections, rows, pins, the message),
// the permission for more context, and opening a tool from a row on screen.

#include "features/context_menu/context_tool.h"
#include "features/context_menu/screens/command_palette_view_model.h"
#include "features/preferences/ui_preferences_store.h"

#include "support/screen_fixture.h"

#include <QtQuickTest/quicktest.h>

using namespace quillory;
using quillory::testing::RecordedRequest;
using quillory::testing::ScreenFixture;
using quillory::testing::ScriptedReply;

namespace {

// The user's tools: one disabled.
ScriptedReply personalTools(const RecordedRequest &request)
{
    if (request.target.startsWith(u"/api/v1/personal-apps"))
        return ScriptedReply::json(R"({"apps":[
            {"id":"p-weekly","name":"Weekly Report","enabled":true},
            {"id":"p-secret","name":"Secret Report","enabled":false},
            {"id":"p-tone","name":"Tone Fixer"}]})");
    return ScriptedReply::json("{}");
}

// The list as shown: section labels in order, and each section's row ids; a filled pin is
// marked with "*".
struct Listing {
    QStringList labels;
    QMap<QString, QStringList> rows;
    QString message;
};

Listing listingOf(const CommandPaletteViewModel &vm)
{
    Listing listing;
    for (int row = 0; row < vm.entries()->count(); ++row) {
        const QVariantMap e = vm.entries()->get(row);
        const QString type = e.value(QStringLiteral("type")).toString();
        if (type == u"label") {
            listing.labels << e.value(QStringLiteral("text")).toString();
        } else if (type == u"hint") {
            listing.message = e.value(QStringLiteral("text")).toString();
        } else {
            QString id = e.value(QStringLiteral("toolId")).toString();
            if (e.value(QStringLiteral("filledPin")).toBool())
                id += u'*';
            listing.rows[e.value(QStringLiteral("section")).toString()] << id;
        }
    }
    return listing;
}

// A palette opened over the shell, with the personal tools fetched.
struct Palette {
    Palette()
    {
        f.backend.setHandler(personalTools);
        vm.setApp(f.app.get());
        ready = QTest::qWaitFor([this] { return f.shell().isInitialized(); }, 5000);
        f.shell().openPalette();
        ready = ready && QTest::qWaitFor([this] { return f.shell().state().personalApps.size() == 3; }, 5000);
    }

    UiPreferencesController &preferences() { return f.app->registry().read(uiPreferencesProvider); }

    ScreenFixture f;
    CommandPaletteViewModel vm;
    // The shell started and the personal tools arrived.
    bool ready = false;
};

// The fake host, keeping track of who has the keyboard.
class FocusCountingHost : public FakeWindowsHost {
public:
    int focusRequests = 0;
    bool hasKeyboard = false;
    QCoro::Task<> focusForTextInput() override
    {
        ++focusRequests;
        hasKeyboard = true;
        co_return;
    }
    QCoro::Task<> restoreNoActivate() override
    {
        hasKeyboard = false;
        co_return;
    }
    QCoro::Task<> showNoActivate() override
    {
        hasKeyboard = false;
        co_return;
    }
};

// Types into whatever has the keyboard in the window, as a person would.
void typeKeys(ScreenFixture &f, const char *keys)
{
    for (const char *c = keys; *c; ++c)
        QTest::keyClick(&f.window, *c);
}

// Taps a row once the list has laid out its new rows (rows are rebuilt on every keystroke).
bool tap(ScreenFixture &f, const QString &objectName)
{
    if (!QQuickTest::qWaitForPolish(&f.window))
        return false;
    QQuickItem *item = f.find(objectName);
    if (!item)
        return false;
    f.click(item);
    return true;
}

} // namespace

class PaletteTests : public QObject {
    Q_OBJECT

private slots:
    void listingForInput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("allow"); // press "Allow pasted context" first
        QTest::addColumn<bool>("needsPermission");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("tools"); // rows under Command / Suggestions
        QTest::addColumn<QStringList>("personal");
        QTest::addColumn<QString>("message");

        const QStringList recommended = contextKindToolIds(QStringLiteral("fallback"));
        QTest::newRow("empty") << "" << false << false << QStringList{"My tools", "Suggestions"} << recommended
                               << QStringList{"p-weekly", "p-tone"}
                               << "Type a slash command or describe what you want.";
        QTest::newRow("unknown command") << "/mint" << false << false << QStringList{"Suggestions"}
                                         << QStringList{"ask_ai"} << QStringList{}
                                         << "/mint is not a command. Try /polish, /shorten, /minutes, or /summarise.";
        QTest::newRow("beginning of a command")
            << "/min" << false << false << QStringList{"Command"} << QStringList{"minutes"} << QStringList{} << "";
        QTest::newRow("command") << "/minutes" << false << false << QStringList{"Command"} << QStringList{"minutes"}
                                 << QStringList{} << "";
        QTest::newRow("personal by name")
            << "  REPORT " << false << false << QStringList{"My tools", "Suggestions"} << QStringList{"ask_ai"}
            << QStringList{"p-weekly"} << "No single tool matched. Ask Quillory, or use a slash command.";
        QTest::newRow("plain request") << "please shorten this" << false << false << QStringList{"Command"}
                                       << QStringList{"shorten"} << QStringList{} << "";
        QTest::newRow("more than the selection")
            << "entire screen" << false << true << QStringList{"Suggestions"} << QStringList{} << QStringList{}
            << "That asks for more than the selection. Allow additional context, or describe the selected text.";
        QTest::newRow("allowed") << "entire screen" << true << false << QStringList{"Suggestions"}
                                 << QStringList{"ask_ai"} << QStringList{}
                                 << "No single tool matched. Ask Quillory, or use a slash command.";
    }
    void listingForInput()
    {
        QFETCH(QString, input);
        QFETCH(bool, allow);
        QFETCH(bool, needsPermission);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, tools);
        QFETCH(QStringList, personal);
        QFETCH(QString, message);

        Palette p;
        QVERIFY(p.ready);
        QCOMPARE(p.vm.note(), QString::fromUtf8(CommandPaletteViewModel::initialNote));
        p.vm.setInput(input);
        if (allow) {
            p.vm.allowPastedContext();
            QCOMPARE(p.vm.note(), QStringLiteral("Pasted context is allowed. The screen is still not captured."));
        }
        QCOMPARE(p.vm.needsPermission(), needsPermission);
        const Listing listing = listingOf(p.vm);
        QCOMPARE(listing.labels, labels);
        const QString section = p.vm.matched() ? QStringLiteral("command") : QStringLiteral("suggestions");
        QCOMPARE(listing.rows.value(section), tools);
        QCOMPARE(listing.rows.value(QStringLiteral("personal")), personal);
        QCOMPARE(listing.message, message);
    }

    // Rows show the tool's label and command; pins are filled for pinned tools in every
    // section; unpinning the last pinned tool removes the section.
    void pinnedAndRecent()
    {
        Palette p;
        QVERIFY(p.ready);
        p.preferences().rememberTool(QStringLiteral("summarize"));
        p.preferences().rememberTool(QStringLiteral("polish"));
        p.preferences().rememberTool(QStringLiteral("no_such_tool"));
        p.vm.togglePin(QStringLiteral("polish"));
        p.vm.setInput(QStringLiteral("/summarise"));

        Listing listing = listingOf(p.vm);
        QCOMPARE(listing.labels, (QStringList{"Pinned", "Recent", "Command"}));
        QCOMPARE(listing.rows.value("pinned"), QStringList{"polish*"});
        // An id outside the tool table shows no row.
        QCOMPARE(listing.rows.value("recent"), (QStringList{"polish*", "summarize"}));
        QCOMPARE(listing.rows.value("command"), QStringList{"summarize"});

        const QVariantMap summarise = p.vm.entries()->get(p.vm.entries()->count() - 1);
        QCOMPARE(summarise.value("title").toString(), QStringLiteral("Summarise"));
        QCOMPARE(summarise.value("subtitle").toString(), QStringLiteral("/summarise"));
        QCOMPARE(summarise.value("pinTip").toString(), QStringLiteral("Pin"));
        QCOMPARE(p.vm.entries()->get(1).value("pinTip").toString(), QStringLiteral("Unpin"));

        p.vm.togglePin(QStringLiteral("polish"));
        QVERIFY(p.preferences().state().pinnedTools.isEmpty());
        listing = listingOf(p.vm);
        QCOMPARE(listing.labels, (QStringList{"Recent", "Command"}));
        QCOMPARE(listing.rows.value("recent"), (QStringList{"polish", "summarize"}));
    }

    // Leaving the palette and opening it again starts with an empty line and no permission.
    void reopeningStartsOver()
    {
        Palette p;
        QVERIFY(p.ready);
        p.vm.setInput(QStringLiteral("entire screen"));
        p.vm.allowPastedContext();
        p.vm.back();
        QTRY_VERIFY(p.f.shell().state().mode == FloatingUiMode::expanded);
        p.f.shell().openPalette();
        QTRY_COMPARE(p.vm.input(), QString());
        QVERIFY(!p.vm.permissionGranted());
        QCOMPARE(p.vm.note(), QString::fromUtf8(CommandPaletteViewModel::initialNote));
    }

    // On screen: tapping the field asks for the keyboard; typing a command and tapping its
    // row opens the tool.
    void typedCommandOpensTool()
    {
        auto host = std::make_shared<FocusCountingHost>();
        ScreenFixture f;
        f.app->registry().overrideWithValue<WindowsHost>(windowsHostProvider, host);
        QVERIFY(f.load(QStringLiteral("CommandPalette")));
        f.shell().openPalette();
        QVERIFY(QQuickTest::qWaitForPolish(&f.window));
        const int before = host->focusRequests;
        f.click(f.require(QStringLiteral("palette-input")));
        QTRY_COMPARE(host->focusRequests, before + 1);
        f.type(f.require(QStringLiteral("palette-input")), QStringLiteral("/minutes"));
        QTRY_VERIFY(f.find(QStringLiteral("palette-row-command-minutes")));
        QVERIFY(f.find(QStringLiteral("palette-section-command")));
        QVERIFY(!f.find(QStringLiteral("palette-message")));

        QVERIFY(tap(f, QStringLiteral("palette-row-command-minutes")));
        QTRY_VERIFY(f.shell().state().mode == FloatingUiMode::selectionWorkbench);
        QVERIFY(f.shell().state().selectedCategory == AssistantCategory::meetings);
        QCOMPARE(f.shell().state().contextToolId, QStringLiteral("meeting_notes"));
        auto &preferences = f.app->registry().read(uiPreferencesProvider);
        QCOMPARE(preferences.state().recentTools.value(0), QStringLiteral("minutes"));
    }

    // The palette is for typing: it takes the keyboard as it opens, so keys typed at once
    // reach its field; Enter opens the highlighted row, the arrows move the highlight, Escape
    // goes back to the menu; either way the keyboard goes back to where it was.
    void keyboardWorksThePalette()
    {
        auto host = std::make_shared<FocusCountingHost>();
        ScreenFixture f;
        f.app->registry().overrideWithValue<WindowsHost>(windowsHostProvider, host);
        QVERIFY(f.load(QStringLiteral("CommandPalette")));
        QTRY_VERIFY(f.shell().isInitialized());
        auto &preferences = f.app->registry().read(uiPreferencesProvider);
        preferences.rememberTool(QStringLiteral("shorten"));

        f.shell().openPalette();
        QTRY_VERIFY(host->hasKeyboard);
        QVERIFY(QQuickTest::qWaitForPolish(&f.window));
        auto *input = f.require(QStringLiteral("palette-input"));
        QTRY_VERIFY(input->hasActiveFocus());
        typeKeys(f, "/pol");
        QCOMPARE(input->property("text").toString(), QStringLiteral("/pol"));
        // "/pol" is the beginning of /polish: its row is the command, highlighted.
        QTRY_VERIFY(f.find(QStringLiteral("palette-row-command-polish")));
        auto *vm = f.root->findChild<CommandPaletteViewModel *>();
        QVERIFY(vm);
        QCOMPARE(vm->entries()->get(vm->highlighted()).value("key").toString(), QStringLiteral("command:polish"));
        QVERIFY(f.require(QStringLiteral("palette-row-command-polish"))->property("highlighted").toBool());
        // Up reaches the recent row and stops there; down comes back.
        QTest::keyClick(&f.window, Qt::Key_Up);
        QCOMPARE(vm->entries()->get(vm->highlighted()).value("key").toString(), QStringLiteral("recent:shorten"));
        QTest::keyClick(&f.window, Qt::Key_Up);
        QCOMPARE(vm->entries()->get(vm->highlighted()).value("key").toString(), QStringLiteral("recent:shorten"));
        QTest::keyClick(&f.window, Qt::Key_Down);
        QCOMPARE(vm->entries()->get(vm->highlighted()).value("key").toString(), QStringLiteral("command:polish"));

        QTest::keyClick(&f.window, Qt::Key_Return);
        QTRY_VERIFY(f.shell().state().mode == FloatingUiMode::selectionWorkbench);
        QVERIFY(f.shell().state().selectedCategory == AssistantCategory::writing);
        QCOMPARE(f.transform().state().writingToolId, QStringLiteral("polish"));
        QTRY_VERIFY(!host->hasKeyboard);

        // Opened again: an empty field with the cursor in it; Escape returns to the menu.
        f.shell().openPalette();
        QTRY_VERIFY(host->hasKeyboard);
        QTRY_COMPARE(input->property("text").toString(), QString());
        QTRY_VERIFY(input->hasActiveFocus());
        typeKeys(f, "/trans");
        QTRY_VERIFY(f.find(QStringLiteral("palette-row-command-translate")));
        QTest::keyClick(&f.window, Qt::Key_Escape);
        QTRY_VERIFY(f.shell().state().mode == FloatingUiMode::expanded);
        QTRY_VERIFY(!host->hasKeyboard);
    }

    // On screen: a personal tool found by name opens in the personal tools panel.
    void personalRowOpensPersonalTool()
    {
        ScreenFixture f;
        f.backend.setHandler(personalTools);
        QVERIFY(f.load(QStringLiteral("CommandPalette")));
        f.shell().openPalette();
        QTRY_COMPARE(f.shell().state().personalApps.size(), 3);
        f.type(f.require(QStringLiteral("palette-input")), QStringLiteral("weekly"));
        QTRY_VERIFY(f.find(QStringLiteral("palette-row-personal-p-weekly")));
        QVERIFY(f.find(QStringLiteral("palette-section-personal")));
        QVERIFY(!f.find(QStringLiteral("palette-row-personal-p-tone")));

        QVERIFY(tap(f, QStringLiteral("palette-row-personal-p-weekly")));
        QTRY_VERIFY(f.shell().state().mode == FloatingUiMode::personalApps);
        QCOMPARE(f.shell().state().contextToolId, QStringLiteral("p-weekly"));
    }

    // On screen: a request for the whole screen is held back until the user allows pasted
    // context; pinning from a row adds the Pinned section with a filled pin.
    void permissionAndPinOnScreen()
    {
        ScreenFixture f;
        QVERIFY(f.load(QStringLiteral("CommandPalette")));
        f.shell().openPalette();
        QVERIFY(QQuickTest::qWaitForPolish(&f.window));
        f.type(f.require(QStringLiteral("palette-input")), QStringLiteral("entire screen"));
        QTRY_VERIFY(f.find(QStringLiteral("palette-allow")));
        QVERIFY(f.find(QStringLiteral("palette-section-suggestions")));
        QVERIFY(!f.find(QStringLiteral("palette-row-suggestions-ask_ai")));
        QVERIFY(f.find(QStringLiteral("palette-message")));

        QVERIFY(tap(f, QStringLiteral("palette-allow")));
        QTRY_VERIFY(f.find(QStringLiteral("palette-row-suggestions-ask_ai")));
        QVERIFY(!f.find(QStringLiteral("palette-allow")));
        QCOMPARE(f.require(QStringLiteral("overlay-subtitle"))->property("text").toString(),
                 QStringLiteral("Pasted context is allowed. The screen is still not captured."));

        auto *pin = f.find(QStringLiteral("palette-pin-suggestions-ask_ai"));
        QVERIFY(pin);
        QCOMPARE(pin->property("tip").toString(), QStringLiteral("Pin"));
        QVERIFY(!pin->property("filledIcon").toBool());
        QVERIFY(tap(f, QStringLiteral("palette-pin-suggestions-ask_ai")));
        QTRY_VERIFY(f.find(QStringLiteral("palette-row-pinned-ask_ai")));
        auto *pinned = f.find(QStringLiteral("palette-pin-pinned-ask_ai"));
        QVERIFY(pinned);
        QVERIFY(pinned->property("filledIcon").toBool());
        QCOMPARE(pinned->property("tip").toString(), QStringLiteral("Unpin"));
        QVERIFY(f.find(QStringLiteral("palette-pin-suggestions-ask_ai"))->property("filledIcon").toBool());
    }
};

QTEST_MAIN(PaletteTests)
#include "palette_tests.moc"
