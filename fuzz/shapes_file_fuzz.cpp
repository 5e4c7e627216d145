// The shapes-file reader over arbitrary bytes, plain and as an archive entry, read through
// the block buffer as a file from disk would be. Every indexed set read also goes through
// the foliage block-mesh packer, which takes the block shapes of foliage layers.

#include "base/io/File.h"
#include "engine/resource/StreamQueue.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/ShapesFileReader.h"
#include "engine/terrain/FoliageTransformGroup.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// Gives ShapesFileReader the input through an in-memory File that reports itself unbuffered, first
// as a plain file and then as an encrypted one. The file object only borrows the input bytes and
// tracks a position, and the entry function makes a new file, queue and set of tables for each
// pass. Indexed triangle sets found in the tables are packed while the tables still hold them.
class UnbufferedMemoryFile : public File
{
public:
    UnbufferedMemoryFile(const uint8_t* data, size_t size, bool encrypted)
        : m_data(data), m_size(size), m_encrypted(encrypted)
    {
    }
    bool isOpen() const override { return true; }
    bool isEncrypted() const override { return m_encrypted; }
    int32_t read(void* buffer, uint32_t count) override
    {
        // With 10 bytes and the position at 8, a request for 4 copies and returns 2; at the end it
        // returns 0. The subtraction can't wrap because the position never passes m_size.
        const size_t n = std::min<size_t>(count, m_size - m_position);
        std::memcpy(buffer, m_data + m_position, n);
        m_position += n;
        return static_cast<int32_t>(n);
    }
    int32_t write(const void*, uint32_t) override { return -1; }
    bool seek(uint64_t position) override
    {
        // A seek past the end stops at m_size and still reports success, which keeps the bound
        // that read() relies on.
        m_position = std::min<size_t>(position, m_size);
        return true;
    }
    int64_t tell() override { return static_cast<int64_t>(m_position); }
    int64_t getSize() override { return static_cast<int64_t>(m_size); }
    bool isEof() override { return m_position >= m_size; }
    int64_t getModificationTime() override { return 0; }
    bool isBuffered() const override { return false; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_encrypted;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool encrypted : {false, true}) {
        UnbufferedMemoryFile file(data, size, encrypted);
        StreamQueue queue;
        ShapesFileReader::Tables tables;
        ShapesFileReader::read(file, "fuzz.shapes", &queue, tables);
        for (const auto& entry : tables.shapes) {
            Geometry* geometry = entry.second;
            if (geometry == nullptr || (geometry->getKindFlags() & Geometry::KindIndexedTriangleSet) == 0)
                continue;
            if (auto* set = dynamic_cast<IndexedTriangleSet*>(geometry->getTriangleSet()))
                FoliageTransformGroup::createBlockMesh(*set, "fuzz");
        }
        // The loop above uses geometry borrowed from the tables, so the release has to come after
        // it.
        tables.releaseAll();
    }
    return 0;
}
