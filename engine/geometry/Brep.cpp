/*
 * Sizes a serialised block from its header counts and copies it into memory the Brep owns.
 */
#include "engine/geometry/Brep.h"

#include <cstring>

uint64_t Brep::getSerializedSize(const Header& header)
{
    // Widened before multiplying, since numEdges * 16 can exceed 32 bits.
    return uint64_t(header.numPoints) * 12 + uint64_t(header.numFaces) * 20 + uint64_t(header.numEdges) * 16;
}

std::unique_ptr<Brep> Brep::createFromData(const Header& header, const uint8_t* data)
{
    std::unique_ptr<Brep> brep(new Brep());
    brep->m_header = header;
    const uint64_t size = getSerializedSize(header);
    // Zero-filled, so null data leaves zeros; at least one byte keeps getData() non-null.
    brep->m_data = std::make_unique<uint8_t[]>(size > 0 ? size : 1);
    if (size > 0 && data != nullptr)
        std::memcpy(brep->m_data.get(), data, size);
    return brep;
}
