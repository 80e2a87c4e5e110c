/*
 * Aligns several sample streams by queue position and adds them up. add and end change a queue or
 * a flag, ask _ready how many samples may leave, and have _take remove and mix that many; flush
 * skips _ready and takes the longest queue's length.
 */
#include "pcm_mixer.h"

#include <algorithm>
#include <limits>

namespace quillory::host::pcm {

// m_ended takes its size from m_queues, so m_queues must stay declared before it. Zero sources
// still get one queue.
PcmMixer::PcmMixer(std::size_t sources, std::size_t maxLead)
    : m_queues(std::max<std::size_t>(sources, 1)), m_ended(m_queues.size(), false), m_maxLead(maxLead)
{
}

std::vector<std::int16_t> PcmMixer::add(std::size_t source, const std::vector<std::int16_t> &samples)
{
    // Packets for an unknown source, or for one that has ended, are dropped.
    if (source >= m_queues.size() || m_ended[source])
        return {};
    m_queues[source].insert(m_queues[source].end(), samples.begin(), samples.end());
    return _take(_ready());
}

std::vector<std::int16_t> PcmMixer::end(std::size_t source)
{
    if (source < m_ended.size())
        m_ended[source] = true;
    return _take(_ready());
}

std::vector<std::int16_t> PcmMixer::flush()
{
    std::size_t longest = 0;
    for (const auto &queue : m_queues)
        longest = std::max(longest, queue.size());
    return _take(longest);
}

// Ended flags survive: a source that has ended stays ended after this.
void PcmMixer::clear()
{
    for (auto &queue : m_queues)
        queue.clear();
}

std::size_t PcmMixer::_ready() const
{
    // As far as every running source has delivered; an ended source's remaining samples go
    // out with the others. A source that lags more than maxLead behind the longest queue is
    // not waited for beyond that.
    std::size_t shortestRunning = std::numeric_limits<std::size_t>::max();
    std::size_t longest = 0;
    for (std::size_t i = 0; i < m_queues.size(); ++i) {
        longest = std::max(longest, m_queues[i].size());
        if (!m_ended[i])
            shortestRunning = std::min(shortestRunning, m_queues[i].size());
    }
    // The maximum is still there only when no source is running, so everything queued may go.
    if (shortestRunning == std::numeric_limits<std::size_t>::max())
        return longest;
    // With queues of 5000 and 0 samples and a lead of 3200, 1800 samples go out.
    const std::size_t beyondLead = longest > m_maxLead ? longest - m_maxLead : 0;
    return std::max(shortestRunning, beyondLead);
}

std::vector<std::int16_t> PcmMixer::_take(std::size_t count)
{
    std::vector<std::int16_t> out;
    if (count == 0)
        return out;
    if (m_queues.size() == 1) {
        auto &queue = m_queues.front();
        // count must not exceed the queue here; _ready and flush never ask for more than the
        // longest queue holds.
        out.assign(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
        return out;
    }
    // Summing in 32 bits keeps the overflow visible for the clamp: 30000 + 10000 goes out as
    // 32767.
    std::vector<std::int32_t> sum(count, 0);
    for (auto &queue : m_queues) {
        const std::size_t n = std::min(count, queue.size());
        for (std::size_t i = 0; i < n; ++i)
            sum[i] += queue[i];
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
    }
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum[i], -32768, 32767));
    return out;
}

} // namespace quillory::host::pcm
