#pragma once

#include <cstdint>
#include <memory>

// The boundary representation of a splittable mesh or of one of its pieces, as its
// serialised block: a header of three counts and the records they size. For now it keeps
// the block as it was read; splitting interprets it.
class Brep
{
public:
    struct Header
    {
        uint16_t numPoints = 0; // 12 bytes each
        uint16_t numFaces = 0;  // 20 bytes each
        uint32_t numEdges = 0;  // 16 bytes each
    };
    static constexpr uint32_t HeaderSize = 8;

    // The bytes after the header, unpadded.
    static uint64_t getSerializedSize(const Header& header);
    // A copy of the getSerializedSize(header) bytes at data.
    static std::unique_ptr<Brep> createFromData(const Header& header, const uint8_t* data);

    const Header& getHeader() const { return m_header; }
    const uint8_t* getData() const { return m_data.get(); }
    uint64_t getDataSize() const { return getSerializedSize(m_header); }

private:
    Brep() = default;

    Header m_header;
    std::unique_ptr<uint8_t[]> m_data;
};
