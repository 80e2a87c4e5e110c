/*
 * Makes audio for speech tests and scores what a recogniser heard. speak(), quiet() and tone()
 * produce the same raw format, mono 16-bit little-endian samples at 16000 a second, so their
 * results can be joined end to end. wordErrorRate() compares two texts through words().
 */
#include "speech_fixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <random>

namespace speech_fixture {

QByteArray speak(const QString &voice, const QString &text, QString *error)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("spoken.wav"));
    QProcess flite;
    flite.start(QStringLiteral("flite"),
                {QStringLiteral("-voice"), voice, QStringLiteral("-t"), text, QStringLiteral("-o"), wav});
    // Also fails when the program is not installed, as waitForFinished() then returns false.
    if (!flite.waitForFinished(30000) || flite.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("flite failed: ") + QString::fromUtf8(flite.readAllStandardError());
        return {};
    }
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
               QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
               QStringLiteral("-L"), QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-")});
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("sox failed: ") + QString::fromUtf8(sox.readAllStandardError());
        return {};
    }
    return sox.readAllStandardOutput();
}

QByteArray quiet(int ms)
{
    // The fixed seed repeats the same noise in each run, while successive calls continue the
    // sequence.
    static std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-3, 3);
    // 16 samples of 2 bytes make 32 bytes a millisecond, so 100 ms is 3200 bytes.
    QByteArray pcm(ms * 32, '\0');
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        qToLittleEndian<qint16>(qint16(noise(random)), pcm.data() + 2 * i);
    return pcm;
}

QByteArray tone(int hz, int ms)
{
    QByteArray pcm(ms * 32, '\0');
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(2 * M_PI * hz * double(i) / 16000.0)), pcm.data() + 2 * i);
    return pcm;
}

QStringList words(const QString &text)
{
    // The apostrophe stays, so "don't" is one word.
    static const QRegularExpression notWord(QStringLiteral("[^a-z0-9']+"));
    return text.toLower().split(notWord, Qt::SkipEmptyParts);
}

// Word-level edit distance divided by the words said, kept in a single row. "the cat sat" heard as
// "the cat sat down" gives 1/3; many extra words can push it above 1.
double wordErrorRate(const QString &said, const QString &heard)
{
    const QStringList a = words(said);
    const QStringList b = words(heard);
    QList<int> row(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            // Saved before being overwritten, as the next column needs it as its diagonal.
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return a.isEmpty() ? (b.isEmpty() ? 0.0 : 1.0) : double(row[b.size()]) / double(a.size());
}

} // namespace speech_fixture
