#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Mixes the converted 16 kHz mono streams of several capture sources (microphone and system
// audio) into one stream at the same rate: sample by sample, the sum of the sources, saturated
// to 16 bits. Each source's packets arrive on their own schedule, so every source has a queue
// and samples go out once every running source has delivered them. A source that stalls holds
// the others back by at most `maxLead` samples; beyond that the others go out with silence in
// its place. A source that ended (failed or vanished) is no longer waited for.
namespace quillory::host::pcm {

class PcmMixer {
public:
    // 200 ms at 16 kHz.
    static constexpr std::size_t kDefaultMaxLead = 3200;

    explicit PcmMixer(std::size_t sources, std::size_t maxLead = kDefaultMaxLead);

    // Queues a packet of one source; returns the mixed samples that became ready.
    std::vector<std::int16_t> add(std::size_t source, const std::vector<std::int16_t> &samples);
    // The source delivers no more; returns the mixed samples that became ready.
    std::vector<std::int16_t> end(std::size_t source);
    // Everything still queued, the shorter queues counted as silence; the queues are empty
    // afterwards and every source still running stays running.
    std::vector<std::int16_t> flush();
    // Drops everything queued.
    void clear();

    std::size_t sources() const { return m_queues.size(); }

private:
    std::vector<std::int16_t> _take(std::size_t count);
    std::size_t _ready() const;

    std::vector<std::deque<std::int16_t>> m_queues;
    std::vector<bool> m_ended;
    std::size_t m_maxLead;
};

} // namespace quillory::host::pcm
