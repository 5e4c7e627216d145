#pragma once

#include <cstdint>
#include <vector>

// Places rectangles into a bin bottom-left first, remembering only the upper outline of what
// it has placed (the skyline). Used for the shadow atlas and for packing vector members into
// four-component locations.
class SkylinePacker
{
public:
    // A run of the outline: [x, x + width) lies at height y.
    struct Segment
    {
        uint32_t x;
        uint32_t y;
        uint32_t width;
    };

    // Padding is added to the reserved size of every rectangle; the reserved width and height
    // are then rounded up to a multiple of the alignment (0 counts as 1).
    SkylinePacker(uint32_t width, uint32_t height, uint32_t padding = 0, uint32_t alignment = 1);

    // Places a w x h rectangle; false (and the skyline unchanged) when it does not fit. The
    // out values are its lower-left corner. A rectangle of width 0 takes the lowest spot and
    // changes nothing.
    bool insert(uint32_t w, uint32_t h, uint32_t& x, uint32_t& y);

    const std::vector<Segment>& getSkyline() const { return m_skyline; }
    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }

private:
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_padding;
    uint32_t m_alignment;
    std::vector<Segment> m_skyline;
};
