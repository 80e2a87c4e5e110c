// The PCM rules of the capture engines: mono mix, float saturation, linear resampling to
// 16 kHz and the level, on packets built the way WASAPI hands them over.

#include "check.h"

#include "common/pcm.h"

#include <cmath>
#include <cstring>

using namespace quillory;
namespace pcm = host::pcm;
using Sample = pcm::SourceFormat::Sample;

namespace {

// Copies the samples in the machine's own byte order. Callers name T explicitly when they pass a
// braced list, since it cannot be deduced from one.
template<typename T> std::vector<std::uint8_t> bytesOf(const std::vector<T> &samples)
{
    std::vector<std::uint8_t> out(samples.size() * sizeof(T));
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// An empty expected list means the packet is dropped. Values are interleaved by channel, so eight
// stereo samples make four frames.
void monoMix()
{
    struct Row {
        const char *name;
        std::vector<std::uint8_t> packet;
        std::size_t frames;
        pcm::SourceFormat format;
        std::vector<std::int16_t> expected;
    };
    // Worked values: (100 + 201) / 2 = 150.5 gives 150 and its negative gives -150, so truncation
    // is not a floor. Two samples of 32767 add up to more than 16 bits hold, so the sum needs a
    // wider type. For floats 0.5 * 32767 = 16383.5 gives 16383, and the lower limit is -32767, not
    // -32768.
    const Row rows[] = {
        {"16-bit stereo averages, truncating toward zero",
         bytesOf<std::int16_t>({100, 201, -100, -201, 32767, 32767, -32768, -32767}),
         4,
         {2, 16000, 16, Sample::integer},
         {150, -150, 32767, -32767}},
        {"16-bit mono passes through",
         bytesOf<std::int16_t>({1, -2, 3}),
         3,
         {1, 16000, 16, Sample::integer},
         {1, -2, 3}},
        {"no channel counts as one", bytesOf<std::int16_t>({7, 8}), 2, {0, 16000, 16, Sample::integer}, {7, 8}},
        {"float scaled by 32767 and truncated",
         bytesOf<float>({0.5f, 0.5f, -0.25f, 0.25f, 1.0f, 1.0f}),
         3,
         {2, 16000, 32, Sample::ieeeFloat},
         {16383, 0, 32767}},
        {"float outside -1..1 saturates",
         bytesOf<float>({3.5f, -7.0f, -1.5f}),
         3,
         {1, 16000, 32, Sample::ieeeFloat},
         {32767, -32767, -32767}},
        {"float NaN is silence", bytesOf<float>({std::nanf("")}), 1, {1, 16000, 32, Sample::ieeeFloat}, {0}},
        {"32-bit integer keeps its top 16 bits",
         bytesOf<std::int32_t>({0x40000000, -0x40000000}),
         2,
         {1, 16000, 32, Sample::integer},
         {16384, -16384}},
        {"24-bit is dropped", std::vector<std::uint8_t>(6, 1), 2, {1, 16000, 24, Sample::integer}, {}},
        {"unknown 32-bit is dropped", bytesOf<float>({0.5f}), 1, {1, 16000, 32, Sample::unknown}, {}},
        {"no frames give nothing", {}, 0, {2, 48000, 32, Sample::ieeeFloat}, {}},
    };
    for (const Row &row : rows) {
        test::currentTest() = row.name;
        const auto mono = pcm::toMono16(row.packet.data(), row.frames, row.format);
        CHECK(mono == row.expected);
    }
}

void resampling()
{
    // 48 kHz float stereo, 480 frames (10 ms): 160 samples at 16 kHz.
    std::vector<float> stereo;
    // Both channels carry the same value, so the mono mix leaves it unchanged and the check below
    // can compute each sample from one channel.
    for (int i = 0; i < 480; ++i) {
        const float s = static_cast<float>(std::sin(2 * 3.14159265358979 * 440 * i / 48000.0) * 0.5);
        stereo.push_back(s);
        stereo.push_back(s);
    }
    const auto packet = bytesOf(stereo);
    const auto out = pcm::convertPacket(packet.data(), 480, {2, 48000, 32, Sample::ieeeFloat});
    CHECK_EQ(out.size(), std::size_t(160));
    // Every third source frame is taken exactly (p = 3j).
    bool exact = out.size() == 160;
    // Output j comes from source frame 3j, and a frame is two floats, hence index 6j: j = 1 reads
    // stereo[6]. The size test above keeps the last index, 6 * 159 = 954, inside the 960 floats.
    for (std::size_t j = 0; exact && j < out.size(); ++j)
        exact = out[j] == static_cast<std::int16_t>(std::clamp(stereo[6 * j], -1.0f, 1.0f) * 32767.0f);
    CHECK(exact);

    struct Row {
        const char *name;
        std::vector<std::int16_t> mono;
        int rate;
        std::vector<std::int16_t> expected;
    };
    // At 8 kHz the source position advances by 0.5, giving 0, 50, 100, 150, 200, and position 2.5
    // lies past the end, so the last sample repeats. At 44.1 kHz the ratio is 2.75625 and 441 /
    // 2.75625 = 160. Two samples at 48 kHz would give 2 / 3, truncated to none, so the count is
    // raised to one.
    const Row rows[] = {
        {"16 kHz is left alone", {1, 2, 3}, 16000, {1, 2, 3}},
        {"8 kHz interpolates between samples", {0, 100, 200}, 8000, {0, 50, 100, 150, 200, 200}},
        {"44.1 kHz keeps trunc(F / ratio) samples", std::vector<std::int16_t>(441, 5), 44100,
         std::vector<std::int16_t>(160, 5)},
        {"a packet shorter than one output sample still gives one", {42, 7}, 48000, {42}},
        {"interpolation truncates toward zero", {-1, -2}, 32000, {-1}},
    };
    for (const Row &row : rows) {
        test::currentTest() = row.name;
        CHECK(pcm::resampleTo16k(row.mono, row.rate) == row.expected);
    }
}

void levelAndBytes()
{
    struct Row {
        const char *name;
        std::vector<std::int16_t> samples;
        int expected;
    };
    // The mixed-sign row averages to zero yet expects the same 70 as the constant row, so opposite
    // signs must not cancel.
    const Row rows[] = {
        {"half scale is 70", std::vector<std::int16_t>(160, 16384), 70},
        {"silence is 0", std::vector<std::int16_t>(160, 0), 0},
        {"full scale clamps to 100", {32767, -32768, 32767, -32768}, 100},
        {"no samples is 0", {}, 0},
        {"mixed signs use the rms", {16384, -16384}, 70},
    };
    for (const Row &row : rows) {
        test::currentTest() = row.name;
        CHECK_EQ(pcm::level(row.samples), row.expected);
    }

    // Stereo 16-bit at 16 kHz, all 16384: samples 16384, level 70.
    test::currentTest() = "levelAndBytes";
    // The temporary byte vector lives until the end of this statement, long enough for the call to
    // read through data().
    const auto out = pcm::convertPacket(bytesOf<std::int16_t>({16384, 16384, 16384, 16384}).data(), 2,
                                        {2, 16000, 16, Sample::integer});
    CHECK(out == std::vector<std::int16_t>({16384, 16384}));
    CHECK_EQ(pcm::level(out), 70);

    // The byte already present must survive, since the call appends. -2 is 0xFFFE in 16 bits, so
    // its low byte 0xFE comes first.
    std::vector<std::uint8_t> bytes{0xAA};
    pcm::appendLittleEndian(bytes, {0x1234, -2});
    CHECK(bytes == std::vector<std::uint8_t>({0xAA, 0x34, 0x12, 0xFE, 0xFF}));
}

} // namespace

int main()
{
    return test::runTests({
        {"monoMix", monoMix},
        {"resampling", resampling},
        {"levelAndBytes", levelAndBytes},
    });
}
