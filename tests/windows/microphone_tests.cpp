// The microphone path of the Windows program under Wine: the host's WASAPI capture of the
// session's microphone (a PulseAudio null source, fed by the test's wrapper with a flite phrase)
// reaches the module's audio capture client over the real channels and codec as 16 kHz PCM, and
// what arrives follows the phrase (its loudness over time matches the recording's).
//   QUILLORY_PHRASE_WAV=<phrase.wav> microphone_tests   (microphone_tests.sh plays the phrase)
#include "audio_host_service.h"

#include "features/meeting_notetaker/audio_capture.h"
#include "support/run_task.h"

#include "quillory/channels/in_process_messenger.h"
#include "quillory/channels/qt_event_loop.h"

#include <QFile>
#include <objbase.h>
#include <QtTest>

#include <cmath>

using namespace quillory;
namespace ch = quillory::channels;

namespace {

// 20 ms loudness frames of 16 kHz samples.
std::vector<double> envelope(const std::vector<std::int16_t> &samples)
{
    std::vector<double> frames;
    for (std::size_t at = 0; at + 320 <= samples.size(); at += 320) {
        double sum = 0;
        for (std::size_t i = at; i < at + 320; ++i)
            sum += double(samples[i]) * samples[i];
        frames.push_back(std::sqrt(sum / 320));
    }
    return frames;
}

// The best normalised correlation of `phrase` against `captured` over every shift.
double bestMatch(const std::vector<double> &captured, const std::vector<double> &phrase)
{
    double best = 0;
    for (std::size_t shift = 0; shift + phrase.size() <= captured.size(); ++shift) {
        double a = 0, b = 0, ab = 0, ma = 0, mb = 0;
        for (std::size_t i = 0; i < phrase.size(); ++i) {
            ma += captured[shift + i];
            mb += phrase[i];
        }
        ma /= double(phrase.size());
        mb /= double(phrase.size());
        for (std::size_t i = 0; i < phrase.size(); ++i) {
            const double x = captured[shift + i] - ma, y = phrase[i] - mb;
            ab += x * y;
            a += x * x;
            b += y * y;
        }
        if (a > 0 && b > 0)
            best = std::max(best, ab / std::sqrt(a * b));
    }
    return best;
}

std::vector<std::int16_t> samplesOf(const QByteArray &bytes)
{
    std::vector<std::int16_t> samples(std::size_t(bytes.size() / 2));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *audio = reinterpret_cast<host::win32::AudioHostService *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (audio && audio->MessageHook(message, wparam, lparam))
        return 0;
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

class MicrophoneTests : public QObject {
    Q_OBJECT

private slots:
    void flitePhraseReachesTheModule()
    {
        QFile wav(qEnvironmentVariable("QUILLORY_PHRASE_WAV"));
        QVERIFY(wav.open(QIODevice::ReadOnly));
        const std::vector<std::int16_t> phrase = samplesOf(wav.readAll().mid(44)); // 16 kHz mono

        // The host side as the program has it (COM on its user-interface thread): its window (the hand-off message), the audio
        // service on the host side of the messenger, the module's client on the other.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        WNDCLASSW wc{};
        wc.lpfnWndProc = windowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QuilloryMicrophoneTest";
        RegisterClassW(&wc);
        HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      wc.hInstance, nullptr);
        QVERIFY(window);
        QObject context;
        ch::InProcessMessenger messenger(ch::postOnEventLoop(&context));
        auto audio = std::make_unique<host::win32::AudioHostService>(window, messenger.hostSide());
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(audio.get()));
        ChannelAudioCapture capture(messenger.appSide());

        QString microphone;
        for (const AudioDevice &device : testing::runTask(capture.listDevices()))
            if (device.kind == QLatin1String("input") && device.name.contains(QLatin1String("Microphone")))
                microphone = device.id;
        QVERIFY2(!microphone.isEmpty(), "the session's microphone is not a capture endpoint");

        QByteArray received;
        int chunks = 0;
        Subscription subscription = capture.pcm().listen([&](const PcmChunk &chunk) {
            received.append(reinterpret_cast<const char *>(chunk.data()), qsizetype(chunk.size()));
            ++chunks;
        });
        testing::runTask(capture.start(microphone, QString(), QStringLiteral("microphone")));
        // The wrapper plays the phrase once it sees this line, a second after, and twice.
        std::fputs("capturing\n", stdout);
        std::fflush(stdout);
        QTest::qWait(9000);
        testing::runTask(capture.stop());
        subscription = {};
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        audio.reset();
        DestroyWindow(window);
        CoUninitialize();

        QVERIFY(chunks > 10);
        QCOMPARE(received.size() % 2, 0);
        // About 16000 samples a second of the nine.
        const double seconds = received.size() / 2 / 16000.0;
        QVERIFY2(seconds > 9 * 0.6 && seconds < 9 * 1.4, qPrintable(QString::number(seconds)));
        const double match = bestMatch(envelope(samplesOf(received)), envelope(phrase));
        QVERIFY2(match > 0.7, qPrintable(QStringLiteral("the phrase's loudness matches %1").arg(match)));
    }
};

QTEST_GUILESS_MAIN(MicrophoneTests)
#include "microphone_tests.moc"
