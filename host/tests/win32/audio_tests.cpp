// The WASAPI capture engine under Wine with the PulseAudio server of the desktop session:
// devices, capture of what plays on the "Speakers" null sink through its monitor source,
// conversion to 16 kHz mono, pause, stop with the last pending bytes, and failures.

#include "check.h"
#include "wine_fixture.h"
#include "audio_host_service.h"
#include "com_ptr.h"
#include "win32_window.h"

#include "quillory/channels/args.h"
#include "quillory/channels/event_channel.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using namespace quillory;
using channels::List;
using channels::Map;
using channels::Value;
using host::win32::ComPtr;
using test::HostFixture;
using test::pumpUntil;

namespace {

constexpr const char *kChannel = "quillory/audio";

// Plays a tone (440 Hz at half scale unless told) on a render endpoint (the default one unless
// told) until stopped.
class TonePlayer {
public:
    explicit TonePlayer(double frequency = 440, double amplitude = 0.5, std::wstring endpoint = {})
        : m_frequency(frequency), m_amplitude(amplitude), m_endpoint(std::move(endpoint))
    {
        m_thread = std::thread([this] { _run(); });
        pumpUntil([this] { return m_playing.load() || m_failed.load(); });
    }
    ~TonePlayer()
    {
        m_stop = true;
        m_thread.join();
    }
    bool playing() const { return m_playing.load(); }

private:
    void _run()
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            ComPtr<IMMDeviceEnumerator> enumerator;
            ComPtr<IMMDevice> device;
            ComPtr<IAudioClient> client;
            ComPtr<IAudioRenderClient> render;
            WAVEFORMATEX *mix = nullptr;
            UINT32 bufferFrames = 0;
            if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                        __uuidof(IMMDeviceEnumerator), enumerator.putVoid()))
                || FAILED(m_endpoint.empty() ? enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put())
                                             : enumerator->GetDevice(m_endpoint.c_str(), device.put()))
                || FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.putVoid()))
                || FAILED(client->GetMixFormat(&mix))
                || FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 2'000'000, 0, mix, nullptr))
                || FAILED(client->GetBufferSize(&bufferFrames))
                || FAILED(client->GetService(__uuidof(IAudioRenderClient), render.putVoid()))) {
                m_failed = true;
                if (mix)
                    CoTaskMemFree(mix);
                CoUninitialize();
                return;
            }
            const bool isFloat = mix->wBitsPerSample == 32;
            const int channels = mix->nChannels;
            const double rate = mix->nSamplesPerSec;
            std::uint64_t t = 0;
            auto fill = [&](UINT32 frames) {
                BYTE *data = nullptr;
                if (FAILED(render->GetBuffer(frames, &data)))
                    return;
                for (UINT32 i = 0; i < frames; ++i, ++t) {
                    const double s =
                        m_amplitude * std::sin(2 * 3.14159265358979 * m_frequency * static_cast<double>(t) / rate);
                    for (int c = 0; c < channels; ++c) {
                        if (isFloat) {
                            const float f = static_cast<float>(s);
                            std::memcpy(data + (i * channels + c) * 4, &f, 4);
                        } else {
                            const auto v = static_cast<std::int16_t>(s * 32767);
                            std::memcpy(data + (i * channels + c) * 2, &v, 2);
                        }
                    }
                }
                render->ReleaseBuffer(frames, 0);
            };
            fill(bufferFrames);
            client->Start();
            m_playing = true;
            while (!m_stop.load()) {
                Sleep(10);
                UINT32 padding = 0;
                if (SUCCEEDED(client->GetCurrentPadding(&padding)) && padding < bufferFrames)
                    fill(bufferFrames - padding);
            }
            client->Stop();
            CoTaskMemFree(mix);
        }
        CoUninitialize();
    }

    double m_frequency;
    double m_amplitude;
    std::wstring m_endpoint;
    // Started in the constructor's body, not in an initialiser, because the thread uses the flags
    // declared after it.
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_failed{false};
};

// Collects the PCM events of the host so that a test can count and measure them after pumping
// messages.
struct AudioFixture : HostFixture {
    AudioFixture() : HostFixture(kChannel), pcm(messenger.appSide(), "quillory/audio_pcm") { }
    // Kept out of the constructor so that a test can start a capture before anybody listens. An
    // event that is not a byte block is counted, and the test checks the count later.
    void listen()
    {
        pcm.listen({}, {.onEvent = [this](const Value &event) {
                       if (const auto *bytes = event.getIf<channels::Bytes>())
                           chunks.push_back(*bytes);
                       else
                           ++badEvents;
                   }});
    }
    std::size_t totalBytes() const
    {
        std::size_t n = 0;
        for (const auto &c : chunks)
            n += c.size();
        return n;
    }

    channels::EventStreamListener pcm;
    std::vector<channels::Bytes> chunks;
    int badEvents = 0;
};

// Returns the id of the first entry of that kind whose name contains `namePart`. The result is
// empty when the value is not a list or nothing matches, so callers check it.
std::string endpointNamed(const Value &devices, const std::string &kind, const std::string &namePart)
{
    if (const auto *list = devices.getIf<List>()) {
        for (const Value &d : *list) {
            if (channels::args::stringAt(d, "kind") == kind
                && channels::args::stringAt(d, "name").find(namePart) != std::string::npos)
                return channels::args::stringAt(d, "id");
        }
    }
    return {};
}

// Root mean square over the 16-bit samples of the chunks, 0 without samples. A single byte left at
// the end of a chunk is ignored.
double rmsOf(const std::vector<channels::Bytes> &chunks)
{
    double sum = 0;
    std::size_t n = 0;
    for (const auto &c : chunks) {
        for (std::size_t i = 0; i + 1 < c.size(); i += 2) {
            // Little-endian pairs: the bytes 0x00 0xC0 make 0xC000, which the cast turns into
            // -16384.
            const auto s = static_cast<std::int16_t>(c[i] | (c[i + 1] << 8));
            sum += static_cast<double>(s) * s;
            ++n;
        }
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

void devices()
{
    AudioFixture f;
    const auto reply = f.call("listDevices");
    CHECK(reply.isSuccess());
    const auto *list = reply.result.getIf<List>();
    CHECK(list && !list->empty());
    if (!list)
        return;
    // Capture endpoints first, then render endpoints; every entry has an id.
    bool seenOutput = false, orderOk = true, idsOk = true;
    for (const Value &d : *list) {
        const std::string kind = channels::args::stringAt(d, "kind");
        if (kind == "output")
            seenOutput = true;
        else if (kind == "input" && seenOutput)
            orderOk = false;
        // Failures are gathered over the loop and checked once below. The name has to be a string
        // but may be empty, while the id may not.
        idsOk = idsOk && !channels::args::stringAt(d, "id").empty() && d.find("name") && d.find("name")->isString();
    }
    CHECK(orderOk);
    CHECK(idsOk);
    CHECK(!endpointNamed(reply.result, "output", "Speakers").empty());
    CHECK(!endpointNamed(reply.result, "input", "Monitor of Speakers").empty());
    // Prints the list that was found, since the failed check alone does not show which names the
    // session offers.
    if (endpointNamed(reply.result, "input", "Monitor of Speakers").empty())
        std::fprintf(stderr, "devices: %s\n", reply.result.toDebugString().c_str());
    CHECK(f.call("volume").isNotImplemented());
}

// Takes one capture through its states in order: unheard, heard, paused, resumed, stopped. The
// tone plays throughout, so silence in a later step comes from the host and not from the source.
void captureConvertsAndStops()
{
    AudioFixture f;
    const auto monitor = endpointNamed(f.call("listDevices").result, "input", "Monitor of Speakers");
    CHECK(!monitor.empty());
    TonePlayer tone;
    CHECK(tone.playing());

    // Nobody listens yet: capture runs and its audio is discarded.
    const Map start{{"source", Value("microphone")}, {"inputId", Value(monitor)}};
    CHECK_EQ(f.call("start", start).result, Value(true));
    CHECK(f.host.audio()->Running());
    test::pumpFor(200);
    CHECK(f.chunks.empty());

    f.listen();
    // 16000 samples of 2 bytes make 32000 bytes per second, so half a second is 16000 bytes.
    CHECK(pumpUntil([&f] { return f.totalBytes() >= 16000 * 2 / 2; }, 5000)); // half a second
    CHECK_EQ(f.badEvents, 0);
    bool even = true;
    // Chunks must hold whole 16-bit samples; an odd size would shift the bytes of the samples
    // after it.
    for (const auto &c : f.chunks)
        even = even && !c.empty() && c.size() % 2 == 0;
    CHECK(even);
    // A half-scale sine: rms 0.5 / sqrt(2) of full scale, level about 35.
    const double rms = rmsOf(f.chunks);
    // The expected value is 0.5 * 32767 / sqrt(2), about 11585; the bounds leave room for
    // resampling and for gaps.
    CHECK(rms > 8000 && rms < 14500);
    const auto level = f.call("level").result;
    CHECK(level.isInt32() && level.get<std::int32_t>() > 10);

    // The rate: about 32000 bytes per second of capture.
    f.chunks.clear();
    const ULONGLONG t0 = GetTickCount64();
    test::pumpFor(1000);
    // Divides by the time that really passed, because pumping may take longer than the second
    // asked for. The bounds accept 19200 to 44800 bytes per second.
    const double seconds = static_cast<double>(GetTickCount64() - t0) / 1000.0;
    const double rate = static_cast<double>(f.totalBytes()) / seconds;
    CHECK(rate > 32000 * 0.6 && rate < 32000 * 1.4);
    if (!(rate > 32000 * 0.6 && rate < 32000 * 1.4))
        std::fprintf(stderr, "bytes per second: %.0f\n", rate);

    // Paused: no new audio, the level is frozen.
    CHECK(f.call("pause").isSuccess());
    // Gives audio that was already on its way time to arrive before the chunks are cleared and the
    // level is noted.
    test::pumpFor(100);
    const auto frozen = f.call("level").result;
    f.chunks.clear();
    test::pumpFor(400);
    CHECK(f.chunks.empty());
    CHECK_EQ(f.call("level").result, frozen);
    CHECK(f.call("resume").isSuccess());
    CHECK(pumpUntil([&f] { return !f.chunks.empty(); }, 2000));

    // Stop: nothing runs any more, the level is 0 and no event follows.
    CHECK(f.call("stop").isSuccess());
    CHECK(!f.host.audio()->Running());
    CHECK_EQ(f.call("level").result, Value(0));
    // Drops what "stop" itself handed over, so that only later events could fail the next check.
    f.chunks.clear();
    test::pumpFor(300);
    CHECK(f.chunks.empty());

    // "cancel" detaches: a new capture delivers nothing.
    f.pcm.cancel();
    CHECK_EQ(f.call("start", start).result, Value(true));
    test::pumpFor(300);
    CHECK(f.chunks.empty());
    CHECK(f.call("stop").isSuccess());
}

void stopDeliversPending()
{
    AudioFixture f;
    f.listen();
    // Pumps messages so that the subscription can reach the host before capture starts.
    test::pumpFor(50);
    const auto monitor = endpointNamed(f.call("listDevices").result, "input", "Monitor of Speakers");
    TonePlayer tone;
    CHECK_EQ(f.call("start", Map{{"source", Value("microphone")}, {"inputId", Value(monitor)}}).result, Value(true));
    CHECK(pumpUntil([&f] { return !f.chunks.empty(); }, 5000));
    // Keep the UI thread away from its queue while audio arrives: the hand-off message waits,
    // and "stop" must still deliver those bytes.
    Sleep(400);
    // No message was handled during the sleep, so whatever arrives from here on was still waiting
    // when Stop is called.
    f.chunks.clear();
    // A direct call: the stop begins before this thread handles another queued message.
    f.host.audio()->Stop();
    CHECK(pumpUntil([&f] { return !f.chunks.empty(); }, 1000));
    // 3200 bytes are 0.1 s at 32000 bytes per second; the full 400 ms would be 12800.
    CHECK(f.totalBytes() >= 3200); // at least 100 ms of the 400 ms
}

// The amplitude (full scale 1) of `frequency` in 16 kHz samples, by the Goertzel filter.
double toneAmplitude(const std::vector<std::int16_t> &samples, double frequency)
{
    const double w = 2 * 3.14159265358979 * frequency / 16000.0;
    double s1 = 0, s2 = 0;
    for (std::int16_t x : samples) {
        const double s0 = x / 32768.0 + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return samples.empty() ? 0.0 : 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

// "both": system audio and the microphone come out as one stream at real-time length, the two
// sources summed sample by sample (not their packets one after the other), so every stretch of
// it carries both voices. System audio here is the speakers' monitor, which Wine offers as a
// recording endpoint; the microphone is fed through its own sink.
void bothMixesTheSources()
{
    AudioFixture f;
    const Value devices = f.call("listDevices").result;
    const auto monitor = endpointNamed(devices, "input", "Monitor of Speakers");
    const auto microphone = endpointNamed(devices, "input", "Microphone");
    const auto micFeed = endpointNamed(devices, "output", "MicFeed");
    CHECK(!monitor.empty() && !microphone.empty() && !micFeed.empty());
    TonePlayer speakers(440, 0.3);
    TonePlayer voice(1000, 0.3, host::win32::Utf16FromUtf8(micFeed));
    CHECK(speakers.playing() && voice.playing());

    f.listen();
    CHECK_EQ(f.call("start", Map{{"source", Value("both")}, {"outputId", Value(monitor)},
                                 {"inputId", Value(microphone)}})
                 .result,
             Value(true));
    // Both streams under way (Wine's monitor source starts a while after the microphone).
    auto samplesOf = [](const std::vector<channels::Bytes> &chunks) {
        std::vector<std::int16_t> samples;
        for (const auto &c : chunks)
            for (std::size_t i = 0; i + 1 < c.size(); i += 2)
                samples.push_back(static_cast<std::int16_t>(c[i] | (c[i + 1] << 8)));
        return samples;
    };
    CHECK(pumpUntil(
        [&] {
            // Steady: both tones in each of the last two quarter seconds.
            const auto samples = samplesOf(f.chunks);
            if (samples.size() < 8000)
                return false;
            const std::vector<std::int16_t> earlier(samples.end() - 8000, samples.end() - 4000);
            const std::vector<std::int16_t> last(samples.end() - 4000, samples.end());
            return toneAmplitude(earlier, 440) > 0.15 && toneAmplitude(earlier, 1000) > 0.15
                && toneAmplitude(last, 440) > 0.15 && toneAmplitude(last, 1000) > 0.15;
        },
        10000));
    f.chunks.clear();
    const ULONGLONG t0 = GetTickCount64();
    test::pumpFor(2000);
    const double seconds = static_cast<double>(GetTickCount64() - t0) / 1000.0;
    CHECK(f.call("stop").isSuccess());

    const std::vector<std::int16_t> stream = samplesOf(f.chunks);
    // One stream at 16000 samples a second, not two streams' worth.
    const double rate = static_cast<double>(stream.size()) / seconds;
    CHECK(rate > 16000 * 0.6 && rate < 16000 * 1.4);
    if (!(rate > 16000 * 0.6 && rate < 16000 * 1.4))
        std::fprintf(stderr, "samples per second: %.0f\n", rate);
    // Both tones in the quarter seconds. Wine's capture may stall for a moment on a busy machine,
    // and the mixer then fills that source's share with silence (at most one window of the
    // eight); a stream of the packets one after the other would run at twice the rate above.
    int windows = 0;
    int mixed = 0;
    for (std::size_t at = 0; at + 4000 <= stream.size(); at += 4000, ++windows) {
        const std::vector<std::int16_t> window(stream.begin() + at, stream.begin() + at + 4000);
        const double low = toneAmplitude(window, 440);
        const double high = toneAmplitude(window, 1000);
        if (low > 0.05 && high > 0.05)
            ++mixed;
        else
            std::fprintf(stderr, "window %d: 440 Hz %.3f, 1000 Hz %.3f\n", windows, low, high);
    }
    CHECK(windows >= 6);
    CHECK(mixed >= windows - 1);
}

void startFailures()
{
    AudioFixture f;
    // Wine 8 has no loopback capture: the only thread fails, "start" answers false at once
    // and leaves nothing running.
    const ULONGLONG t0 = GetTickCount64();
    CHECK_EQ(f.call("start", Map{{"source", Value("system")}}).result, Value(false));
    // A generous bound that still fails if "start" waits for a long timeout.
    CHECK(GetTickCount64() - t0 < 3000);
    CHECK(!f.host.audio()->Running());

    // "both": the failing system stream does not stop the microphone.
    CHECK_EQ(f.call("start", Map{{"source", Value("both")}}).result, Value(true));
    CHECK(f.host.audio()->Running());
    // An unknown source and an unknown endpoint: the default microphone.
    CHECK_EQ(f.call("start", Map{{"source", Value("radio")}, {"inputId", Value("{no-such-endpoint}")}}).result,
             Value(true));
    CHECK(f.call("stop").isSuccess());
    CHECK(!f.host.audio()->Running());
}

} // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int rc = test::runTests({
        {"devices", devices},
        {"captureConvertsAndStops", captureConvertsAndStops},
        {"stopDeliversPending", stopDeliversPending},
        {"bothMixesTheSources", bothMixesTheSources},
        {"startFailures", startFailures},
    });
    CoUninitialize();
    return rc;
}
