#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

namespace quillory::backend {

// One misspelt word and what replaced it.
struct SpellingFix {
    qsizetype position = 0; // in the original text, in UTF-16 units
    QString original;
    QString replacement;
};

struct SpellingResult {
    QString text;
    QString dictionary; // the dictionary used ("en_GB"); empty when none fits the text
    QList<SpellingFix> fixes;
};

// Spelling correction with Hunspell and the dictionaries installed on this computer: what
// Proofread does while no language model is connected. Only misspelt words change; the
// text's spacing, case and punctuation stay as they are. Left alone: names (capitalised
// words the dictionary does not know, except a slip at the start of a sentence), words in
// capitals or mixed case, short words, and anything code-like (web and e-mail addresses,
// paths, words with digits or underscores).
class OfflineSpelling {
public:
    // searchPath: folders holding <name>.aff with <name>.dic. preferred: the dictionary
    // that wins a tie (normally the system locale's, "en_GB").
    explicit OfflineSpelling(QStringList searchPath = defaultSearchPath(), QString preferred = {});
    ~OfflineSpelling();

    // $DICPATH, then the usual system folders.
    static QStringList defaultSearchPath();

    // The installed dictionaries' names, sorted. Cheap: nothing is loaded.
    QStringList dictionaries() const { return m_names; }
    bool available() const { return !m_names.isEmpty(); }

    // The dictionary is the one that knows the most words of the text (the text's
    // language); none is used when even the best one knows fewer than half of them.
    // Thread-safe. Slow for long texts (suggestions take milliseconds a word): run it off
    // the event loop.
    SpellingResult correct(const QString &text);

    // The cost of turning one word into another: edits cost 1, but a swap of two
    // neighbouring letters and an added or dropped apostrophe, hyphen or blank cost 0.5
    // (the usual typing slips). Letters are compared without case.
    static double editCost(const QString &from, const QString &to);

private:
    class Dictionary;
    Dictionary *_dictionary(const QString &name);
    Dictionary *_chooseDictionary(const QStringList &words);

    QStringList m_names;
    QHash<QString, QString> m_paths; // name -> path without the extension
    QString m_preferred;
    QMutex m_mutex;
    QHash<QString, std::shared_ptr<Dictionary>> m_loaded;
};

} // namespace quillory::backend
