/*
 * Checks word-level diffing of two texts through diffWords, plus the printable names of the diff
 * kinds. Small cases compare each side's pieces, flattened to a string, with an expected string. A
 * second table probes the size at which comparison is skipped. A third test runs random texts and
 * checks general properties, with a separately written subsequence length as the reference. Qt
 * Test runs the private slots, calling a slot's _data partner first and then the slot once for
 * every row.
 */
#include "features/writing/word_diff.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <vector>

using namespace quillory;

namespace {

// Pieces written as "=same words|-removed|+added".
QString render(const QList<DiffPiece> &pieces)
{
    QStringList parts;
    for (const auto &piece : pieces) {
        // Whatever is neither equal nor insert is marked as removed. An empty piece list joins to
        // an empty string, which is how the tables express a side without pieces.
        const QChar mark = piece.kind == DiffKind::equal ? u'=' : piece.kind == DiffKind::insert ? u'+' : u'-';
        parts << mark + piece.text;
    }
    return parts.join(u'|');
}

// Gives distinct numbered words, so 3 and "w" give "w0 w1 w2", and a count of 0 gives an empty
// string. Two calls with the same stem share their whole shorter list as a prefix, which sizeGuard
// relies on.
QString words(int count, const QString &stem)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << stem + QString::number(i);
    return list.join(u' ');
}

// Length of the longest common subsequence, computed independently with two rows.
int lcsLength(const QList<QString> &a, const QList<QString> &b)
{
    // Column 0 stands for an empty prefix of b and is never written, so it stays 0 in both rows.
    std::vector<int> previous(size_t(b.size()) + 1, 0), current(size_t(b.size()) + 1, 0);
    for (const auto &x : a) {
        for (qsizetype j = 1; j <= b.size(); ++j)
            current[size_t(j)] =
                x == b[j - 1] ? previous[size_t(j - 1)] + 1 : std::max(previous[size_t(j)], current[size_t(j - 1)]);
        // The finished row becomes previous. The stale row left in current is harmless, since each
        // cell is overwritten before it is read. For "b a" against "a b" the rows are 0 0 1 and
        // then 0 1 1, giving 1.
        std::swap(previous, current);
    }
    // Read from previous because of the swap. If either list is empty this is still 0.
    return previous.back();
}

} // namespace

class WordDiffTests : public QObject {
    Q_OBJECT

private slots:
    void kindNames()
    {
        QCOMPARE(diffKindName(DiffKind::equal), QStringLiteral("DiffKind.equal"));
        QCOMPARE(diffKindName(DiffKind::insert), QStringLiteral("DiffKind.insert"));
        // The enumerator needs its underscore because delete is a keyword, but the name must come
        // out without it.
        QCOMPARE(diffKindName(DiffKind::delete_), QStringLiteral("DiffKind.delete"));
    }

    void pieces_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("revised");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::newRow("identical, white space collapsed") << "one  two\nthree"
                                                          << "one two three"
                                                          << "=one two three"
                                                          << "=one two three";
        QTest::newRow("empty source") << ""
                                      << "a b c"
                                      << ""
                                      << "+a b c";
        // A source of white space alone holds no words, so it yields no pieces rather than a
        // removed blank.
        QTest::newRow("empty revised") << " \n "
                                       << ""
                                       << ""
                                       << "";
        QTest::newRow("both empty") << ""
                                    << ""
                                    << ""
                                    << "";
        QTest::newRow("replaced middle") << "one two three"
                                         << "one four three"
                                         << "=one|-two|=three"
                                         << "=one|+four|=three";
        // Keeping "a" or keeping "b" both give a common length of 1. This row pins the choice to
        // "a", the later word of the source.
        QTest::newRow("tie keeps the later match") << "b a"
                                                   << "a b"
                                                   << "-b|=a"
                                                   << "=a|+b";
        QTest::newRow("insert at end") << "the cat sat"
                                       << "the dog sat down"
                                       << "=the|-cat|=sat"
                                       << "=the|+dog|=sat|+down";
        QTest::newRow("punctuation is part of the word") << "Hello, world"
                                                         << "Hello world"
                                                         << "-Hello,|=world"
                                                         << "+Hello|=world";
        QTest::newRow("case matters") << "Word"
                                      << "word"
                                      << "-Word"
                                      << "+word";
        // Adjacent words of one kind form a single piece joined by a space, so "b" and "c" appear
        // as "-b c".
        QTest::newRow("runs merge") << "a b c d"
                                    << "a x y d"
                                    << "=a|-b c|=d"
                                    << "=a|+x y|=d";
        // No-break, em and ideographic spaces all separate words, and the output has plain spaces
        // instead.
        QTest::newRow("unicode spaces split") << QStringLiteral("a\u00A0b\u2003c\u3000d") << "a b c d"
                                              << "=a b c d"
                                              << "=a b c d";
        QTest::newRow("everything deleted") << "x y"
                                            << "z"
                                            << "-x y"
                                            << "+z";
    }
    void pieces()
    {
        QFETCH(QString, source);
        QFETCH(QString, revised);
        QFETCH(QString, left);
        QFETCH(QString, right);
        const WordDiff diff = diffWords(source, revised);
        QCOMPARE(render(diff.source), left);
        QCOMPARE(render(diff.revised), right);
    }

    void sizeGuard_data()
    {
        QTest::addColumn<int>("sourceWords");
        QTest::addColumn<int>("revisedWords");
        QTest::addColumn<bool>("guarded");
        // The rows bracket a limit on the product of the two word counts: 500 x 500 is exactly
        // 250000 and is compared, while 501 x 500 is 250500 and is not.
        QTest::newRow("500 x 500 compared") << 500 << 500 << false;
        QTest::newRow("501 x 500 guarded") << 501 << 500 << true;
        QTest::newRow("1 x 250000 compared") << 1 << 250000 << false;
        QTest::newRow("1 x 250001 guarded") << 1 << 250001 << true;
        // The product is 0, so a long side alone doesn't trigger the guard.
        QTest::newRow("0 x 300000 compared") << 0 << 300000 << false;
    }
    void sizeGuard()
    {
        QFETCH(int, sourceWords);
        QFETCH(int, revisedWords);
        QFETCH(bool, guarded);
        // Keep the source's own spacing so the guard's untouched text shows.
        const QString source =
            QStringLiteral("  ") + words(sourceWords, QStringLiteral("w")).replace(u' ', QStringLiteral(" \n"));
        const QString revised = words(revisedWords, QStringLiteral("w"));
        const WordDiff diff = diffWords(source, revised);
        if (guarded) {
            // A guarded result is one equal piece per side holding the raw text, even though the
            // texts differ here. Equal pieces on the two sides therefore match only when the
            // comparison really ran.
            QCOMPARE(diff.source, (QList<DiffPiece>{{DiffKind::equal, source}}));
            QCOMPARE(diff.revised, (QList<DiffPiece>{{DiffKind::equal, revised}}));
            return;
        }
        // Compared: the common prefix is equal and the rest of the longer side differs.
        const int common = std::min(sourceWords, revisedWords);
        // A source without words has no pieces, so first() must not be called on it.
        if (sourceWords == 0)
            QVERIFY(diff.source.isEmpty());
        else
            QCOMPARE(diff.source.first().kind, DiffKind::equal);
        QCOMPARE(diff.revised.last().kind, revisedWords > common ? DiffKind::insert : DiffKind::equal);
        // Words in a piece are separated by single spaces, so spaces plus one is the word count.
        // For 1 x 250000 the last piece is an insert of 249999 words.
        QCOMPARE(diff.revised.last().text.count(u' ') + 1, revisedWords > common ? revisedWords - common : common);
    }

    // Random texts from a small vocabulary: each side spells its own words in order, kinds
    // stay on their side, neighbours never share a kind, and the equal words are a longest
    // common subsequence.
    void invariantsOnRandomTexts()
    {
        // The fixed seed repeats the same texts on every run, so a failure can be reproduced.
        QRandomGenerator random(20261215);
        // Few words over many positions force repeats and ties, while "the" and "The" must stay
        // distinct.
        const QStringList vocabulary{"a", "b", "c", "d", "e", "the", "The", "cat,"};
        for (int round = 0; round < 300; ++round) {
            // Each list gets 0 to 24 words, so empty sides are possible too.
            QStringList s, r;
            for (int i = int(random.bounded(25)); i > 0; --i)
                s << vocabulary[random.bounded(int(vocabulary.size()))];
            for (int i = int(random.bounded(25)); i > 0; --i)
                r << vocabulary[random.bounded(int(vocabulary.size()))];
            const WordDiff diff = diffWords(s.join(u' '), r.join(QStringLiteral("\t ")));

            // The Qt macros return only from this lambda, not from the test, so the caller has to
            // look for a failure afterwards.
            auto check = [&](const QList<DiffPiece> &side, const QStringList &tokens, DiffKind other,
                             QStringList &equalWords) {
                QStringList spelled;
                for (qsizetype i = 0; i < side.size(); ++i) {
                    QVERIFY(side[i].kind == DiffKind::equal || side[i].kind == other);
                    if (i > 0)
                        QVERIFY(side[i].kind != side[i - 1].kind);
                    spelled << side[i].text;
                    if (side[i].kind == DiffKind::equal)
                        equalWords << side[i].text.split(u' ');
                }
                // Joining both lists with one space shows that no word was lost, added or
                // reordered, wherever the pieces were cut.
                QCOMPARE(spelled.join(u' '), tokens.join(u' '));
            };
            QStringList leftEqual, rightEqual;
            check(diff.source, s, DiffKind::delete_, leftEqual);
            check(diff.revised, r, DiffKind::insert, rightEqual);
            // Without this stop, later checks would go on with equal words collected only in part.
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(leftEqual, rightEqual);
            // Matching equal words prove a common subsequence, and the length shows that none
            // longer exists. Which of several longest ones was chosen is left open here.
            QCOMPARE(int(leftEqual.size()), lcsLength(s, r));
        }
    }
};

// Supplies a main without a GUI application. The moc include below is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_GUILESS_MAIN(WordDiffTests)
#include "word_diff_tests.moc"
