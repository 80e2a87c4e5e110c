#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Audio conversion for the meeting recorder: any captured packet becomes 16 kHz mono signed
// 16-bit PCM. Pure rules, shared by the platform capture engines.
namespace quillory::host::pcm {

inline constexpr int kTargetRate = 16000;

// How the samples of a captured packet are stored.
struct SourceFormat {
    enum class Sample { integer, ieeeFloat, unknown };
    int channels = 1;
    int sampleRate = kTargetRate;
    int bitsPerSample = 16;
    Sample sample = Sample::integer;
};

// Frames of interleaved samples to mono: 16-bit integers as they are, 32-bit floats clamped
// to -1…1 and scaled by 32767 (truncated), 32-bit integers by their top 16 bits; the mean of
// each frame's channels, truncated toward zero. Any other format gives no samples.
std::vector<std::int16_t> toMono16(const std::uint8_t *data, std::size_t frames, const SourceFormat &format);

// Linear resampling of one packet on its own to 16 kHz: N = trunc(F × 16000 ÷ rate) output
// samples, at least one; nothing carries over between packets.
std::vector<std::int16_t> resampleTo16k(const std::vector<std::int16_t> &mono, int sampleRate);

// toMono16 followed by resampleTo16k.
std::vector<std::int16_t> convertPacket(const std::uint8_t *data, std::size_t frames, const SourceFormat &format);

// Loudness 0–100 of converted samples: trunc(rms ÷ 32768 × 140), clamped.
int level(const std::vector<std::int16_t> &samples);

// Appends the samples as little-endian bytes.
void appendLittleEndian(std::vector<std::uint8_t> &out, const std::vector<std::int16_t> &samples);

} // namespace quillory::host::pcm
