#include "offline_spelling.h"

#include "logging.h"

#include <hunspell/hunspell.hxx>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <optional>
#include <vector>

namespace quillory::backend {

namespace {

constexpr qsizetype kShortestWord = 3;
// Longer runs of letters are not words a dictionary knows (an identifier, a key), and asking
// Hunspell for suggestions on them takes long.
constexpr qsizetype kLongestWord = 40;
// Enough words to tell the languages apart without checking a whole book.
constexpr qsizetype kLanguageSample = 200;

bool isApostrophe(QChar c)
{
    return c == u'\'' || c == QChar(0x2019);
}

bool isWordLetter(QChar c)
{
    return c.isLetter() || c.isMark();
}

// A piece of text that is not prose: an address, a path, a number, an identifier.
bool isCodeLike(QStringView chunk)
{
    if (chunk.contains(u"://") || chunk.contains(u'@') || chunk.startsWith(u"www.", Qt::CaseInsensitive))
        return true;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const QChar c = chunk.at(i);
        if (c.isDigit() || c == u'/' || c == u'\\' || c == u'_' || c == u'=' || c == u'<' || c == u'>' || c == u'{'
            || c == u'}' || c == u'#' || c == u'~' || c == u'|')
            return true;
        // A call ("run()", "f(x)").
        if (c == u'(' && i > 0 && chunk.at(i - 1).isLetterOrNumber())
            return true;
        // A dot between letters: a domain ("example.com"), a file name, an abbreviation.
        if (c == u'.' && i > 0 && i + 1 < chunk.size() && chunk.at(i - 1).isLetterOrNumber()
            && chunk.at(i + 1).isLetterOrNumber())
            return true;
    }
    return false;
}

bool endsSentence(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?' || c == u'\n' || c == QChar(0x2026);
}

enum class WordCase { lower, capital, other };

WordCase caseOf(const QString &word)
{
    bool first = true;
    bool capital = false;
    for (const QChar c : word) {
        if (!c.isLetter())
            continue;
        if (first) {
            capital = c.isUpper();
            first = false;
        } else if (c.isUpper()) {
            return WordCase::other;
        }
    }
    return capital ? WordCase::capital : WordCase::lower;
}

// A word of the text: where it starts, and whether a sentence starts with it.
struct Word {
    qsizetype position;
    QString text;
    bool sentenceStart;
};

// The words of the text outside code-like chunks, in order. Hyphens separate words;
// an apostrophe between letters belongs to the word ("don't").
QList<Word> wordsOf(const QString &text)
{
    QList<Word> words;
    bool sentenceStart = true;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (text.at(i).isSpace()) {
            if (text.at(i) == u'\n')
                sentenceStart = true;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && !text.at(end).isSpace())
            ++end;
        const QStringView chunk = QStringView(text).mid(i, end - i);
        if (isCodeLike(chunk)) {
            sentenceStart = endsSentence(chunk.back());
            i = end;
            continue;
        }
        for (qsizetype j = i; j < end;) {
            if (!isWordLetter(text.at(j))) {
                if (endsSentence(text.at(j)))
                    sentenceStart = true;
                ++j;
                continue;
            }
            qsizetype k = j;
            while (k < end
                   && (isWordLetter(text.at(k))
                       || (isApostrophe(text.at(k)) && k + 1 < end && isWordLetter(text.at(k + 1)))))
                ++k;
            words.append({j, text.mid(j, k - j), sentenceStart});
            sentenceStart = false;
            j = k;
        }
        i = end;
    }
    return words;
}

// A suggestion that splits the word into pieces of one letter ("t eh") is noise; "a lot"
// and "I am" are not.
bool splitsIntoStrayLetters(const QString &suggestion)
{
    if (!suggestion.contains(u' '))
        return false;
    for (const QString &part : suggestion.split(u' ', Qt::SkipEmptyParts)) {
        if (part.size() == 1 && part != u"a" && part != u"A" && part != u"I")
            return true;
    }
    return false;
}

// The costliest change still taken as a correction, by the word's length.
double costLimit(qsizetype length)
{
    return std::min(2.0, std::max(1.0, double(length) / 3.0));
}

} // namespace

// One Hunspell dictionary with the text encoding of its files.
class OfflineSpelling::Dictionary {
public:
    Dictionary(const QString &name, const QString &basePath)
        : m_name(name),
          m_speller(std::make_unique<Hunspell>(QFile::encodeName(basePath + QStringLiteral(".aff")).constData(),
                                               QFile::encodeName(basePath + QStringLiteral(".dic")).constData())),
          m_encoding(QString::fromStdString(m_speller->get_dict_encoding()))
    {
    }

    const QString &name() const { return m_name; }
    // Whether the dictionary's files are in an encoding this can convert.
    bool usable() const
    {
        return QStringEncoder(m_encoding.toLatin1().constData()).isValid()
            && QStringDecoder(m_encoding.toLatin1().constData()).isValid();
    }

    // Known to the dictionary; a word its encoding cannot hold counts as known (it is
    // left alone).
    bool knows(const QString &word)
    {
        const auto bytes = _encode(word);
        return !bytes || m_speller->spell(*bytes);
    }

    QStringList suggest(const QString &word)
    {
        const auto found = m_suggestions.constFind(word);
        if (found != m_suggestions.constEnd())
            return *found;
        QStringList suggestions;
        if (const auto bytes = _encode(word)) {
            QStringDecoder decode(m_encoding.toLatin1().constData());
            for (const std::string &suggestion : m_speller->suggest(*bytes))
                suggestions << decode(QByteArrayView(suggestion.data(), qsizetype(suggestion.size())));
        }
        m_suggestions.insert(word, suggestions);
        return suggestions;
    }

    // Suggestions are kept while the service runs; a long text with many new words
    // starts the memory over.
    void trimMemory()
    {
        if (m_suggestions.size() > 5000)
            m_suggestions.clear();
    }

private:
    std::optional<std::string> _encode(const QString &word) const
    {
        QStringEncoder encode(m_encoding.toLatin1().constData());
        const QByteArray bytes = encode(word);
        if (encode.hasError())
            return std::nullopt;
        return bytes.toStdString();
    }

    QString m_name;
    std::unique_ptr<Hunspell> m_speller;
    QString m_encoding;
    QHash<QString, QStringList> m_suggestions;
};

OfflineSpelling::OfflineSpelling(QStringList searchPath, QString preferred)
    : m_preferred(preferred.isEmpty() ? QLocale::system().name() : std::move(preferred))
{
    for (const QString &folder : searchPath) {
        const QDir dir(folder);
        for (const QFileInfo &aff : dir.entryInfoList({QStringLiteral("*.aff")}, QDir::Files | QDir::Readable)) {
            const QString name = aff.completeBaseName();
            const QString base = aff.absolutePath() + u'/' + name;
            // The first folder that has a dictionary wins; hyphenation patterns are not
            // spelling dictionaries.
            if (m_paths.contains(name) || name.startsWith(QLatin1String("hyph_"))
                || !QFileInfo::exists(base + QStringLiteral(".dic")))
                continue;
            m_paths.insert(name, base);
        }
    }
    m_names = m_paths.keys();
    m_names.sort();
}

OfflineSpelling::~OfflineSpelling() = default;

QStringList OfflineSpelling::defaultSearchPath()
{
    QStringList path;
    const QString dicPath = qEnvironmentVariable("DICPATH");
    for (const QString &folder : dicPath.split(u':', Qt::SkipEmptyParts))
        path << folder;
    path << QStringLiteral("/usr/share/hunspell") << QStringLiteral("/usr/local/share/hunspell")
         << QStringLiteral("/usr/share/myspell") << QStringLiteral("/usr/share/myspell/dicts");
    return path;
}

OfflineSpelling::Dictionary *OfflineSpelling::_dictionary(const QString &name)
{
    auto loaded = m_loaded.constFind(name);
    if (loaded == m_loaded.constEnd()) {
        auto dictionary = std::make_shared<Dictionary>(name, m_paths.value(name));
        if (!dictionary->usable()) {
            qCWarning(lcLlm).noquote() << "The spelling dictionary" << name << "uses an encoding this cannot read";
            dictionary.reset();
        }
        loaded = m_loaded.insert(name, dictionary);
    }
    return loaded->get();
}

OfflineSpelling::Dictionary *OfflineSpelling::_chooseDictionary(const QStringList &sample)
{
    // Ties go to the system's language, then to American English, then by name.
    QStringList order = m_names;
    const QString language = m_preferred.section(u'_', 0, 0);
    std::stable_sort(order.begin(), order.end(), [&](const QString &a, const QString &b) {
        const auto rank = [&](const QString &name) {
            if (name == m_preferred)
                return 0;
            if (name.section(u'_', 0, 0) == language)
                return 1;
            return name == u"en_US" ? 2 : 3;
        };
        return rank(a) < rank(b);
    });
    Dictionary *best = nullptr;
    qsizetype bestKnown = -1;
    for (const QString &name : order) {
        Dictionary *dictionary = _dictionary(name);
        if (!dictionary)
            continue;
        qsizetype known = 0;
        for (const QString &word : sample)
            known += dictionary->knows(word) ? 1 : 0;
        if (known > bestKnown) {
            best = dictionary;
            bestKnown = known;
        }
        // Every word known: no other dictionary can do better, and the rest (each takes time
        // and memory to load) are left unloaded.
        if (known == sample.size())
            break;
    }
    // A text in a language with no dictionary here: correcting it would only do harm. A few
    // words are too few to judge.
    if (sample.size() >= 4 && bestKnown * 2 < sample.size())
        return nullptr;
    return best;
}

SpellingResult OfflineSpelling::correct(const QString &text)
{
    SpellingResult result;
    result.text = text;
    const QList<Word> words = wordsOf(text);
    QStringList sample;
    for (const Word &word : words) {
        if (sample.size() >= kLanguageSample)
            break;
        if (word.text.size() >= 2 && caseOf(word.text) != WordCase::other)
            sample << QString(word.text).replace(QChar(0x2019), u'\'');
    }

    QMutexLocker lock(&m_mutex);
    Dictionary *dictionary = _chooseDictionary(sample);
    if (!dictionary)
        return result;
    result.dictionary = dictionary->name();

    // Replaced from the end so that the earlier positions stay valid.
    for (qsizetype w = words.size() - 1; w >= 0; --w) {
        const Word &word = words.at(w);
        const WordCase wordCase = caseOf(word.text);
        if (word.text.size() < kShortestWord || word.text.size() > kLongestWord || wordCase == WordCase::other)
            continue;
        const bool curly = word.text.contains(QChar(0x2019));
        const QString plain = QString(word.text).replace(QChar(0x2019), u'\'');
        if (dictionary->knows(plain))
            continue;
        // A capitalised word the dictionary does not know is a name, unless it starts a
        // sentence and is a slip away from a common word ("Teh", "Alot").
        if (wordCase == WordCase::capital && !word.sentenceStart)
            continue;
        const QString lookup = wordCase == WordCase::capital ? plain.toLower() : plain;
        std::optional<QString> best;
        double bestCost = costLimit(lookup.size());
        for (const QString &suggestion : dictionary->suggest(lookup)) {
            if (splitsIntoStrayLetters(suggestion))
                continue;
            const double cost = editCost(lookup, suggestion);
            // Right but for its case ("paris"): the text's case stays.
            if (cost == 0) {
                best.reset();
                break;
            }
            if (cost <= bestCost && (!best || cost < bestCost)) {
                best = suggestion;
                bestCost = cost;
            }
        }
        if (!best)
            continue;
        QString replacement = *best;
        if (wordCase == WordCase::capital) {
            if (bestCost > 0.5 || replacement != replacement.toLower())
                continue;
            replacement[0] = replacement.at(0).toUpper();
        }
        if (curly)
            replacement.replace(u'\'', QChar(0x2019));
        result.text.replace(word.position, word.text.size(), replacement);
        result.fixes.prepend({word.position, word.text, replacement});
    }
    dictionary->trimMemory();
    return result;
}

double OfflineSpelling::editCost(const QString &from, const QString &to)
{
    const QString a = from.toCaseFolded();
    const QString b = to.toCaseFolded();
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    const auto gapCost = [](QChar c) { return c == u' ' || c == u'-' || isApostrophe(c) ? 0.5 : 1.0; };
    std::vector<std::vector<double>> d(size_t(n + 1), std::vector<double>(size_t(m + 1), 0.0));
    for (qsizetype i = 1; i <= n; ++i)
        d[i][0] = d[i - 1][0] + gapCost(a.at(i - 1));
    for (qsizetype j = 1; j <= m; ++j)
        d[0][j] = d[0][j - 1] + gapCost(b.at(j - 1));
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            double cost = std::min({d[i - 1][j] + gapCost(a.at(i - 1)), d[i][j - 1] + gapCost(b.at(j - 1)),
                                    d[i - 1][j - 1] + (a.at(i - 1) == b.at(j - 1) ? 0.0 : 1.0)});
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1)
                && a.at(i - 1) != a.at(i - 2))
                cost = std::min(cost, d[i - 2][j - 2] + 0.5);
            d[i][j] = cost;
        }
    }
    return d[n][m];
}

} // namespace quillory::backend
