#include "base/io/CompressedFileOutput.h"

#include "base/io/File.h"
#include "base/log/LogManager.h"

#include <algorithm>
#include <cstring>
#include <new>

CompressedFileOutput::CompressedFileOutput(File* file) : m_file(file)
{
    // Without a buffer every byte is a write of its own, which a buffered File absorbs.
    if (file != nullptr && !file->isBuffered())
        m_buffer = new (std::nothrow) uint8_t[BufferSize];
}

CompressedFileOutput::~CompressedFileOutput()
{
    delete[] m_buffer;
}

void CompressedFileOutput::write(const uint8_t* data, uint32_t count)
{
    if (m_buffer == nullptr) {
        for (uint32_t i = 0; i < count; ++i)
            writeChar(data[i]);
        return;
    }
    m_byteCount += count;
    while (count > 0) {
        const uint32_t n = std::min(count, BufferSize - m_fill);
        std::memcpy(m_buffer + m_fill, data, n);
        m_fill += n;
        data += n;
        count -= n;
        if (m_fill == BufferSize)
            flush();
    }
}

void CompressedFileOutput::flush()
{
    if (m_buffer != nullptr && m_fill > 0)
        writeOut(m_buffer, m_fill);
    m_fill = 0;
}

void CompressedFileOutput::writeOut(const uint8_t* data, uint32_t count)
{
    if (m_file != nullptr && m_file->write(data, count) == static_cast<int32_t>(count))
        return;
    // One message per failed block; a File written byte by byte reports its first failure only.
    if (m_buffer != nullptr || !m_failed)
        LogManager::getInstance().printError("ERROR: CompressedFileOutput::writeChar failed\n");
    m_failed = true;
}
