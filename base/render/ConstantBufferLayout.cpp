#include "base/render/ConstantBufferLayout.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t RowFloats = 4;
constexpr uint32_t EntryFixedBytes = 6; // offset, rows, columns, array count

uint32_t roundUpToRow(uint32_t offset) { return (offset + RowFloats - 1) / RowFloats * RowFloats; }

uint32_t getSizeWithoutArray(const ConstantBufferEntry& e)
{
    return e.rows != 0 ? e.rows * RowFloats : std::max<uint32_t>(e.columns, 1);
}

bool takesWholeRows(const ConstantBufferEntry& e) { return e.columns == 4 || e.rows != 0 || e.arrayCount != 0; }

bool isScalar(const ConstantBufferEntry& e) { return e.columns == 0 || e.columns == 1; }

// Bounded little-endian reads over one record; every read fails once the bytes run out.
class RecordReader
{
public:
    RecordReader(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}

    bool readText(std::string& text)
    {
        if (m_data == nullptr)
            return false;
        const void* end = memchr(m_data + m_position, 0, m_size - m_position);
        if (end == nullptr)
            return false;
        const uint32_t length = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - (m_data + m_position));
        text.assign(reinterpret_cast<const char*>(m_data + m_position), length);
        m_position += length + 1;
        return true;
    }
    bool readU8(uint8_t& value) { return readLittleEndian(value, 1); }
    bool readU16(uint16_t& value) { return readLittleEndian(value, 2); }
    bool readU32(uint32_t& value) { return readLittleEndian(value, 4); }
    uint32_t getRemaining() const { return m_size - m_position; }
    uint32_t getPosition() const { return m_position; }

private:
    template <typename T> bool readLittleEndian(T& value, uint32_t bytes)
    {
        if (m_data == nullptr || getRemaining() < bytes)
            return false;
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i)
            v |= uint32_t(m_data[m_position + i]) << (8 * i);
        value = static_cast<T>(v);
        m_position += bytes;
        return true;
    }

    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_position = 0;
};

uint8_t* writeText(uint8_t* out, const std::string& text)
{
    memcpy(out, text.c_str(), text.size() + 1);
    return out + text.size() + 1;
}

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

void ConstantBufferLayout::finalize()
{
    std::vector<ConstantBufferEntry> work;
    work.swap(m_entries);
    uint32_t offset = 0;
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
        const uint32_t size = RowFloats * std::max<uint32_t>(it->rows, 1) * std::max<uint32_t>(it->arrayCount, 1);
        it = place(it, offset);
        offset += size;
    }
    for (auto it = findFirst([](const ConstantBufferEntry& e) { return e.columns == 3; }); it != work.end();
         it = findFirst([](const ConstantBufferEntry& e) { return e.columns == 3; })) {
        place(it, offset);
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
            for (uint32_t slot = 2; slot < RowFloats && !work.empty(); ++slot)
                place(work.begin(), offset + slot);
        }
        offset += RowFloats;
    }
    while (!work.empty())
        place(work.begin(), offset++);
}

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
    RecordReader reader(source, available);
    std::string name;
    uint32_t count = 0;
    if (!reader.readText(name) || !reader.readU32(count))
        return 0;
    // Every entry takes at least 7 bytes, so a count past that cannot be true.
    if (count > reader.getRemaining() / (EntryFixedBytes + 1))
        return 0;
    std::vector<ConstantBufferEntry> entries(count);
    for (ConstantBufferEntry& e : entries) {
        if (!reader.readText(e.name) || !reader.readU16(e.offset) || !reader.readU8(e.rows) ||
            !reader.readU8(e.columns) || !reader.readU16(e.arrayCount))
            return 0;
    }
    m_name.swap(name);
    m_entries.swap(entries);
    return reader.getPosition();
}
