/*
 * Turns a stream of 16-bit samples into transcript lines by posting WAV pieces to an HTTP server.
 * sendAudio buffers and scans the audio, cut moves a finished piece into m_waiting, and sendPieces
 * posts from there while fewer than kMaxInFlight requests are open. Replies reach onAnswer, which
 * stores the text, lets emitInOrder release what is next in sequence and then refills the free
 * slot. finish must be called for finished to be emitted, even after a failure. The session's
 * fields have no locks, so calls and replies must arrive on one thread.
 */
#include "openai_transcription.h"

#include "backend_config.h"
#include "logging.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtEndian>

#include <cmath>

namespace quillory::backend {

namespace {

constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
// 300 ms is 4800 samples, or ten gate frames.
constexpr qint64 kLeadInSamples = OpenAiTranscriptionSession::kSampleRate * 300 / 1000;

// Multiplies before dividing, so fractions of a second survive: 24000 samples give 1500 ms.
qint64 msOf(qint64 samples)
{
    return samples * 1000 / OpenAiTranscriptionSession::kSampleRate;
}

// Compares the root mean square of the samples with kSpeechLevel. The count must be above zero,
// since it divides the sum.
bool isSpeech(const char *pcm, qint64 samples)
{
    double sum = 0;
    for (qint64 i = 0; i < samples; ++i) {
        const double v = qFromLittleEndian<qint16>(pcm + 2 * i);
        sum += v * v;
    }
    return std::sqrt(sum / double(samples)) > OpenAiTranscriptionSession::kSpeechLevel;
}

// The server's own words for a failure: {"error": {"message": ...}}, {"error": "..."},
// {"detail": ...} or the start of a plain-text body.
QString serverMessage(const QByteArray &body)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue error = object.value(QStringLiteral("error"));
    QString message =
        error.isObject() ? error.toObject().value(QStringLiteral("message")).toString() : error.toString();
    if (message.isEmpty())
        message = object.value(QStringLiteral("detail")).toString();
    // The raw body is used only when it held no JSON object, so an object with unknown keys yields
    // an empty message.
    if (message.isEmpty() && object.isEmpty())
        message = QString::fromUtf8(body).simplified();
    return message.left(300);
}

} // namespace

OpenAiTranscription::OpenAiTranscription(const BackendConfig &config)
    : m_baseUrl(config.sttBaseUrl),
      m_apiKey(config.sttApiKey),
      m_model(config.sttModel),
      m_timeoutSeconds(config.sttTimeoutSeconds)
{
}

bool OpenAiTranscription::isConfigured() const
{
    return !m_baseUrl.isEmpty() && !m_model.isEmpty();
}

QString OpenAiTranscription::notConfiguredMessage() const
{
    return QStringLiteral("Speech-to-text is not configured on the backend: QUILLORY_STT_ENGINE is openai but "
                          "QUILLORY_STT_BASE_URL or QUILLORY_STT_MODEL is not set (QUILLORY_STT_API_KEY too, if the "
                          "server wants one). Audio sent on this connection is still kept with the meeting.");
}

QString OpenAiTranscription::description() const
{
    return QStringLiteral("OpenAI-compatible transcription server, model %1").arg(m_model);
}

// Returns null when no server or model is set. The session keeps a reference to m_network, so this
// object must outlive it.
SpeechSession *OpenAiTranscription::startSession(const QString &language, QObject *parent)
{
    if (!isConfigured())
        return nullptr;
    OpenAiTranscriptionSession::Settings settings;
    settings.url = m_baseUrl + QStringLiteral("/audio/transcriptions");
    settings.apiKey = m_apiKey;
    settings.model = m_model;
    const QString l = language.trimmed().toLower();
    // "en-US" is sent as "en"; "auto" becomes empty, which leaves the language field out of the
    // request.
    settings.language = l == QLatin1String("auto") ? QString() : l.left(2);
    settings.timeoutSeconds = m_timeoutSeconds;
    return new OpenAiTranscriptionSession(settings, m_network, parent);
}

// Puts a 44-byte little-endian header before the samples. The size at offset 4 leaves out the
// first 8 bytes of the file: one second of audio is 32000 bytes, so it holds 32036 and the file
// has 32044 bytes.
QByteArray OpenAiTranscription::wavFile(const QByteArray &pcm)
{
    QByteArray wav(44, '\0');
    char *h = wav.data();
    const auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, h + at); };
    const auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, h + at); };
    memcpy(h, "RIFF", 4);
    put32(4, quint32(36 + pcm.size()));
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, 1); // mono
    put32(24, quint32(OpenAiTranscriptionSession::kSampleRate));
    put32(28, quint32(OpenAiTranscriptionSession::kSampleRate * 2));
    put16(32, 2);
    put16(34, 16);
    memcpy(h + 36, "data", 4);
    put32(40, quint32(pcm.size()));
    return wav + pcm;
}

OpenAiTranscriptionSession::OpenAiTranscriptionSession(Settings settings, QNetworkAccessManager &network,
                                                       QObject *parent)
    : SpeechSession(parent), m_settings(std::move(settings)), m_network(network)
{
    // Nothing to load: the session runs as soon as the stream listens.
    QTimer::singleShot(0, this, [this] { emit started(); });
}

void OpenAiTranscriptionSession::sendAudio(const QByteArray &pcm)
{
    if (m_failed || m_finishing)
        return;
    m_piece += pcm;
    // Sizes are in bytes and positions in samples, hence the factor 2. A tail shorter than one
    // frame (480 samples) waits for the next call.
    while (m_piece.size() / 2 - m_scanned >= kFrameSamples) {
        const bool speech = isSpeech(m_piece.constData() + 2 * m_scanned, kFrameSamples);
        m_scanned += kFrameSamples;
        if (speech) {
            m_pieceHasSpeech = true;
            m_quietRun = 0;
        } else {
            m_quietRun += kFrameSamples;
            // Quiet before the first word is not remembered, so this position stays -1 while the
            // branch below drops audio from the front of m_piece.
            if (m_pieceHasSpeech)
                m_lastQuietEnd = m_scanned;
        }
        if (m_pieceHasSpeech && m_quietRun >= kPauseSamples) {
            cut(m_scanned);
        } else if (!m_pieceHasSpeech && m_scanned > kPauseSamples) {
            // Nothing said yet: keep only a short lead-in before the next words.
            const qint64 drop = m_scanned - kLeadInSamples;
            // The check first passes at 21 frames, 10080 samples: 5280 are dropped and 4800 stay.
            // m_pieceStart moves by the same amount, or the times of later lines would be too
            // early.
            m_piece.remove(0, drop * 2);
            m_pieceStart += drop;
            m_scanned -= drop;
        } else if (m_scanned >= kMaxPieceSamples) {
            // No pause for 30 s: cut at the last quiet moment, or here when there was none.
            cut(m_lastQuietEnd > kSampleRate ? m_lastQuietEnd : m_scanned);
        }
    }
}

// Ends the piece after the given number of samples, queues it if it held speech and drops it
// otherwise. What follows stays in m_piece, with the positions moved to its new start. For
// example, a cut at 400000 with 480000 scanned leaves 80000 scanned samples that count as speech.
void OpenAiTranscriptionSession::cut(qint64 samples)
{
    const bool hadSpeech = m_pieceHasSpeech;
    if (hadSpeech && samples > 0) {
        const QByteArray pcm = m_piece.left(samples * 2);
        m_waiting.push_back(
            {m_nextSeq++, m_pieceStart, m_pieceStart + pcm.size() / 2, OpenAiTranscription::wavFile(pcm)});
    }
    m_piece.remove(0, samples * 2);
    m_pieceStart += samples;
    m_scanned = std::max<qint64>(0, m_scanned - samples);
    // What the gate already saw after a cut at an earlier quiet moment was speech.
    m_pieceHasSpeech = m_scanned > 0 && hadSpeech && m_quietRun < m_scanned;
    if (!m_pieceHasSpeech)
        m_quietRun = std::min(m_quietRun, m_scanned);
    // The old position was relative to audio that has now been removed.
    m_lastQuietEnd = -1;
    sendPieces();
}

// Cuts at once without waiting for 600 ms of quiet, including a tail the gate has not seen. An odd
// last byte stays in the buffer for its other half.
void OpenAiTranscriptionSession::pause()
{
    if (m_failed || m_finishing)
        return;
    cut(m_piece.size() / 2);
}

void OpenAiTranscriptionSession::finish()
{
    if (m_finishing)
        return;
    if (!m_failed) {
        // The unscanned tail may hold words too.
        if (!m_pieceHasSpeech && m_piece.size() / 2 > m_scanned)
            m_pieceHasSpeech = isSpeech(m_piece.constData() + 2 * m_scanned, m_piece.size() / 2 - m_scanned);
        // Must come before m_finishing is set and finishIfDone runs, so that the last piece is
        // already counted as waiting or in flight.
        cut(m_piece.size() / 2);
    }
    m_finishing = true;
    finishIfDone();
}

void OpenAiTranscriptionSession::sendPieces()
{
    while (!m_failed && m_inFlight < kMaxInFlight && !m_waiting.empty()) {
        Piece piece = std::move(m_waiting.front());
        m_waiting.pop_front();

        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const auto field = [form](const QByteArray &name, const QByteArray &value) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
            part.setBody(value);
            form->append(part);
        };
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArrayLiteral("form-data; name=\"file\"; filename=\"piece-%1.wav\"")
                           .replace("%1", QByteArray::number(piece.seq)));
        file.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("audio/wav"));
        file.setBody(piece.wav);
        form->append(file);
        field("model", m_settings.model.toUtf8());
        field("response_format", "json");
        if (!m_settings.language.isEmpty())
            field("language", m_settings.language.toUtf8());

        QNetworkRequest request{QUrl(m_settings.url)};
        request.setRawHeader("Accept", "application/json");
        if (!m_settings.apiKey.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + m_settings.apiKey.toUtf8());
        request.setTransferTimeout(m_settings.timeoutSeconds * 1000);
        QNetworkReply *reply = m_network.post(request, form);
        // The form has to live until the upload ends, so the reply owns it and deletes it with
        // itself.
        form->setParent(reply);
        ++m_inFlight;
        const int seq = piece.seq;
        // Only the sample range is needed for the answer; clearing the audio keeps m_sent small.
        piece.wav.clear();
        m_sent.insert(seq, piece);
        // With this session as the context object, the handler does not run once the session is
        // destroyed.
        connect(reply, &QNetworkReply::finished, this, [this, reply, seq] {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Reading one byte over the limit is enough to tell an oversized answer from one of
            // exactly the limit.
            const QByteArray body = reply->read(kMaxAnswerBytes + 1);
            QString error;
            QString text;
            // Status 0 means that no HTTP status line arrived, as with a refused connection.
            if (status == 0) {
                error = QStringLiteral("The transcription server could not be reached: %1").arg(reply->errorString());
            } else if (status < 200 || status > 299) {
                const QString message = serverMessage(body);
                error = QStringLiteral("The transcription server failed (HTTP %1)%2")
                            .arg(status)
                            .arg(message.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + message);
            } else if (body.size() > kMaxAnswerBytes) {
                error = QStringLiteral("The transcription server's answer was too large.");
            } else {
                const QJsonDocument document = QJsonDocument::fromJson(body);
                // A body that is no JSON object is taken as the transcript itself.
                text = document.isObject() ? document.object().value(QStringLiteral("text")).toString()
                                           : QString::fromUtf8(body);
            }
            if (!error.isEmpty())
                qCWarning(lcMeetings) << "the transcription server failed on a piece, HTTP status" << status;
            // Must precede onAnswer, which fills the freed slot and tests whether requests are
            // still open.
            --m_inFlight;
            onAnswer(seq, text.simplified(), error);
        });
    }
}

// After the first error, later replies only count towards finishing. Texts held back behind the
// failed piece are not emitted.
void OpenAiTranscriptionSession::onAnswer(int seq, const QString &text, const QString &error)
{
    if (m_failed) {
        finishIfDone();
        return;
    }
    if (!error.isEmpty()) {
        m_failed = true;
        m_waiting.clear();
        emit failed(error);
        finishIfDone();
        return;
    }
    m_answers.insert(seq, text);
    emitInOrder();
    sendPieces();
    finishIfDone();
}

// If piece 1 answers before piece 0, its text waits in m_answers; the answer to piece 0 then
// releases both. An empty text emits no line but still advances m_nextEmit, or the lines after it
// would be stuck.
void OpenAiTranscriptionSession::emitInOrder()
{
    while (m_answers.contains(m_nextEmit)) {
        const QString text = m_answers.take(m_nextEmit);
        const Piece piece = m_sent.take(m_nextEmit);
        ++m_nextEmit;
        if (!text.isEmpty())
            emit transcript(text, QString(), msOf(piece.startSample), msOf(piece.endSample), false);
    }
}

// Emits finished once, when finish was called, no request is open and, unless the session failed,
// nothing waits. onAnswer calls it after emitInOrder, so the last lines come before the signal.
void OpenAiTranscriptionSession::finishIfDone()
{
    if (!m_finishing || m_finishedEmitted || m_inFlight > 0 || (!m_failed && !m_waiting.empty()))
        return;
    m_finishedEmitted = true;
    emit finished();
}

} // namespace quillory::backend
