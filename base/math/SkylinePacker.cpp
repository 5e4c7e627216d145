/*
 * Keeps the skyline as segments ordered by x that together span the bin width. An insert first
 * tries the left edge of each segment and remembers the best spot, then replaces the outline
 * beneath the rectangle and merges neighbours of equal height. The outline is modified only after
 * a spot has been found.
 */
#include "base/math/SkylinePacker.h"

#include <cstddef>

namespace
{
// Size 5 with padding 2 and alignment 4 reserves 8.
uint64_t reserved(uint64_t size, uint32_t padding, uint32_t alignment)
{
    const uint64_t padded = size + padding;
    return (padded + alignment - 1) / alignment * alignment;
}
} // namespace

SkylinePacker::SkylinePacker(uint32_t width, uint32_t height, uint32_t padding, uint32_t alignment)
    : m_width(width), m_height(height), m_padding(padding), m_alignment(alignment == 0 ? 1 : alignment)
{
    m_skyline.push_back({0, 0, width});
}

bool SkylinePacker::insert(uint32_t w, uint32_t h, uint32_t& x, uint32_t& y)
{
    // Sizes are widened to 64 bits: a bin may be 4294967295 high.
    const uint64_t width = w == 0 ? 0 : reserved(w, m_padding, m_alignment);
    const uint64_t height = reserved(h, m_padding, m_alignment);
    // An index equal to the segment count means that no spot has been found yet.
    size_t best = m_skyline.size();
    uint64_t bestTop = 0;
    uint64_t bestY = 0;
    for (size_t i = 0; i < m_skyline.size(); ++i) {
        const Segment& first = m_skyline[i];
        if (first.x + width > m_width)
            continue;
        uint64_t top = first.y;
        if (width > 0) {
            uint64_t covered = 0;
            // The rectangle rests on the highest segment it spans; gaps below it are lost, since
            // the outline cannot describe them.
            for (size_t j = i; j < m_skyline.size() && covered < width; ++j) {
                covered += m_skyline[j].width;
                if (m_skyline[j].y > top)
                    top = m_skyline[j].y;
            }
            if (covered < width || top + height > m_height)
                continue;
        }
        const uint64_t candidateTop = top + height;
        // The lowest resulting top wins, then the narrower starting segment; a full tie keeps the
        // leftmost.
        if (best == m_skyline.size() || candidateTop < bestTop ||
            (candidateTop == bestTop && first.width < m_skyline[best].width)) {
            best = i;
            bestTop = candidateTop;
            bestY = top;
        }
    }
    if (best == m_skyline.size())
        return false;
    x = m_skyline[best].x;
    y = static_cast<uint32_t>(bestY);
    if (width == 0)
        return true;

    const uint64_t end = x + width;
    m_skyline.insert(m_skyline.begin() + static_cast<std::ptrdiff_t>(best),
                     Segment{x, static_cast<uint32_t>(bestTop > UINT32_MAX ? UINT32_MAX : bestTop),
                             static_cast<uint32_t>(width)});
    // Trims what the new segment now covers. In an empty bin 10 wide, a 4 x 3 rectangle adds {0,
    // 3, 4} and cuts the old segment from {0, 0, 10} to {4, 0, 6}.
    size_t next = best + 1;
    while (next < m_skyline.size()) {
        Segment& s = m_skyline[next];
        if (s.x + static_cast<uint64_t>(s.width) <= end) {
            m_skyline.erase(m_skyline.begin() + static_cast<std::ptrdiff_t>(next));
            continue;
        }
        if (s.x < end) {
            s.width -= static_cast<uint32_t>(end - s.x);
            s.x = static_cast<uint32_t>(end);
        }
        break;
    }
    // i stays put after a merge, so a run of several equal heights collapses into one segment. The
    // tie-break above compares these widths.
    for (size_t i = 1; i < m_skyline.size();) {
        if (m_skyline[i - 1].y == m_skyline[i].y) {
            m_skyline[i - 1].width += m_skyline[i].width;
            m_skyline.erase(m_skyline.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return true;
}
