// The main menu: the selection on one line, the personal and recommended tool chips, the
// header's buttons and the "Ask Quillory" row, driven on screen.

#include "features/floating_ui/screens/menu_view_model.h"

#include "core/core_providers.h"
#include "core/spawn.h"
#include "core/window/fake_windows_host.h"

#include "support/run_task.h"
#include "support/screen_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace quillory;
using quillory::testing::contextWith;
using quillory::testing::RecordedRequest;
using quillory::testing::runTask;
using quillory::testing::ScreenFixture;
using quillory::testing::ScriptedReply;

namespace {

// Captures `text` as the selection of a window of the given kind.
void captureSelection(ScreenFixture &f, const QString &text, const QString &appKind = QStringLiteral("generic"))
{
    // Scripts one successful capture, starts it and waits until the session holds a context. The
    // wait ends as soon as there is any context, so it only proves something for the first capture
    // of a fixture. A time-out returns from this helper alone, and the calling test goes on to its
    // own checks.
    SelectionContext context = contextWith(text);
    context.appKind = appKind;
    f.selection->captures = {SelectionOutcome::success(context)};
    // The capture runs as a detached task; the wait below turns the event loop so that it can
    // finish.
    spawnDetached(f.app.get(), f.transform().captureFromForeground(), QStringLiteral("capture"));
    QTRY_VERIFY(f.transform().state().session.context.has_value());
}

// A desktop on which another program owns every shortcut.
class RefusingHost : public FakeWindowsHost {
public:
    // Only the answer to a registration differs from the fake host it derives from. It is false
    // for whatever shortcut is asked for.
    QCoro::Task<bool> registerHotkey(HotkeyRequest) override { co_return false; }
};

} // namespace

// The mode column of headerAndAskRowNavigate_data carries this enum through QVariant. The macro
// has to stand outside every namespace and before the first use.
Q_DECLARE_METATYPE(FloatingUiMode)

class MenuTests : public QObject {
    Q_OBJECT

private slots:
    // A shortcut the desktop refused does nothing when pressed: the menu, which the user then
    // opens from the orb, says why and where to choose another.
    void refusedShortcutIsSaidInTheMenu()
    {
        ScreenFixture f;
        // The refusing host goes in before the screen loads, so that it is already in place during
        // the initialization awaited below.
        f.app->registry().overrideWithValue<WindowsHost>(windowsHostProvider, std::make_shared<RefusingHost>());
        QQuickItem *menu = f.load(QStringLiteral("FloatingMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(f.shell().isInitialized());
        QTRY_VERIFY(f.find(QStringLiteral("menu-hotkey-error")));
        // The whole sentence is compared, so a new default shortcut or a new wording has to be
        // changed here as well.
        QCOMPARE(f.find(QStringLiteral("menu-hotkey-error"))->property("text").toString(),
                 QStringLiteral("Could not register Ctrl+Alt+Space. Another app may own it. "
                                "Choose another shortcut in Settings."));
    }

    void acceptedShortcutSaysNothing()
    {
        ScreenFixture f;
        QVERIFY(f.load(QStringLiteral("FloatingMenu")));
        // Absence of the message would prove nothing while the shell is still starting, hence the
        // wait before the check.
        QTRY_VERIFY(f.shell().isInitialized());
        QVERIFY(!f.find(QStringLiteral("menu-hotkey-error")));
    }

    void selectionShowsOnOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        // Each run of white space becomes one space and the ends are trimmed: the three line
        // breaks and two blanks after "Ana," count as a single run, and the closing blanks with
        // \r\n disappear.
        QTest::newRow("blanks, runs and empty lines")
            << QStringLiteral("  Dear Ana,\n\n\n  thanks   for\tthe notes.  \r\n")
            << QStringLiteral("Dear Ana, thanks for the notes.");
        // A no-break space next to an em space is one run and gives one space; the line separator
        // U+2028 gives the other.
        QTest::newRow("unicode spaces") << QStringLiteral("a\u00A0\u2003b\u2028c") << QStringLiteral("a b c");
        QTest::newRow("already one line") << QStringLiteral("One line") << QStringLiteral("One line");
        // A selection with nothing but white space reads the same as no selection at all.
        QTest::newRow("only white space")
            << QStringLiteral(" \n\t ") << QString::fromLatin1(MenuViewModel::noSelectionText);
    }
    void selectionShowsOnOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        ScreenFixture f;
        QQuickItem *menu = f.load(QStringLiteral("FloatingMenu"));
        QVERIFY(menu);
        QQuickItem *label = f.require(QStringLiteral("menu-selection"));
        QVERIFY(label);
        // The placeholder is checked first, so the rows with visible text show that the capture is
        // what changed the line.
        QCOMPARE(label->property("text").toString(), QString::fromLatin1(MenuViewModel::noSelectionText));
        captureSelection(f, text);
        // There is no retry here: the label must already have followed the state when the helper
        // sees the context.
        QCOMPARE(label->property("text").toString(), line);
        // The property arrives as a QVariant, so the elide mode is compared by number.
        QCOMPARE(label->property("elide").toInt(), int(Qt::ElideRight));
    }

    // After a Replace the line shows what the document now holds, not the old selection.
    void selectionLineFollowsAReplace()
    {
        ScreenFixture f;
        // Every request gets the same answer, whatever it asks for. It is the text that the
        // replacement below puts in.
        f.backend.setHandler([](const RecordedRequest &) {
            return ScriptedReply::json(R"({"text":"The new words.","app_id":"proofread"})");
        });
        QVERIFY(f.load(QStringLiteral("FloatingMenu")));
        QQuickItem *label = f.require(QStringLiteral("menu-selection"));
        QVERIFY(label);
        captureSelection(f, QStringLiteral("the old words"));
        QCOMPARE(label->property("text").toString(), QStringLiteral("the old words"));
        // The order matters: the replacement needs the result of the transform, so each task is
        // run to its end before the next.
        runTask(f.transform().runTransform());
        runTask(f.transform().replaceSelection());
        // The phase is checked before the label, which tells a replacement that failed from a line
        // that was not refreshed.
        QVERIFY(f.transform().state().session.phase == SelectionPhase::replaced);
        QTRY_COMPARE(label->property("text").toString(), QStringLiteral("The new words."));
    }

    // The chips recommended for the selection open their tools.
    void recommendedChipOpensItsTool_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("appKind");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("tool");
        // All rows use the generic kind of window, so the text alone decides which chip is
        // recommended.
        QTest::newRow("email reply") << "Dear Ana, see you"
                                     << "generic"
                                     << "email_reply"
                                     << "email"
                                     << "email_reply";
        // The id of a chip need not be the id of its tool: "minutes" opens "meeting_notes".
        QTest::newRow("meeting minutes") << "Agenda: budget"
                                         << "generic"
                                         << "minutes"
                                         << "meetings"
                                         << "meeting_notes";
        QTest::newRow("fallback summary") << "Just words"
                                          << "generic"
                                          << "summarize"
                                          << "askAi"
                                          << "summarize";
    }
    void recommendedChipOpensItsTool()
    {
        QFETCH(QString, text);
        QFETCH(QString, appKind);
        QFETCH(QString, chip);
        QFETCH(QString, category);
        QFETCH(QString, tool);
        ScreenFixture f;
        QVERIFY(f.load(QStringLiteral("FloatingMenu")));
        captureSelection(f, text, appKind);
        // The chip may appear a little after the context does, so it is awaited before it is
        // fetched and clicked.
        QTRY_VERIFY(f.find(QStringLiteral("menu-recommend-") + chip));
        QQuickItem *button = f.require(QStringLiteral("menu-recommend-") + chip);
        QVERIFY(button);
        f.click(button);
        const auto &state = f.shell().state();
        QVERIFY(state.mode == FloatingUiMode::selectionWorkbench);
        QVERIFY(state.selectedCategory == MenuViewModel::categoryFromName(category));
        QCOMPARE(state.contextToolId, tool);
    }

    // Only enabled personal tools get a chip, in list order; a chip opens the tool.
    void personalChipsForEnabledTools()
    {
        ScreenFixture f;
        // Requests for anything but personal apps get an empty object, so the other traffic of the
        // shell does not disturb the test.
        f.backend.setHandler([](const quillory::testing::RecordedRequest &request) {
            if (!request.target.startsWith(QStringLiteral("/api/v1/personal-apps")))
                return ScriptedReply::json("{}");
            // The three cases of the flag: p1 is enabled, p2 is disabled, and p3 leaves the key
            // out, which counts as enabled.
            QJsonArray apps{QJsonObject{{"id", "p1"}, {"name", "Tone fixer"}, {"enabled", true}},
                            QJsonObject{{"id", "p2"}, {"name", "Retired"}, {"enabled", false}},
                            QJsonObject{{"id", "p3"}, {"name", "Haiku"}}};
            return ScriptedReply::json(QJsonDocument(QJsonObject{{"apps", apps}}).toJson(QJsonDocument::Compact));
        });
        QVERIFY(f.load(QStringLiteral("FloatingMenu")));
        QVERIFY(!f.find(QStringLiteral("menu-personal-chips")));
        f.shell().expand();
        // The state keeps all three tools, the disabled one included; it is the menu that leaves
        // p2 out.
        QTRY_COMPARE(f.shell().state().personalApps.size(), 3);
        QTRY_VERIFY(f.find(QStringLiteral("menu-personal-p3")));
        // Positions are settled when items are polished, so x and height are read only after that.
        QVERIFY(QQuickTest::qWaitForPolish(&f.window));
        QQuickItem *p1 = f.require(QStringLiteral("menu-personal-p1"));
        QQuickItem *p3 = f.require(QStringLiteral("menu-personal-p3"));
        QVERIFY(p1 && p3);
        QVERIFY(!f.find(QStringLiteral("menu-personal-p2")));
        QVERIFY(p1->x() < p3->x());
        QCOMPARE(f.require(QStringLiteral("menu-personal-chips"))->height(), 34.0);
        f.click(p3);
        QVERIFY(f.shell().state().mode == FloatingUiMode::personalApps);
        QCOMPARE(f.shell().state().contextToolId, QStringLiteral("p3"));
    }

    void headerAndAskRowNavigate_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<FloatingUiMode>("mode");
        QTest::newRow("my tools") << "menu-my-tools" << FloatingUiMode::personalApps;
        QTest::newRow("settings") << "menu-settings" << FloatingUiMode::settings;
        QTest::newRow("close") << "menu-close" << FloatingUiMode::collapsed;
        QTest::newRow("ask") << "menu-ask" << FloatingUiMode::commandPalette;
    }
    void headerAndAskRowNavigate()
    {
        QFETCH(QString, control);
        QFETCH(FloatingUiMode, mode);
        ScreenFixture f;
        QVERIFY(f.load(QStringLiteral("FloatingMenu")));
        // The shell is opened first, so that the "close" row has something to close.
        f.shell().expand();
        f.click(f.require(control));
        QVERIFY(f.shell().state().mode == mode);
        // None of these controls picks a tool; a null QString compares equal to an empty one.
        QCOMPARE(f.shell().state().contextToolId, QString());
    }

    // Eight tiles in category order, two per row, 8 pixels apart, each with one-line texts.
    // In a menu of its usual size, no tile's subtitle is cut off, and a chip row with more
    // chips than fit says so at its right edge until it is scrolled to the end.
    void menuTextsAreReadWhole()
    {
        ScreenFixture f(QSize(320, 490));
        QVERIFY(f.load(QStringLiteral("FloatingMenu")));
        captureSelection(f, QStringLiteral("A long report about the budget"), QStringLiteral("document"));
        // The chips are awaited before the layout is measured, so the tiles are checked with the
        // chip row present.
        QTRY_VERIFY(f.find(QStringLiteral("menu-recommend-summarize")));
        QVERIFY(QQuickTest::qWaitForPolish(&f.window));
        for (const AssistantCategoryInfo &info : assistantCategories()) {
            QQuickItem *tile = f.require(QStringLiteral("menu-tile-") + MenuViewModel::categoryName(info.category));
            for (const char *part : {"tile-label", "tile-subtitle"}) {
                // The part names repeat in every tile, so the search starts from the tile and not
                // from the window.
                auto *text = tile->findChild<QQuickItem *>(QString::fromLatin1(part));
                QVERIFY(text);
                QVERIFY2(!text->property("truncated").toBool(), qPrintable(info.label + u' ' + QLatin1String(part)));
            }
            auto *subtitle = tile->findChild<QQuickItem *>(QStringLiteral("tile-subtitle"));
            // Text can be complete and still stick out of its tile, which "truncated" does not
            // report. The subtitle's rectangle is therefore mapped into the tile's coordinates and
            // must lie within it.
            QVERIFY(
                QRectF(QPointF(0, 0), tile->size()).contains(subtitle->mapRectToItem(tile, subtitle->boundingRect())));
        }

        // A narrower menu than the three chips need.
        f.root->setWidth(250);
        auto *chips = f.require(QStringLiteral("menu-recommend-chips"));
        // Confirms that the chips really overflow the row before the marker for more chips is
        // expected.
        QTRY_VERIFY(chips->property("contentWidth").toReal() > chips->width());
        QTRY_VERIFY(f.find(QStringLiteral("menu-recommend-chips-more")));
        // The furthest scroll position is the content width less the visible width: content 300
        // wide in a row of 240 ends at 60.
        chips->setProperty("contentX", chips->property("contentWidth").toReal() - chips->width());
        QTRY_VERIFY(!f.find(QStringLiteral("menu-recommend-chips-more")));
    }

    void tilesInTwoColumns()
    {
        ScreenFixture f;
        QVERIFY(f.load(QStringLiteral("FloatingMenu")));
        QVERIFY(QQuickTest::qWaitForPolish(&f.window));
        // Tiles are gathered in category order, so index i belongs in row i / 2 and column i % 2.
        QList<QQuickItem *> tiles;
        for (const AssistantCategoryInfo &info : assistantCategories()) {
            QQuickItem *tile = f.require(QStringLiteral("menu-tile-") + MenuViewModel::categoryName(info.category));
            QVERIFY(tile);
            QCOMPARE(tile->property("label").toString(), info.label);
            QCOMPARE(tile->property("subtitle").toString(), info.subtitle);
            tiles << tile;
        }
        // Takes one row at a time, with i on the left and i + 1 on the right. This needs an even
        // number of categories.
        for (int i = 0; i < tiles.size(); i += 2) {
            QCOMPARE(tiles[i]->y(), tiles[i + 1]->y());
            // The gap runs from the left tile's right edge to the right tile's left edge: with x 0
            // and width 148, the neighbour must start at 156.
            QCOMPARE(tiles[i + 1]->x() - (tiles[i]->x() + tiles[i]->width()), 8.0);
            QCOMPARE(tiles[i]->width(), tiles[i + 1]->width());
            // The tile above is two places back in the list, so tile 2 is measured against tile 0;
            // the first row has none above it.
            if (i > 0)
                QCOMPARE(tiles[i]->y() - (tiles[i - 2]->y() + tiles[i - 2]->height()), 8.0);
        }
    }
};

// Runs the private slots in turn, once per row where a slot of the same name ending in _data
// supplies rows. The moc output is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(MenuTests)
#include "menu_tests.moc"
