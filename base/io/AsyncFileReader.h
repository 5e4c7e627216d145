#pragma once

#include "base/io/File.h"
#include "base/io/ScopedFile.h"
#include "base/thread/Semaphore.h"
#include "base/thread/Thread.h"

#include <atomic>
#include <cstdint>
#include <string>

// A read-only File that a worker thread of its own reads sequentially, a chunk at a time,
// ahead of the consumer. read never waits for the disk: it copies what has arrived and
// may return fewer bytes than asked, even 0 before the end; waitForPrefetch blocks until
// something has arrived. The file opens through the FileManager, so archive entries work.
// One consumer thread only. All chunks are made at construction and circulate between
// the worker and the consumer through three lock-free queues.
class AsyncFileReader : public File
{
public:
    // More live readers than this are logged (and allowed).
    static constexpr uint32_t MaxLiveReaders = 2;
    static constexpr uint32_t WorkerStackSize = 8192;
    static constexpr int32_t WorkerPriorityLevel = 1;

    AsyncFileReader(const char* path, uint32_t chunkSize, uint32_t chunkCount);
    // Stops the worker (it finishes at most the chunk it is reading) and frees every chunk.
    ~AsyncFileReader() override;

    bool isOpen() const override { return m_open; }
    // What the read-ahead has delivered at the position, -1 when not open. Never blocks.
    int32_t read(void* buffer, uint32_t count) override;
    int32_t write(const void*, uint32_t) override { return -1; }
    // Nothing is clamped: past the end, reads answer 0 and isEof stays false.
    bool seek(uint64_t position) override;
    int64_t tell() override { return static_cast<int64_t>(m_position); }
    int64_t getSize() override { return static_cast<int64_t>(m_size); }
    // Not open, or the position is exactly the size.
    bool isEof() override { return !m_open || m_position == m_size; }
    int64_t getModificationTime() override { return static_cast<int64_t>(m_modificationTime); }
    bool isBuffered() const override { return true; }

    // Returns once a chunk is ready (at once at the end or while a chunk is in hand).
    void waitForPrefetch();

    static uint32_t getLiveReaderCount() { return s_liveReaders.load(); }

private:
    struct Chunk
    {
        ~Chunk() { delete[] buffer; }

        Chunk* next = nullptr;
        uint8_t* buffer = nullptr;
        uint32_t capacity = 0;
        uint32_t fill = 0;
        uint64_t offset = 0;
    };

    enum CommandKind : uint32_t { StopCommand = 0, SeekCommand = 1 };

    struct Command
    {
        Command* next = nullptr;
        uint32_t kind = StopCommand;
        uint64_t offset = 0;
    };

    // Any thread pushes; one thread takes, oldest first. A push installs the record as the
    // head with a compare-and-swap; the taker detaches the whole stack at once, so no
    // record is ever read while another thread might still unlink it.
    template <typename Record>
    class Queue
    {
    public:
        void push(Record* record);
        // Null when nothing is queued. Taker's thread only.
        Record* take();
        // Frees everything queued; no other thread may use the queue any more.
        void release();

    private:
        std::atomic<Record*> m_head{nullptr};
        Record* m_private = nullptr; // the taker's detached records, oldest first
    };

    static void workerMain(void* reader, const std::atomic<bool>& stopFlag);
    void runWorker();
    // Hands a chunk the consumer is done with back to the worker.
    void recycle(Chunk* chunk);

    static std::atomic<uint32_t> s_liveReaders;

    bool m_open = false;
    uint64_t m_size = 0;
    uint64_t m_modificationTime = 0;
    std::string m_path; // for the worker's error line
    ScopedFile m_file;  // the worker's alone once it runs

    Semaphore m_dataReady; // one signal per filled chunk
    Semaphore m_work;      // one signal per free chunk or command
    Queue<Chunk> m_freeChunks;
    Queue<Chunk> m_filledChunks;
    Queue<Command> m_commands;
    Command* m_stopCommand = nullptr; // made up front, so destruction cannot fail to allocate
    Thread m_worker;

    // The consumer's own state.
    uint64_t m_position = 0;
    Chunk* m_current = nullptr;
    uint32_t m_positionInChunk = 0;
    uint32_t m_takenCount = 0; // chunks taken whose data-ready signal is still counted
};
