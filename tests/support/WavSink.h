/*
 * Records what an audio queue plays so that a test can inspect it in memory or as a file. open
 * stores the format, write appends each buffer, and close builds the header from both and writes
 * the file in one go. One mutex guards the recording, and the copying getters take it too.
 */
#pragma once

// An output-queue sink that keeps every played byte and, when the queue is disposed, writes
// them as a 16-bit PCM WAVE file through the atomic file writer.

#include "base/io/FileUtilWholeFile.h"
#include "platform/linux/audiotoolbox/AudioQueueStandIn.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace test
{
class WavSink : public AudioQueueStandIn::Sink
{
public:
    explicit WavSink(std::string path) : m_path(std::move(path)) {}

    void open(const AudioStreamBasicDescription& format) override
    {
        std::lock_guard lock(m_mutex);
        m_format = format;
        m_opened = true;
    }
    // The bytes are copied, so the caller's buffer may be reused at once.
    void write(const void* data, uint32_t bytes) override
    {
        std::lock_guard lock(m_mutex);
        m_data.append(static_cast<const char*>(data), bytes);
        ++m_buffers;
    }
    void close() override
    {
        std::lock_guard lock(m_mutex);
        m_written = FileUtil::writeFileAtomically(m_path.c_str(), [this](const char* temporary) {
            FILE* file = std::fopen(temporary, "wb");
            if (file == nullptr)
                return false;
            const std::string header = makeHeader();
            const bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
                            std::fwrite(m_data.data(), 1, m_data.size(), file) == m_data.size();
            // fclose comes first so that the file is closed even after a short write; a failed
            // close also counts as failure.
            return std::fclose(file) == 0 && ok;
        });
    }

    std::string data() const
    {
        std::lock_guard lock(m_mutex);
        return m_data;
    }
    AudioStreamBasicDescription format() const
    {
        std::lock_guard lock(m_mutex);
        return m_format;
    }
    uint32_t buffers() const
    {
        std::lock_guard lock(m_mutex);
        return m_buffers;
    }
    bool opened() const { return m_opened; }
    bool written() const { return m_written; }

private:
    // Takes no lock: close calls it while holding m_mutex, which is not recursive.
    std::string makeHeader() const
    {
        std::string h;
        auto u32 = [&h](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        auto u16 = [&h](uint32_t v) {
            h.push_back(static_cast<char>(v & 0xFF));
            h.push_back(static_cast<char>((v >> 8) & 0xFF));
        };
        const uint32_t rate = static_cast<uint32_t>(m_format.mSampleRate);
        h += "RIFF";
        // RIFF counts what follows its first 8 bytes, so 16000 bytes of data give 16036.
        u32(36 + static_cast<uint32_t>(m_data.size()));
        h += "WAVEfmt ";
        u32(16);
        u16(1);
        u16(m_format.mChannelsPerFrame);
        u32(rate);
        u32(rate * m_format.mBytesPerFrame);
        u16(m_format.mBytesPerFrame);
        u16(m_format.mBitsPerChannel);
        h += "data";
        u32(static_cast<uint32_t>(m_data.size()));
        return h;
    }

    std::string m_path;
    mutable std::mutex m_mutex;
    AudioStreamBasicDescription m_format{};
    std::string m_data;
    uint32_t m_buffers = 0;
    bool m_opened = false;
    bool m_written = false;
};
} // namespace test
