// Offline spelling (Proofread without a language model), against the system's Hunspell
// dictionaries en_US and en_GB (hunspell-en-us, hunspell-en-gb), copied into a folder of the
// test's own so that other installed dictionaries do not change the outcome.
#include "offline_spelling.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using quillory::backend::OfflineSpelling;
using quillory::backend::SpellingResult;

// Checks which words the offline checker changes, which it leaves alone and which dictionary it
// picks. One checker is built in initTestCase over a private folder of copied dictionaries and
// shared by the tests that correct text, so that step has to come first. Functions ending in _data
// fill a table; Qt Test then runs the function of the same name once per row, which reads the
// columns back with QFETCH. The cost test calls a static function instead, and the last test
// builds a checker of its own over an empty folder.
class BackendOfflineSpellingTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void correctsMisspellingsKeepingTheRest_data();
    void correctsMisspellingsKeepingTheRest();
    void leavesCorrectTextNamesAndAddressesAlone_data();
    void leavesCorrectTextNamesAndAddressesAlone();
    void choosesTheDictionaryOfTheTextsLanguage_data();
    void choosesTheDictionaryOfTheTextsLanguage();
    void typingSlipsCostLessThanOtherEdits_data();
    void typingSlipsCostLessThanOtherEdits();
    void withoutDictionariesNothingIsAvailable();

private:
    // Declared before m_spelling and therefore destroyed after it, so the copied files outlive the
    // checker built on them.
    QTemporaryDir m_dictionaries;
    std::unique_ptr<OfflineSpelling> m_spelling;
};

void BackendOfflineSpellingTests::initTestCase()
{
    for (const char *name : {"en_US", "en_GB"}) {
        for (const char *extension : {".aff", ".dic"}) {
            const QString file = QString::fromLatin1(name) + QString::fromLatin1(extension);
            const QString installed = QStringLiteral("/usr/share/hunspell/") + file;
            // A missing file is noticed before the copy, so a machine without the packages skips
            // the run: QSKIP in initTestCase keeps the test functions from running. A copy that
            // fails for another reason counts as a failure.
            if (!QFile::exists(installed))
                QSKIP("hunspell-en-us and hunspell-en-gb are not installed (scripts/install-deps.sh)");
            QVERIFY(QFile::copy(installed, m_dictionaries.filePath(file)));
        }
    }
    // Built only after the four files are in the folder. The texts of
    // correctsMisspellingsKeepingTheRest do not point to British or American spelling, yet that
    // test expects en_US, the name given here.
    m_spelling = std::make_unique<OfflineSpelling>(QStringList{m_dictionaries.path()}, QStringLiteral("en_US"));
    // The names come back without extension and in alphabetical order, not in the order of
    // copying, which was en_US first.
    QCOMPARE(m_spelling->dictionaries(), (QStringList{"en_GB", "en_US"}));
}

void BackendOfflineSpellingTests::correctsMisspellingsKeepingTheRest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("corrected");
    // The misspelt words as they stand in the input, in the order in which they occur.
    QTest::addColumn<QStringList>("replaced");
    QTest::newRow("teh") << "Send teh file."
                         << "Send the file." << QStringList{"teh"};
    QTest::newRow("recieve") << "We recieve it today."
                             << "We receive it today." << QStringList{"recieve"};
    // One word turns into two, yet this is a single fix whose original is the whole word.
    QTest::newRow("alot") << "That helps alot!"
                          << "That helps a lot!" << QStringList{"alot"};
    QTest::newRow("several in one sentence")
        << "I definately want a seperate room untill Friday."
        << "I definitely want a separate room until Friday." << QStringList{"definately", "seperate", "untill"};
    QTest::newRow("missing apostrophe") << "We dont know yet."
                                        << "We don't know yet." << QStringList{"dont"};
    // The curly apostrophe already in the text stays and its word is not reported, while the one
    // added to "wasnt" is straight.
    QTest::newRow("curly apostrophe kept") << "It wasnt ready; don’t recieve it."
                                           << "It wasn't ready; don’t receive it." << QStringList{"wasnt", "recieve"};
    // Blanks, tabs, line breaks and punctuation come through untouched.
    QTest::newRow("spacing and punctuation")
        << "  Teh  plan:\tteh budget,\n\n(and) recieve...  "
        << "  The  plan:\tthe budget,\n\n(and) receive...  " << QStringList{"Teh", "teh", "recieve"};
    // A sentence may start with a slip; the capital stays.
    QTest::newRow("slip at a sentence start") << "Done. Teh rest follows. Alot remains."
                                              << "Done. The rest follows. A lot remains." << QStringList{"Teh", "Alot"};
    QTest::newRow("first word of a line") << "Notes:\nRecieve the keys"
                                          << "Notes:\nReceive the keys" << QStringList{"Recieve"};
}

void BackendOfflineSpellingTests::correctsMisspellingsKeepingTheRest()
{
    QFETCH(QString, text);
    QFETCH(QString, corrected);
    QFETCH(QStringList, replaced);
    const SpellingResult result = m_spelling->correct(text);
    QCOMPARE(result.text, corrected);
    QCOMPARE(result.dictionary, QStringLiteral("en_US"));
    QStringList originals;
    // Positions count in the input, not in the corrected text. In the curly apostrophe row
    // "recieve" starts at 22 in the input but at 23 in the result, because "wasn't" has gained a
    // character; mid(22, 7) finds the word only with the input position.
    for (const auto &fix : result.fixes) {
        originals << fix.original;
        QCOMPARE(text.mid(fix.position, fix.original.size()), fix.original);
    }
    QCOMPARE(originals, replaced);
}

void BackendOfflineSpellingTests::leavesCorrectTextNamesAndAddressesAlone_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("correct text") << "The quarterly report is attached. Please review it before Monday's meeting.";
    QTest::newRow("names") << "Zorbik met Anja Kowalczyk and Tiemo in Szczebrzeszyn.";
    // A capital at a sentence start does not settle the matter: "Zorbik" stays here, while "Teh"
    // and "Alot" in the same place are corrected in the other table.
    QTest::newRow("name starting a sentence") << "Quillory ships today. Zorbik agrees.";
    QTest::newRow("web addresses") << "See https://exmaple.com/teh-recieve and www.recieve-alot.org now.";
    QTest::newRow("e-mail address") << "Write to teh.recieve@exmaple.com or <alot@example.org>.";
    QTest::newRow("paths and code") << "Open /usr/share/teh or C:\\recieve\\alot, set teh_value=2 and call alot().";
    QTest::newRow("capitals and mixed case") << "The API of TEH and RECIEVE on the iPhone with McAlot.";
    // "im" stays as it is, although "teh", one letter longer, is corrected elsewhere.
    QTest::newRow("numbers and short words") << "Meet at 3pm on the 2nd, im not sure.";
    // Here the dot has letters on both sides and the word stays; "recieve..." in the spacing row,
    // with dots only behind it, is corrected.
    QTest::newRow("file names and abbreviations") << "Attach teh.docx, e.g. the recieve.pdf copy.";
    QTest::newRow("empty") << "";
}

void BackendOfflineSpellingTests::leavesCorrectTextNamesAndAddressesAlone()
{
    QFETCH(QString, text);
    const SpellingResult result = m_spelling->correct(text);
    QCOMPARE(result.text, text);
    // Equal text is not enough: a fix that replaced a word with itself would show up only in this
    // list.
    QVERIFY(result.fixes.isEmpty());
}

void BackendOfflineSpellingTests::choosesTheDictionaryOfTheTextsLanguage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("dictionary");
    QTest::addColumn<QString>("corrected");
    // The British and the American row carry the same slip, so the corrected "recieve" shows that
    // the chosen dictionary was applied, while the regional spellings around it have to survive.
    QTest::newRow("British") << "The colour of the theatre is grey; we organised it and will recieve it."
                             << "en_GB"
                             << "The colour of the theatre is grey; we organised it and will receive it.";
    QTest::newRow("American") << "The color of the theater is gray; we organized it and will recieve it."
                              << "en_US"
                              << "The color of the theater is gray; we organized it and will receive it.";
    // No dictionary for German here: nothing is touched rather than "corrected" into English.
    QTest::newRow("no dictionary for the language")
        << "Der Bericht ist fertig und wir schicken ihn morgen an alle Kollegen."
        << ""
        << "Der Bericht ist fertig und wir schicken ihn morgen an alle Kollegen.";
}

void BackendOfflineSpellingTests::choosesTheDictionaryOfTheTextsLanguage()
{
    QFETCH(QString, text);
    QFETCH(QString, dictionary);
    QFETCH(QString, corrected);
    const SpellingResult result = m_spelling->correct(text);
    // An empty name means that no dictionary was chosen, as the German row expects.
    QCOMPARE(result.dictionary, dictionary);
    QCOMPARE(result.text, corrected);
}

void BackendOfflineSpellingTests::typingSlipsCostLessThanOtherEdits_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<double>("cost");
    // Two swapped neighbours count as one slip, at half the price of the missing letter below.
    QTest::newRow("swapped letters") << "teh"
                                     << "the" << 0.5;
    QTest::newRow("missing blank") << "alot"
                                   << "a lot" << 0.5;
    QTest::newRow("missing apostrophe") << "dont"
                                        << "don't" << 0.5;
    QTest::newRow("missing letter") << "wich"
                                    << "which" << 1.0;
    // One "m" too many and one "r" too few: two edits at 1.0 each.
    QTest::newRow("two edits") << "tommorow"
                               << "tomorrow" << 2.0;
    // QCOMPARE gives doubles a tolerance relative to their size, so an expected 0.0 is met only by
    // an exact zero.
    QTest::newRow("case only") << "paris"
                               << "Paris" << 0.0;
}

void BackendOfflineSpellingTests::typingSlipsCostLessThanOtherEdits()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(double, cost);
    QCOMPARE(OfflineSpelling::editCost(from, to), cost);
}

void BackendOfflineSpellingTests::withoutDictionariesNothingIsAvailable()
{
    QTemporaryDir empty;
    OfflineSpelling none(QStringList{empty.path()});
    QVERIFY(!none.available());
    // Correcting without a dictionary is a legal call that hands the input back. The word is one
    // the other tests see corrected, so its survival here comes from the empty folder.
    const SpellingResult result = none.correct(QStringLiteral("teh"));
    QCOMPARE(result.text, QStringLiteral("teh"));
    QVERIFY(result.dictionary.isEmpty());
}

QTEST_GUILESS_MAIN(BackendOfflineSpellingTests)
#include "backend_offline_spelling_tests.moc"
