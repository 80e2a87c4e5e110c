/*
 * Turns 16 kHz, 16-bit, single-channel audio into transcript lines, with a worker thread for each
 * session. Calls on the session put audio, pause and finish items into one queue guarded by
 * m_mutex; run() takes them in order on the worker and emits started, transcript and finished, or
 * failed. Finish closes the queue, so calls after it are ignored. The destructor aborts instead:
 * items still queued are dropped and the worker is joined.
 */
#include "pocketsphinx_speech.h"

#include "logging.h"

#include <QFileInfo>
#include <QTimer>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>

namespace quillory::backend {

namespace {

constexpr qint64 kSampleRate = 16000;
// Two bytes per sample, so one second is 32000 bytes.
constexpr qint64 kBytesPerSecond = kSampleRate * 2;
// Audio is fed in blocks of 100 ms so that voice activity and interim lines follow the
// audio closely whatever the size of the frames that arrive.
constexpr qint64 kBlockSamples = kSampleRate / 10;
constexpr qint64 kInterimEverySamples = kSampleRate;
// The decoder's voice activity detection reports speech after this much of it and silence
// after this much of that (its -vad_prespeech and -vad_postspeech, 10 ms frames).
constexpr int kPrespeechFrames = 20;
constexpr int kPostspeechFrames = 50;
// 20 frames at 100 frames a second are 3200 samples, or 200 ms.
constexpr qint64 kPrespeechSamples = kPrespeechFrames * kSampleRate / 100;
// 50 frames are 8000 samples, so silence is reported half a second after it began.
constexpr qint64 kPostspeechSamples = kPostspeechFrames * kSampleRate / 100;
constexpr qint64 kBacklogWarnBytes = 10 * kBytesPerSecond;

// Decoder creation reads and writes PocketSphinx's process-wide settings (its log file).
std::mutex &initMutex()
{
    static std::mutex mutex;
    return mutex;
}

qint64 msOf(qint64 samples)
{
    // Multiplying first keeps the part below a second: 24000 samples give 1500 ms, while dividing
    // first would give 1000.
    return samples * 1000 / kSampleRate;
}

// Owns the decoder, so each way out of run() frees it. Pass it by reference: a copy would free the
// same decoder twice.
struct Decoder {
    ps_decoder_t *ps = nullptr;
    ~Decoder()
    {
        if (ps)
            ps_free(ps);
    }
};

bool createDecoder(const QString &modelDir, Decoder &decoder)
{
    // These byte arrays are named locals because the configuration call gets bare pointers into
    // them.
    const QByteArray hmm = (modelDir + QStringLiteral("/en-us")).toLocal8Bit();
    const QByteArray lm = (modelDir + QStringLiteral("/en-us.lm.bin")).toLocal8Bit();
    const QByteArray dict = (modelDir + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit();
    const QByteArray prespeech = QByteArray::number(kPrespeechFrames);
    const QByteArray postspeech = QByteArray::number(kPostspeechFrames);
    std::lock_guard lock(initMutex());
    // The log target is shared by the whole process, hence the lock taken just above.
    err_set_logfp(nullptr);
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-vad_prespeech", prespeech.constData(), "-vad_postspeech",
                                   postspeech.constData(), "-logfn", "/dev/null", nullptr);
    if (!config)
        return false;
    decoder.ps = ps_init(config);
    cmd_ln_free_r(config); // the decoder keeps its own reference
    return decoder.ps != nullptr;
}

// While an utterance is open this is the best guess so far; after ps_end_utt it is the final text.
// No hypothesis gives an empty string, which callers do not emit.
QString hypothesis(ps_decoder_t *ps)
{
    int32 score = 0;
    const char *hyp = ps_get_hyp(ps, &score);
    return hyp ? QString::fromUtf8(hyp).simplified() : QString();
}

} // namespace

PocketSphinxSpeechToText::PocketSphinxSpeechToText(QString modelDir) : m_modelDir(std::move(modelDir))
{
}

bool PocketSphinxSpeechToText::isConfigured() const
{
    return QFileInfo::exists(m_modelDir + QStringLiteral("/en-us/mdef"))
        && QFileInfo::exists(m_modelDir + QStringLiteral("/en-us.lm.bin"))
        && QFileInfo::exists(m_modelDir + QStringLiteral("/cmudict-en-us.dict"));
}

QString PocketSphinxSpeechToText::notConfiguredMessage() const
{
    return QStringLiteral("Speech-to-text is not ready on the backend: the PocketSphinx model was not found in %1. "
                          "Install pocketsphinx-en-us (scripts/install-deps.sh), point "
                          "QUILLORY_STT_POCKETSPHINX_MODEL at the model, or set QUILLORY_STT_ENGINE to openai with "
                          "QUILLORY_STT_BASE_URL and QUILLORY_STT_MODEL. Audio sent on this connection is still kept "
                          "with the meeting.")
        .arg(m_modelDir);
}

QString PocketSphinxSpeechToText::description() const
{
    return QStringLiteral("PocketSphinx, offline, English (meetings in \"auto\" are transcribed as English)");
}

bool PocketSphinxSpeechToText::speaks(const QString &language)
{
    // The prefix needs its separator: " EN_us " is accepted as "en_us", but "english" is not.
    const QString l = language.trimmed().toLower();
    return l.isEmpty() || l == QLatin1String("auto") || l == QLatin1String("en") || l.startsWith(QLatin1String("en-"))
        || l.startsWith(QLatin1String("en_"));
}

SpeechSession *PocketSphinxSpeechToText::startSession(const QString &language, QObject *parent)
{
    // Null means that model files are missing. An unsupported language still gets a session, which
    // reports the refusal through failed().
    if (!isConfigured())
        return nullptr;
    QString refusal;
    if (!speaks(language))
        refusal = QStringLiteral("The offline speech engine (PocketSphinx) transcribes English only, and this meeting "
                                 "is in \"%1\". Record it in English or auto, or set QUILLORY_STT_ENGINE to openai "
                                 "with a transcription server for other languages.")
                      .arg(language.left(16));
    else if (language.trimmed().toLower() == QLatin1String("auto"))
        qCInfo(lcMeetings) << "transcribing a meeting in \"auto\" as English";
    return new PocketSphinxSession(m_modelDir, refusal, parent);
}

PocketSphinxSession::PocketSphinxSession(const QString &modelDir, const QString &refusal, QObject *parent)
    : SpeechSession(parent)
{
    // The thread starts once the caller has connected to the session's signals.
    QTimer::singleShot(0, this, [this, modelDir, refusal] {
        // The lambda owns copies of both strings. Since the timer is tied to this object, a
        // session destroyed before the event loop runs starts no thread, and the destructor finds
        // nothing to join.
        m_thread = std::thread([this, modelDir, refusal] { run(modelDir, refusal); });
    });
}

PocketSphinxSession::~PocketSphinxSession()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so that the worker cannot miss it between checking its condition and
        // going to sleep.
        m_abort = true;
    }
    // The join lasts until the item being decoded is done; the members the worker uses must stay
    // alive until then.
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PocketSphinxSession::sendAudio(const QByteArray &pcm)
{
    qint64 queued = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_finishing)
            return;
        m_queue.push_back({Kind::audio, pcm});
        m_queuedBytes += pcm.size();
        queued = m_queuedBytes;
    }
    m_wake.notify_one();
    // The decoder is slower than the audio for now; it catches up later, nothing is lost.
    if (queued > kBacklogWarnBytes && !m_warnedBacklog) {
        // One warning per backlog: the flag clears only when less than one second is queued, so
        // swinging between 9 s and 11 s does not warn again.
        m_warnedBacklog = true;
        qCWarning(lcMeetings) << "speech decoding is" << queued / kBytesPerSecond
                              << "s behind the recording; it catches up after the recording stops";
    } else if (queued < kBytesPerSecond) {
        m_warnedBacklog = false;
    }
}

void PocketSphinxSession::pause()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finishing)
            return;
        // Queued like audio, so the pause takes effect after the sound that was sent before it.
        m_queue.push_back({Kind::pause, {}});
    }
    m_wake.notify_one();
}

void PocketSphinxSession::finish()
{
    qint64 queued = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_finishing)
            return;
        // Set under the same lock as the push, so nothing can be queued behind the finish item,
        // which ends the worker loop.
        m_finishing = true;
        m_queue.push_back({Kind::finish, {}});
        queued = m_queuedBytes;
    }
    m_wake.notify_one();
    if (queued > kBytesPerSecond)
        qCInfo(lcMeetings) << "transcribing the last" << queued / kBytesPerSecond << "s of a stopped recording";
}

qint64 PocketSphinxSession::queuedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_queuedBytes;
}

// Blocks until there is an item. False means abort, which wins over items still in the queue.
bool PocketSphinxSession::take(Item &item)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_abort || !m_queue.empty(); });
    if (m_abort)
        return false;
    item = std::move(m_queue.front());
    m_queue.pop_front();
    // The count drops when an item is taken, so audio being decoded no longer counts as queued.
    m_queuedBytes -= item.pcm.size();
    return true;
}

void PocketSphinxSession::run(QString modelDir, QString refusal)
{
    Decoder decoder;
    if (refusal.isEmpty() && !createDecoder(modelDir, decoder))
        refusal =
            QStringLiteral("The offline speech engine (PocketSphinx) could not load its model from %1.").arg(modelDir);
    if (!refusal.isEmpty()) {
        // After a failure the worker goes on taking items, so unused audio does not pile up and
        // finish() is still answered.
        emit failed(refusal);
        Item item;
        while (take(item))
            if (item.kind == Kind::finish) {
                emit finished();
                return;
            }
        return;
    }
    ps_decoder_t *ps = decoder.ps;
    emit started();

    qint64 samples = 0; // decoded so far
    bool inSpeech = false;
    qint64 lineStart = 0;
    qint64 lastInterim = 0;
    QByteArray pending; // less than one block, or an odd byte

    const auto endLine = [&](qint64 endSample) {
        // The order matters: ending the utterance settles the text, which must be read before the
        // next utterance starts. The decoder is left ready for more audio.
        ps_end_utt(ps);
        const QString text = hypothesis(ps);
        if (!text.isEmpty())
            emit transcript(text, QString(), msOf(lineStart), msOf(std::max(lineStart, endSample)), false);
        ps_start_utt(ps);
        inSpeech = false;
    };
    const auto decode = [&](const int16 *data, qint64 count) {
        ps_process_raw(ps, data, size_t(count), FALSE, FALSE);
        samples += count;
        const bool speech = ps_get_in_speech(ps) != 0;
        if (speech && !inSpeech) {
            inSpeech = true;
            // The detection lags, so the start is moved back by this block and the prespeech time:
            // noticed at 48000 samples with a block of 1600, the line starts at 43200, or 2700 ms.
            // Near the beginning of the audio it stops at 0.
            lineStart = std::max<qint64>(0, samples - count - kPrespeechSamples);
            lastInterim = samples;
        } else if (!speech && inSpeech) {
            // Silence is noticed late as well: at 96000 samples the line ends at 88000, or 5500
            // ms.
            endLine(samples - kPostspeechSamples);
        } else if (inSpeech && samples - lastInterim >= kInterimEverySamples) {
            lastInterim = samples;
            const QString text = hypothesis(ps);
            if (!text.isEmpty())
                emit transcript(text, QString(), msOf(lineStart), msOf(samples), true);
        }
    };
    const auto decodePending = [&](bool all) {
        // Whole samples only: 5001 bytes hold 2500 samples, of which one block of 1600 is decoded
        // and 1801 bytes stay for the next call.
        const qint64 available = pending.size() / 2;
        qint64 done = 0;
        const auto *data = reinterpret_cast<const int16 *>(pending.constData());
        while (available - done >= kBlockSamples || (all && available > done)) {
            const qint64 count = std::min(kBlockSamples, available - done);
            decode(data + done, count);
            done += count;
        }
        // Done after the loop because data points into pending.
        pending.remove(0, done * 2);
    };

    ps_start_utt(ps);
    Item item;
    while (take(item)) {
        switch (item.kind) {
        case Kind::audio:
            pending += item.pcm;
            decodePending(false);
            break;
        case Kind::pause:
            // Decodes the part block too; an odd byte stays and pairs with the next audio.
            decodePending(true);
            // Cut off here, the line ends at the last sample, as no silence had to be waited for.
            // Without speech the utterance just stays open.
            if (inSpeech)
                endLine(samples);
            break;
        case Kind::finish:
            decodePending(true);
            if (inSpeech) {
                endLine(samples);
            } else {
                ps_end_utt(ps);
            }
            emit finished();
            return;
        }
    }
}

} // namespace quillory::backend
