// diffWords against tokenising the same two texts.
#include "bench_report.h"

#include "features/writing/word_diff.h"

#include <QRandomGenerator>
#include <QStringList>

using namespace quillory;
using namespace quillory::bench;

namespace {

// Draws words with repetition and joins them with single spaces, so splitting at spaces gives back
// exactly the requested number. Each word advances the shared generator, so the text depends on
// all the draws made before it.
QString text(int words, QRandomGenerator &random)
{
    static const QStringList vocabulary =
        QString::fromLatin1("the a of to and in that is for it with as was on be at by this had not are but from or "
                            "have an they which one you were her all she there would their we him been has when who "
                            "will more no if out so said what up its about into than them can only other new some "
                            "could time these two may then do first any my now such like our over man me even most "
                            "made after also did many before must through back years where much your way well down "
                            "report, budget. Monday; results! team's (draft) figures: review-ready 2026 Q3 12.5%")
            .split(u' ');
    QStringList list;
    for (int i = 0; i < words; ++i)
        list << vocabulary[random.bounded(int(vocabulary.size()))];
    return list.join(u' ');
}

// A revision of the source: about one word in five replaced, dropped or added.
QString revise(const QString &source, int words, QRandomGenerator &random)
{
    QStringList in = source.split(u' '), out;
    const QString extra = text(words, random);
    const QStringList fresh = extra.split(u' ');
    for (qsizetype i = 0; i < in.size() && out.size() < words; ++i) {
        // One roll decides each word: 0 drops it, 1 replaces it, 2 keeps it and adds a fresh word
        // after it, and 3 to 9 copy it. At i = 5 a roll of 2 appends in[5] and then fresh[6].
        const int roll = int(random.bounded(10));
        if (roll == 0)
            continue;
        out << (roll == 1 ? fresh[i % fresh.size()] : in[i]);
        if (roll == 2 && out.size() < words)
            out << fresh[(i + 1) % fresh.size()];
    }
    // Drops can leave the result short, so fresh words fill it up to exactly the requested count.
    for (qsizetype i = 0; out.size() < words; ++i)
        out << fresh[i % fresh.size()];
    return out.join(u' ');
}

// Writes to a volatile must be kept by the compiler, so the sizes stored here stop it from
// discarding the measured work.
volatile qsizetype sink;

CaseResult measure(const char *name, const QString &source, const QString &revised, int runs)
{
    CaseResult result{name, "tokenising both texts", {}, {}};
    for (int run = 0; run < runs; ++run) {
        result.baseline.push_back(meanSeconds([&] { sink = diffTokens(source).size() + diffTokens(revised).size(); }));
        result.operation.push_back(meanSeconds([&] {
            const WordDiff diff = diffWords(source, revised);
            sink = diff.source.size() + diff.revised.size();
        }));
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = runsFromArgs(argc, argv, 7);
    // The fixed seed gives the same texts each time the program runs. The calls below share the
    // generator, so adding or reordering one changes every text after it.
    QRandomGenerator random(42);

    const QString source500 = text(500, random);
    const QString revised500 = revise(source500, 500, random);
    const QString source250 = text(250, random);
    const QString revised1000 = revise(source250 + u' ' + text(750, random), 1000, random);
    // 500 x 500 and 250 x 1000 both make 250 000 word pairs; this one extra word makes 250 500,
    // for the case labelled guarded.
    const QString source501 = source500 + QStringLiteral(" extra");

    printHeader();
    measure("diffWords 500 x 500 words", source500, revised500, runs).print();
    measure("diffWords 250 x 1000 (at the guard)", source250, revised1000, runs).print();
    measure("diffWords 501 x 500 (guarded)", source501, revised500, runs).print();
    measure("diffWords identical 500 words", source500, source500, runs).print();
    return 0;
}
