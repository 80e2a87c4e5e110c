/*
 * Checks the catalogue of writing tools and the label and icon lookups that go with it. Qt Test
 * runs the private slots by itself; a slot with a partner ending in _data runs once for each row
 * that partner adds, reading the row's columns with QFETCH. The slots share no state, so their
 * order does not matter. Tools are reached through writingTools() and writingToolById(), and their
 * ids are then the keys for the labels and icons. Unknown ids are tested as well, because the
 * lookups answer them with fallbacks instead of failing.
 */
#include "features/writing/action_labels.h"
#include "features/writing/writing_tools.h"

#include <QtTest>

using namespace quillory;

class WritingTests : public QObject {
    Q_OBJECT

private slots:
    // Pins the order of the catalogue, then checks the entries one by one. Adding, removing or
    // moving a tool means changing the list here too.
    void catalogOrderAndLookup()
    {
        QStringList ids;
        for (const auto &tool : writingTools())
            ids << tool.id;
        // The inner parentheses keep the commas of the braced list from being read as further
        // macro arguments.
        QCOMPARE(ids,
                 (QStringList{"proofread", "secure_text", "polish", "rewrite", "shorten", "expand", "change_tone",
                              "translate", "humanise", "simplify", "structure"}));
        for (const auto &tool : writingTools()) {
            // Compares addresses, not contents: both functions must hand out references to the
            // same stored object. A lookup that returned a copy would fail here, and so would two
            // tools sharing an id, since one id can lead to one address only.
            QCOMPARE(&writingToolById(tool.id), &tool);
            QVERIFY(!tool.label.isEmpty() && tool.description.endsWith(u'.'));
            for (const auto &option : tool.options)
                QVERIFY2(option.choices.contains(option.defaultValue), qPrintable(option.key));
        }
    }

    // These ids are absent from the catalogue order pinned above. "Polish" differs from the real
    // id "polish" by its capital alone, so the row fixes the lookup as case-sensitive.
    void unknownIdsFallBackToProofread_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString();
        QTest::newRow("router-only tool") << QStringLiteral("summarize");
        QTest::newRow("case differs") << QStringLiteral("Polish");
    }
    void unknownIdsFallBackToProofread()
    {
        QFETCH(QString, id);
        // The lookup returns a reference even for an unknown id, so callers get a usable tool and
        // have no null to test for.
        const WritingTool &tool = writingToolById(id);
        QCOMPARE(tool.id, QStringLiteral("proofread"));
        QCOMPARE(tool.description, QStringLiteral("Correct grammar, spelling, and punctuation."));
        QVERIFY(tool.options.isEmpty());
    }

    // The two lists run in parallel: for translate, "source_language" goes with "Auto" and
    // "target_language" with "English".
    void defaultOptions_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("translate") << QStringLiteral("translate") << QStringList{"source_language", "target_language"}
                                   << QStringList{"Auto", "English"};
        QTest::newRow("change_tone") << QStringLiteral("change_tone") << QStringList{"tone"}
                                     << QStringList{"professional"};
        QTest::newRow("structure") << QStringLiteral("structure") << QStringList{"structure"}
                                   << QStringList{"paragraphs"};
        // A tool without options must give an empty map, not one with blank entries.
        QTest::newRow("no options") << QStringLiteral("polish") << QStringList{} << QStringList{};
    }
    void defaultOptions()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, values);
        const WritingTool &tool = writingToolById(id);
        const auto defaults = defaultOptionsFor(tool);
        QCOMPARE(defaults.keys(), keys);
        QCOMPARE(defaults.values(), values);
        // The map's order is the tool's option order.
        QStringList optionKeys;
        // Collects the keys in catalogue order, to compare them with the same list the map's keys
        // were compared with.
        for (const auto &option : tool.options)
            optionKeys << option.key;
        QCOMPARE(optionKeys, keys);
    }

    // The first choice of the source language is "Auto", which makes no sense as a target. The
    // target list must therefore be the source list without its first entry: 15 choices for
    // "From", 14 for "To", in the same order.
    void optionChoices()
    {
        const auto &translate = writingToolById(QStringLiteral("translate"));
        // A failed QCOMPARE leaves the slot at once, so the indexing below is not reached with too
        // few options.
        QCOMPARE(translate.options.size(), 2);
        QCOMPARE(translate.options[0].label, QStringLiteral("From"));
        QCOMPARE(translate.options[0].choices.size(), 15);
        QCOMPARE(translate.options[0].choices.first(), QStringLiteral("Auto"));
        QCOMPARE(translate.options[1].label, QStringLiteral("To"));
        QCOMPARE(translate.options[1].choices, translate.options[0].choices.mid(1));
        QCOMPARE(writingToolById(QStringLiteral("change_tone")).options[0].choices,
                 (QStringList{"formal", "diplomatic", "friendly", "professional", "academic", "assertive"}));
    }

    // The expected texts are written out because they don't follow from the id: "secure_text"
    // reads "Encrypt" while idle and "Working locally" while busy.
    void labels_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("busy");
        QTest::addColumn<QString>("icon");
        QTest::newRow("proofread") << "proofread"
                                   << "Proofread"
                                   << "Proofreading"
                                   << "spellcheck";
        QTest::newRow("change_tone") << "change_tone"
                                     << "Change tone"
                                     << "Adjusting tone"
                                     << "tune";
        QTest::newRow("secure_text") << "secure_text"
                                     << "Encrypt"
                                     << "Working locally"
                                     << "lock";
        QTest::newRow("humanise") << "humanise"
                                  << "Humanise"
                                  << "Humanising"
                                  << "sentiment_satisfied";
        QTest::newRow("structure") << "structure"
                                   << "Structure"
                                   << "Structuring"
                                   << "account_tree";
        // The label functions have a fallback of their own. For "summarize", writingToolById gives
        // the proofread tool, but the labels and the icon are the general ones, not those of
        // Proofread.
        QTest::newRow("unknown") << "summarize"
                                 << "Improve text"
                                 << "Working on it"
                                 << "edit";
        QTest::newRow("empty") << ""
                               << "Improve text"
                               << "Working on it"
                               << "edit";
    }
    void labels()
    {
        QFETCH(QString, id);
        QFETCH(QString, run);
        QFETCH(QString, busy);
        QFETCH(QString, icon);
        QCOMPARE(ActionLabels::writing(id), run);
        QCOMPARE(ActionLabels::writingBusy(id), busy);
        QCOMPARE(writingToolIcon(id), icon);
    }

    // Guards against a tool being added to the catalogue without its labels or icon.
    void everyToolHasItsOwnLabelsAndIcon()
    {
        QSet<QString> icons;
        for (const auto &tool : writingTools()) {
            // The two fallback texts are repeated from labels_data. If their wording changes,
            // change it here as well, or these checks pass for a tool that has no label.
            QVERIFY2(ActionLabels::writing(tool.id) != u"Improve text", qPrintable(tool.id));
            QVERIFY2(ActionLabels::writingBusy(tool.id) != u"Working on it", qPrintable(tool.id));
            icons.insert(writingToolIcon(tool.id));
        }
        // A set drops duplicates, so equal sizes prove that no two tools share an icon.
        QCOMPARE(icons.size(), writingTools().size());
        // The catalogue's own label capitalises both words, while the action label for the same id
        // is "Change tone". The two are separate texts.
        QCOMPARE(writingToolById(QStringLiteral("change_tone")).label, QStringLiteral("Change Tone"));
    }

    // Blank labels are replaced, but the outer spaces of a real label stay: the blank test must
    // not trim what is returned.
    void personalLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own label kept as given") << " Tidy notes "
                                                 << " Tidy notes ";
        QTest::newRow("spaces") << "   "
                                << "Run tool";
        QTest::newRow("tabs and newlines") << "\t\n"
                                           << "Run tool";
        QTest::newRow("empty") << ""
                               << "Run tool";
    }
    void personalLabel()
    {
        QFETCH(QString, label);
        QFETCH(QString, expected);
        QCOMPARE(ActionLabels::personal(label), expected);
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included below because
// a Q_OBJECT class defined in a source file needs its generated code in the same unit.
QTEST_GUILESS_MAIN(WritingTests)
#include "writing_tests.moc"
