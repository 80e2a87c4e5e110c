/*
 * Runs audio capture for the application: method calls list the endpoints and start, pause, resume
 * or stop a run, and the captured samples leave through an event stream. _start gives each source
 * a thread and a mixer slot and waits until one reports success. Each thread polls WASAPI,
 * converts packets and passes them to _deliver, which mixes them into m_pending under
 * m_pendingMutex and posts a window message. MessageHook answers that message with Drain, which
 * moves the buffer out and sends it to the sink under m_sinkMutex. Stop must join the threads
 * before the last flush, so that the tail of the recording is complete.
 */
#include "audio_host_service.h"

#include "com_ptr.h"
#include "win32_window.h"

#include "common/pcm.h"

#include "quillory/channels/args.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <propidl.h>

namespace quillory::host::win32 {

using channels::List;
using channels::Map;
using channels::Value;
namespace args = channels::args;

namespace {

// PKEY_Device_FriendlyName, {a45c254e-df1c-4efd-8020-67d146a850e0} 14.
constexpr PROPERTYKEY kFriendlyName{{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
// Sub-formats of WAVE_FORMAT_EXTENSIBLE (KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT).
constexpr GUID kSubtypePcm{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kSubtypeFloat{0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// REFERENCE_TIME counts units of 100 ns, so ten million of them make one second. This is the
// buffer length requested from WASAPI, about 50 polls of kPollMs, which leaves room for a thread
// that wakes late.
constexpr REFERENCE_TIME kOneSecond = 10'000'000;
constexpr DWORD kPollMs = 20;

// The HRESULT is dropped because a failed call leaves the pointer null, and callers test that
// instead. COM must already be initialized on the calling thread.
ComPtr<IMMDeviceEnumerator> createEnumerator()
{
    ComPtr<IMMDeviceEnumerator> enumerator;
    CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                     enumerator.putVoid());
    return enumerator;
}

// The derived fields must agree with each other: one channel of 16 bits gives a block of 2 bytes,
// and the byte rate is the sample rate times that block.
WAVEFORMATEX targetFormat()
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = pcm::kTargetRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = pcm::kTargetRate * 2;
    return format;
}

pcm::SourceFormat sourceFormatOf(const WAVEFORMATEX &format)
{
    pcm::SourceFormat out;
    out.channels = format.nChannels;
    out.sampleRate = static_cast<int>(format.nSamplesPerSec);
    out.bitsPerSample = format.wBitsPerSample;
    switch (format.wFormatTag) {
    case WAVE_FORMAT_PCM:
        out.sample = pcm::SourceFormat::Sample::integer;
        break;
    case WAVE_FORMAT_IEEE_FLOAT:
        out.sample = pcm::SourceFormat::Sample::ieeeFloat;
        break;
    case WAVE_FORMAT_EXTENSIBLE: {
        // An extensible format says in its sub-format whether the samples are floats.
        const auto &ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE &>(format);
        // The sub-format may be read only if the header really carries the extension. cbSize
        // counts the bytes after WAVEFORMATEX, so it must cover at least the difference of the two
        // sizes; a shorter one ends up as unknown.
        if (format.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)
            && IsEqualGUID(ext.SubFormat, kSubtypePcm))
            out.sample = pcm::SourceFormat::Sample::integer;
        else if (format.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)
                 && IsEqualGUID(ext.SubFormat, kSubtypeFloat))
            out.sample = pcm::SourceFormat::Sample::ieeeFloat;
        else
            out.sample = pcm::SourceFormat::Sample::unknown;
        break;
    }
    default:
        out.sample = pcm::SourceFormat::Sample::unknown;
    }
    return out;
}

// Balances CoInitializeEx with CoUninitialize for one thread. Only a successful call may be
// balanced, and S_FALSE (already initialized) counts as success, hence the stored flag.
struct ComApartment {
    explicit ComApartment(DWORD model) : ok(SUCCEEDED(CoInitializeEx(nullptr, model))) { }
    ~ComApartment()
    {
        if (ok)
            CoUninitialize();
    }
    bool ok;
};

} // namespace

AudioHostService::AudioHostService(HWND window, channels::BinaryMessenger &messenger)
    : m_window(window), m_channel(messenger, kChannelName), m_pcmChannel(messenger, kPcmChannelName)
{
    m_channel.setMethodCallHandler(
        [this](const channels::MethodCall &call, channels::MethodResult result) { _handle(call, std::move(result)); });
    m_pcmChannel.setStreamHandler({
        .onListen =
            [this](const Value &, std::shared_ptr<channels::EventSink> sink) {
                // The sink is replaced and dropped under the same lock that Drain holds while
                // sending, so it cannot change in the middle of an event.
                std::lock_guard lock(m_sinkMutex);
                m_sink = std::move(sink);
            },
        .onCancel =
            [this](const Value &) {
                std::lock_guard lock(m_sinkMutex);
                m_sink.reset();
            },
    });
}

AudioHostService::~AudioHostService()
{
    // The threads use this object's members, so they must be joined before anything is torn down.
    // The sink is still set here, which lets the final Drain inside Stop reach a listener.
    Stop();
    m_channel.setMethodCallHandler({});
    m_pcmChannel.clearStreamHandler();
    std::lock_guard lock(m_sinkMutex);
    m_sink.reset();
}

void AudioHostService::_handle(const channels::MethodCall &call, channels::MethodResult result)
{
    const std::string &method = call.method;
    if (method == "listDevices") {
        result.success(_listDevices());
    } else if (method == "start") {
        result.success(_start(call.arguments));
    } else if (method == "pause") {
        // The threads keep running during a pause and discard what they read; only the flag
        // changes.
        m_paused = true;
        {
            // What one source captured before the pause and still waits for the other.
            std::lock_guard lock(m_pendingMutex);
            _appendLocked(m_mixer.flush());
        }
        // Sends the audio from before the pause ahead of the reply to this call.
        Drain();
        result.success();
    } else if (method == "resume") {
        m_paused = false;
        result.success();
    } else if (method == "stop") {
        Stop();
        result.success();
    } else if (method == "level") {
        result.success(Value(static_cast<std::int32_t>(m_level.load())));
    } else {
        result.notImplemented();
    }
}

Value AudioHostService::_listDevices() const
{
    List devices;
    ComPtr<IMMDeviceEnumerator> enumerator = createEnumerator();
    if (!enumerator)
        return devices;
    const std::pair<EDataFlow, const char *> flows[] = {{eCapture, "input"}, {eRender, "output"}};
    for (const auto &[flow, kind] : flows) {
        ComPtr<IMMDeviceCollection> collection;
        // A failure for one direction skips only that direction, so the other one is still listed.
        if (FAILED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, collection.put())))
            continue;
        UINT count = 0;
        collection->GetCount(&count);
        for (UINT i = 0; i < count; ++i) {
            ComPtr<IMMDevice> device;
            if (FAILED(collection->Item(i, device.put())))
                continue;
            LPWSTR id = nullptr;
            if (FAILED(device->GetId(&id)) || !id)
                continue;
            // GetId allocates the string for the caller, so it is copied into UTF-8 before being
            // freed.
            std::string idText = Utf8FromUtf16(id);
            CoTaskMemFree(id);
            // Stays empty if the property cannot be read; the device is listed all the same, since
            // its id is enough to select it.
            std::string name;
            ComPtr<IPropertyStore> store;
            if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, store.put()))) {
                PROPVARIANT value;
                PropVariantInit(&value);
                if (SUCCEEDED(store->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR && value.pwszVal)
                    name = Utf8FromUtf16(value.pwszVal);
                PropVariantClear(&value);
            }
            devices.push_back(Map{{"id", Value(idText)}, {"name", Value(name)}, {"kind", Value(kind)}});
        }
    }
    return devices;
}

bool AudioHostService::_start(const Value &argument)
{
    // An earlier run must be over before the counters and the mixer are reset, or its threads
    // would write into the new run's slots.
    Stop();
    const std::string source = args::stringAt(argument, "source");
    const std::wstring inputId = Utf16FromUtf8(args::stringAt(argument, "inputId"));
    const std::wstring outputId = Utf16FromUtf8(args::stringAt(argument, "outputId"));

    // Must be set before the threads are created, because their capture loop ends as soon as it
    // reads false.
    m_running = true;
    m_paused = false;
    m_started = 0;
    m_failed = 0;
    // Any source other than "system" includes the microphone, also an empty or unknown one. "both"
    // gives m_expected 2, with system audio in slot 0 and the microphone in slot 1; alone, either
    // source gets slot 0.
    const bool system = source == "system" || source == "both";
    const bool microphone = source != "system";
    m_expected = (system ? 1 : 0) + (microphone ? 1 : 0);
    {
        std::lock_guard lock(m_pendingMutex);
        m_mixer = pcm::PcmMixer(static_cast<std::size_t>(m_expected.load()));
    }
    std::size_t slot = 0;
    if (system) {
        const std::size_t mine = slot++;
        m_threads.emplace_back([this, outputId, mine] { _capture(outputId, true, mine); });
    }
    if (microphone) {
        const std::size_t mine = slot++;
        m_threads.emplace_back([this, inputId, mine] { _capture(inputId, false, mine); });
    }

    // Waits at most 40 times 25 ms, one second. One started source is enough: with "both", a
    // missing microphone still leaves a run with system audio. The wait ends early only when every
    // source has failed.
    for (int check = 0; check < 40; ++check) {
        if (m_started.load() >= 1)
            return true;
        if (m_failed.load() >= m_expected.load())
            break;
        Sleep(25);
    }
    // Counts a source that came up during the last sleep.
    if (m_started.load() >= 1)
        return true;
    Stop();
    return false;
}

// Can be called with no run active, as _start and the destructor do. The caller must not hold
// m_pendingMutex, since each ending thread takes it in _ended and the join would never return.
void AudioHostService::Stop()
{
    m_running = false;
    for (std::thread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
    m_threads.clear();
    {
        std::lock_guard lock(m_pendingMutex);
        _appendLocked(m_mixer.flush());
    }
    // Reset after the join, because a last _deliver could otherwise overwrite the zero.
    m_level = 0;
    Drain();
}

// Body of one capture thread. Each setup failure raises m_failed and returns, while a completed
// setup raises m_started, so a thread counts in one of the two and _start can compare them with
// m_expected.
void AudioHostService::_capture(std::wstring endpointId, bool loopback, std::size_t slot)
{
    // However this thread ends, the mixer stops waiting for its source.
    struct EndOfSource {
        AudioHostService *service;
        std::size_t slot;
        ~EndOfSource() { service->_ended(slot); }
    } endOfSource{this, slot};
    // Declared before the COM pointers so that it is destroyed after them: interfaces must be
    // released before CoUninitialize.
    ComApartment apartment(COINIT_MULTITHREADED);
    ComPtr<IMMDeviceEnumerator> enumerator = createEnumerator();
    if (!enumerator) {
        ++m_failed;
        return;
    }
    ComPtr<IMMDevice> device;
    // An empty id, or one that no longer resolves, falls back to the default endpoint of the
    // wanted direction.
    if (endpointId.empty() || FAILED(enumerator->GetDevice(endpointId.c_str(), device.put())) || !device)
        enumerator->GetDefaultAudioEndpoint(loopback ? eRender : eCapture, eConsole, device.put());
    if (!device) {
        ++m_failed;
        return;
    }
    // System audio from an endpoint that records it already (a "Stereo Mix" or a sink's monitor)
    // is captured like a microphone: loopback is for render endpoints only.
    if (loopback) {
        ComPtr<IMMEndpoint> endpoint;
        // Starts as eRender so that a failed query leaves loopback on.
        EDataFlow flow = eRender;
        if (SUCCEEDED(device->QueryInterface(__uuidof(IMMEndpoint), endpoint.putVoid())) && endpoint
            && SUCCEEDED(endpoint->GetDataFlow(&flow)) && flow == eCapture)
            loopback = false;
    }

    ComPtr<IAudioClient> client;
    if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.putVoid()))) {
        ++m_failed;
        return;
    }
    const DWORD loopbackFlag = loopback ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0;
    // First attempt: the audio engine resamples and mixes down to the target, and packets arrive
    // in that format.
    WAVEFORMATEX target = targetFormat();
    pcm::SourceFormat format = sourceFormatOf(target);
    HRESULT hr =
        client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                           AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY | loopbackFlag,
                           kOneSecond, 0, &target, nullptr);
    if (FAILED(hr)) {
        // No conversion by the engine: take its mix format and convert here.
        client.reset();
        if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.putVoid()))) {
            ++m_failed;
            return;
        }
        WAVEFORMATEX *mix = nullptr;
        if (FAILED(client->GetMixFormat(&mix)) || !mix) {
            ++m_failed;
            return;
        }
        // Copies what convertPacket needs later, since mix is freed before the loop begins.
        format = sourceFormatOf(*mix);
        hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, loopbackFlag, kOneSecond, 0, mix, nullptr);
        CoTaskMemFree(mix);
        if (FAILED(hr)) {
            ++m_failed;
            return;
        }
    }

    ComPtr<IAudioCaptureClient> capture;
    if (FAILED(client->GetService(__uuidof(IAudioCaptureClient), capture.putVoid())) || !capture) {
        ++m_failed;
        return;
    }
    client->Start();
    ++m_started;

    while (m_running.load()) {
        Sleep(kPollMs);
        const bool paused = m_paused.load();
        UINT32 packet = 0;
        // Empties the whole queue on each wake-up, as several packets can gather during one sleep.
        while (SUCCEEDED(capture->GetNextPacketSize(&packet)) && packet != 0) {
            BYTE *data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            if (FAILED(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr)))
                break;
            std::vector<std::int16_t> samples;
            // While paused the packets are read and dropped, so that resuming does not
            // deliver what was said during the pause.
            if (!paused && frames != 0 && !(flags & AUDCLNT_BUFFERFLAGS_SILENT))
                samples = pcm::convertPacket(data, frames, format);
            // Every successful GetBuffer needs its release before the next one, and data is
            // invalid afterwards. Conversion therefore comes first, while delivery, which may wait
            // for a lock, comes after.
            capture->ReleaseBuffer(frames);
            if (!samples.empty())
                _deliver(slot, samples);
            // Lets Stop end the thread without working through a backlog.
            if (!m_running.load())
                break;
        }
    }
    client->Stop();
}

// The caller must hold m_pendingMutex; locking here would deadlock, as the mutex is not recursive.
void AudioHostService::_appendLocked(const std::vector<std::int16_t> &samples)
{
    if (!samples.empty())
        pcm::appendLittleEndian(m_pending, samples);
}

void AudioHostService::_deliver(std::size_t slot, const std::vector<std::int16_t> &samples)
{
    {
        std::lock_guard lock(m_pendingMutex);
        // The result is empty while the mixer holds samples back for another source; then there is
        // nothing to announce.
        const std::vector<std::int16_t> mixed = m_mixer.add(slot, samples);
        if (mixed.empty())
            return;
        m_level = pcm::level(mixed);
        _appendLocked(mixed);
    }
    // Only the thread that turns the flag from false to true posts. If three deliveries come
    // before the window reacts, the first posts, the other two just append, and one Drain sends
    // all three. A failed post clears the flag so that the next delivery tries again.
    if (!m_posted.exchange(true)) {
        if (!m_window || !PostMessageW(m_window, kPcmMessage, 0, 0))
            m_posted = false;
    }
}

// Posts no message: what the mixer releases here leaves with the next Drain, at the latest the one
// in Stop.
void AudioHostService::_ended(std::size_t slot)
{
    std::lock_guard lock(m_pendingMutex);
    _appendLocked(m_mixer.end(slot));
}

bool AudioHostService::MessageHook(UINT message, WPARAM, LPARAM)
{
    if (message != kPcmMessage)
        return false;
    Drain();
    return true;
}

void AudioHostService::Drain()
{
    // Cleared before the buffer is taken. Samples appended after the swap then post a new message;
    // clearing it later could leave them waiting without one. A surplus message only finds an
    // empty buffer.
    m_posted = false;
    channels::Bytes bytes;
    {
        std::lock_guard lock(m_pendingMutex);
        // Swapping keeps the lock short, and it is released before m_sinkMutex is taken, so
        // capture threads never wait for the sink. Without a listener the bytes are discarded.
        bytes.swap(m_pending);
    }
    if (bytes.empty())
        return;
    std::lock_guard lock(m_sinkMutex);
    if (m_sink)
        m_sink->success(Value(std::move(bytes)));
}

} // namespace quillory::host::win32
