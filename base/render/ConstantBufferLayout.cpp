/*
 * Packs the variables of a constant buffer into rows of four floats and turns the layout into
 * bytes and back. addEntry gathers entries with provisional offsets, and finalize then reorders
 * them and assigns packed ones, so it belongs after the last addEntry. serialize,
 * getSerializedSize and deserialize share one record format and have to change together. Offsets
 * count floats, record sizes count bytes.
 */
#include "base/render/ConstantBufferLayout.h"

#include "base/io/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t RowFloats = 4;
// 2 + 1 + 1 + 2 bytes, which has to match what serialize writes after each name.
constexpr uint32_t EntryFixedBytes = 6; // offset, rows, columns, array count

// 5 becomes (5 + 3) / 4 * 4 = 8, while 4 stays 4.
uint32_t roundUpToRow(uint32_t offset) { return (offset + RowFloats - 1) / RowFloats * RowFloats; }

// For a matrix the columns do not count: 3 rows take 12 floats.
uint32_t getSizeWithoutArray(const ConstantBufferEntry& e)
{
    return e.rows != 0 ? e.rows * RowFloats : std::max<uint32_t>(e.columns, 1);
}

// 3-vectors are left out so that finalize can still fill their fourth float.
bool takesWholeRows(const ConstantBufferEntry& e) { return e.columns == 4 || e.rows != 0 || e.arrayCount != 0; }

bool isScalar(const ConstantBufferEntry& e) { return e.columns == 0 || e.columns == 1; }

// Text must hold no zero byte, because reading back stops at the first one.
uint8_t* writeText(uint8_t* out, const std::string& text)
{
    memcpy(out, text.c_str(), text.size() + 1);
    return out + text.size() + 1;
}

// Shifting byte by byte keeps the record independent of the host's byte order and alignment:
// 0x1234 in 2 bytes gives 0x34, 0x12.
uint8_t* writeLittleEndian(uint8_t* out, uint32_t value, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes; ++i)
        *out++ = static_cast<uint8_t>(value >> (8 * i));
    return out;
}
} // namespace

uint32_t ConstantBufferEntry::getSize() const
{
    return getSizeWithoutArray(*this) * std::max<uint32_t>(arrayCount, 1);
}

void ConstantBufferLayout::addEntry(const std::string& name, uint8_t rows, uint8_t columns, uint16_t arrayCount)
{
    ConstantBufferEntry entry{name, 0, rows, columns, arrayCount};
    // With a 4-vector at 0, the scalars added next land at 4, 8 and 12, since each end plus 1
    // passes 4.
    const uint32_t end = m_entries.empty() ? 0 : m_entries.back().offset + m_entries.back().getSize();
    // Compared with one row as such, not with the room left in end's row.
    const bool nextRow = end + getSizeWithoutArray(entry) > RowFloats || arrayCount != 0;
    entry.offset = static_cast<uint16_t>(nextRow ? roundUpToRow(end) : end);
    m_entries.push_back(entry);
}

bool ConstantBufferLayout::findEntry(const std::string& name, uint32_t& index) const
{
    for (uint32_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].name == name) {
            index = i;
            return true;
        }
    }
    index = 0;
    return false;
}

// Indexes found earlier no longer hold afterwards. Scalar a, 3-vector b, 2-vector c, 4-row matrix
// d and scalar e become d at 0, b at 16, a at 19, c at 20 and e at 22.
void ConstantBufferLayout::finalize()
{
    std::vector<ConstantBufferEntry> work;
    work.swap(m_entries);
    uint32_t offset = 0;
    // Moves the entry out before erasing its slot; the erase invalidates iterators into work, so
    // callers go on from the returned one or search again.
    auto place = [&](std::vector<ConstantBufferEntry>::iterator it, uint32_t at) {
        it->offset = static_cast<uint16_t>(at);
        m_entries.push_back(std::move(*it));
        return work.erase(it);
    };
    auto findFirst = [&](auto predicate) { return std::find_if(work.begin(), work.end(), predicate); };

    for (auto it = work.begin(); it != work.end();) {
        if (!takesWholeRows(*it)) {
            ++it;
            continue;
        }
        // Each array element starts a row, so a scalar array of 3 takes 4 * 1 * 3 = 12 floats.
        const uint32_t size = RowFloats * std::max<uint32_t>(it->rows, 1) * std::max<uint32_t>(it->arrayCount, 1);
        it = place(it, offset);
        offset += size;
    }
    for (auto it = findFirst([](const ConstantBufferEntry& e) { return e.columns == 3; }); it != work.end();
         it = findFirst([](const ConstantBufferEntry& e) { return e.columns == 3; })) {
        place(it, offset);
        // Matrices and arrays have already left work, so testing the columns is enough here.
        const auto scalar = findFirst(isScalar);
        if (scalar != work.end())
            place(scalar, offset + 3);
        offset += RowFloats;
    }
    auto isVector2 = [](const ConstantBufferEntry& e) { return e.columns == 2; };
    for (auto it = findFirst(isVector2); it != work.end(); it = findFirst(isVector2)) {
        place(it, offset);
        const auto second = findFirst(isVector2);
        if (second != work.end()) {
            place(second, offset + 2);
        } else {
            // No 2-vector remains, so up to two scalars fill the third and fourth floats.
            for (uint32_t slot = 2; slot < RowFloats && !work.empty(); ++slot)
                place(work.begin(), offset + slot);
        }
        offset += RowFloats;
    }
    while (!work.empty())
        place(work.begin(), offset++);
}

// Counts the zero after each name and 4 bytes for the entry count: layout "Cb" with one entry "x"
// takes 7 + 8 = 15.
uint32_t ConstantBufferLayout::getSerializedSize() const
{
    uint32_t size = static_cast<uint32_t>(m_name.size()) + 1 + 4;
    for (const ConstantBufferEntry& e : m_entries)
        size += static_cast<uint32_t>(e.name.size()) + 1 + EntryFixedBytes;
    return size;
}

uint32_t ConstantBufferLayout::serialize(uint8_t* destination) const
{
    uint8_t* out = writeText(destination, m_name);
    out = writeLittleEndian(out, static_cast<uint32_t>(m_entries.size()), 4);
    for (const ConstantBufferEntry& e : m_entries) {
        out = writeText(out, e.name);
        out = writeLittleEndian(out, e.offset, 2);
        out = writeLittleEndian(out, e.rows, 1);
        out = writeLittleEndian(out, e.columns, 1);
        out = writeLittleEndian(out, e.arrayCount, 2);
    }
    return static_cast<uint32_t>(out - destination);
}

uint32_t ConstantBufferLayout::deserialize(const uint8_t* source, uint32_t available)
{
    ByteReader reader(source, available);
    std::string name;
    uint32_t count = 0;
    if (!reader.nulTerminatedString(name) || !reader.u32(count))
        return 0;
    // Every entry takes at least 7 bytes, so a count past that cannot be true.
    if (!reader.fits(count, EntryFixedBytes + 1))
        return 0;
    // Allocated after the count check, so a damaged count cannot ask for billions of entries.
    std::vector<ConstantBufferEntry> entries(count);
    for (ConstantBufferEntry& e : entries) {
        if (!reader.nulTerminatedString(e.name) || !reader.u16(e.offset) || !reader.u8(e.rows) ||
            !reader.u8(e.columns) || !reader.u16(e.arrayCount))
            return 0;
    }
    // Members change only once the whole record has been read. Success consumes at least 5 bytes,
    // so 0 can stand for failure.
    m_name.swap(name);
    m_entries.swap(entries);
    return static_cast<uint32_t>(reader.position());
}
