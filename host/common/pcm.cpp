/*
 * Turns captured audio packets into mono 16-bit samples at the target rate, then measures or
 * serialises them. convertPacket chains the work: toMono16 decodes and averages channels, and its
 * result goes through resampleTo16k. No state is kept, so each packet is converted on its own.
 */
#include "pcm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillory::host::pcm {

namespace {

template<typename T> T readSample(const std::uint8_t *p)
{
    T value;
    std::memcpy(&value, p, sizeof value); // packets need not be aligned
    return value;
}

std::int16_t fromFloat(float s)
{
    // std::clamp lets NaN through, and converting NaN to an integer is undefined behaviour, so it
    // becomes silence first.
    if (std::isnan(s))
        return 0;
    return static_cast<std::int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
}

} // namespace

std::vector<std::int16_t> toMono16(const std::uint8_t *data, std::size_t frames, const SourceFormat &format)
{
    std::vector<std::int16_t> mono;
    // A channel count below 1 counts as 1, which keeps the divisor of the mean above zero.
    const std::size_t channels = static_cast<std::size_t>(std::max(format.channels, 1));
    const bool int16 = format.bitsPerSample == 16 && format.sample == SourceFormat::Sample::integer;
    const bool float32 = format.bitsPerSample == 32 && format.sample == SourceFormat::Sample::ieeeFloat;
    const bool int32 = format.bitsPerSample == 32 && format.sample == SourceFormat::Sample::integer;
    if (!data || frames == 0 || !(int16 || float32 || int32))
        return mono;

    const std::size_t sampleBytes = static_cast<std::size_t>(format.bitsPerSample / 8);
    mono.reserve(frames);
    const std::uint8_t *p = data;
    for (std::size_t i = 0; i < frames; ++i) {
        std::int32_t sum = 0;
        for (std::size_t c = 0; c < channels; ++c, p += sampleBytes) {
            if (int16)
                sum += readSample<std::int16_t>(p);
            else if (float32)
                sum += fromFloat(readSample<float>(p));
            else
                sum += static_cast<std::int16_t>(readSample<std::int32_t>(p) >> 16);
        }
        // A stereo frame of 100 and -103 sums to -3 and gives -1, because integer division
        // truncates toward zero.
        mono.push_back(static_cast<std::int16_t>(sum / static_cast<std::int32_t>(channels)));
    }
    return mono;
}

std::vector<std::int16_t> resampleTo16k(const std::vector<std::int16_t> &mono, int sampleRate)
{
    // A rate of zero or less returns the samples unchanged, so the ratio below is always positive.
    if (sampleRate == kTargetRate || mono.empty() || sampleRate <= 0)
        return mono;
    const double ratio = static_cast<double>(sampleRate) / kTargetRate;
    const std::size_t frames = mono.size();
    // 480 frames at 48000 Hz have ratio 3 and give 160 samples; 2 frames would give 0 and are
    // raised to 1.
    const std::size_t count = std::max<std::size_t>(1, static_cast<std::size_t>(frames / ratio));
    std::vector<std::int16_t> out(count);
    for (std::size_t j = 0; j < count; ++j) {
        const double p = j * ratio;
        // Both indexes are clamped to the last frame, which upsampling runs past: 0 and 100 at
        // 8000 Hz become 0, 50, 100, 100.
        const std::size_t i0 = std::min(static_cast<std::size_t>(p), frames - 1);
        const double f = p - static_cast<double>(i0);
        const std::size_t i1 = std::min(i0 + 1, frames - 1);
        out[j] = static_cast<std::int16_t>(mono[i0] * (1.0 - f) + mono[i1] * f);
    }
    return out;
}

std::vector<std::int16_t> convertPacket(const std::uint8_t *data, std::size_t frames, const SourceFormat &format)
{
    return resampleTo16k(toMono16(data, frames, format), format.sampleRate);
}

int level(const std::vector<std::int16_t> &samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (const std::int16_t s : samples)
        sum += static_cast<double>(s) * s;
    const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
    // The result reaches 100 well before full scale: an rms of 16384 gives 70, and one of about
    // 23406 already gives 100.
    return std::clamp(static_cast<int>(rms / 32768.0 * 140.0), 0, 100);
}

void appendLittleEndian(std::vector<std::uint8_t> &out, const std::vector<std::int16_t> &samples)
{
    out.reserve(out.size() + samples.size() * 2);
    for (const std::int16_t s : samples) {
        // Going through the unsigned type gives the two's complement bits: -2 is 0xFFFE and is
        // appended as FE, FF.
        const auto u = static_cast<std::uint16_t>(s);
        out.push_back(static_cast<std::uint8_t>(u & 0xff));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
}

} // namespace quillory::host::pcm
