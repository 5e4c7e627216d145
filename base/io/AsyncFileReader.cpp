#include "base/io/AsyncFileReader.h"

#include "base/log/LogManager.h"

#include <algorithm>
#include <cstring>
#include <new>

std::atomic<uint32_t> AsyncFileReader::s_liveReaders{0};

template <typename Record>
void AsyncFileReader::Queue<Record>::push(Record* record)
{
    Record* head = m_head.load();
    do {
        record->next = head;
    } while (!m_head.compare_exchange_weak(head, record));
}

template <typename Record>
Record* AsyncFileReader::Queue<Record>::take()
{
    if (m_private == nullptr) {
        // The stack holds the newest first; turned around, the oldest comes first.
        Record* stack = m_head.exchange(nullptr);
        while (stack != nullptr) {
            Record* next = stack->next;
            stack->next = m_private;
            m_private = stack;
            stack = next;
        }
    }
    Record* record = m_private;
    if (record != nullptr) {
        m_private = record->next;
        record->next = nullptr;
    }
    return record;
}

template <typename Record>
void AsyncFileReader::Queue<Record>::release()
{
    for (Record* list : {m_private, m_head.exchange(nullptr)}) {
        while (list != nullptr) {
            Record* next = list->next;
            delete list;
            list = next;
        }
    }
    m_private = nullptr;
}

AsyncFileReader::AsyncFileReader(const char* path, uint32_t chunkSize, uint32_t chunkCount)
    : m_path(path != nullptr ? path : ""), m_file(m_path.c_str())
{
    const uint32_t live = s_liveReaders.fetch_add(1) + 1;
    if (live > MaxLiveReaders)
        LogManager::getInstance().printError("Too many AsyncFileReader at the same time: %u", live);
    if (!m_file.isOpen())
        return;

    LogManager& log = LogManager::getInstance();
    if (chunkSize == 0 || chunkCount == 0) {
        log.printError("Error: AsyncFileReader for '%s' needs at least one chunk of at least one byte\n",
                       m_path.c_str());
        return;
    }
    const int64_t size = m_file.getSize();
    if (size < 0) {
        log.printError("Error: AsyncFileReader cannot tell the size of '%s'\n", m_path.c_str());
        return;
    }
    for (uint32_t i = 0; i < chunkCount; ++i) {
        Chunk* chunk = new (std::nothrow) Chunk;
        if (chunk != nullptr)
            chunk->buffer = new (std::nothrow) uint8_t[chunkSize];
        if (chunk == nullptr || chunk->buffer == nullptr) {
            delete chunk;
            log.printError("Error: AsyncFileReader for '%s' cannot allocate %u chunks of %u bytes\n", m_path.c_str(),
                           chunkCount, chunkSize);
            m_freeChunks.release();
            return;
        }
        chunk->capacity = chunkSize;
        m_freeChunks.push(chunk);
    }

    m_size = static_cast<uint64_t>(size);
    const int64_t time = m_file.getFileInfo();
    m_modificationTime = time > 0 ? static_cast<uint64_t>(time) : 0;
    m_stopCommand = new Command;
    if (!m_worker.start(&AsyncFileReader::workerMain, this, -1, "BRAXEN AsyncFileReader", WorkerPriorityLevel,
                        WorkerStackSize)) {
        m_size = 0;
        m_modificationTime = 0;
        return;
    }
    for (uint32_t i = 0; i < chunkCount; ++i)
        m_work.signal();
    m_open = true;
}

AsyncFileReader::~AsyncFileReader()
{
    if (m_open) {
        m_commands.push(m_stopCommand);
        m_stopCommand = nullptr;
        m_work.signal();
        m_worker.join();
    }
    delete m_stopCommand;
    delete m_current;
    m_current = nullptr;
    s_liveReaders.fetch_sub(1);
    m_freeChunks.release();
    m_filledChunks.release();
    m_commands.release();
}

void AsyncFileReader::workerMain(void* reader, const std::atomic<bool>&)
{
    static_cast<AsyncFileReader*>(reader)->runWorker();
}

// Every wake matches one queued record; commands are served first, so a stop or a seek
// waits for at most the chunk being read.
void AsyncFileReader::runWorker()
{
    m_file.seek(0);
    uint64_t readOffset = 0;
    bool positioned = true; // false after a seek the file refused: no data until the next one
    bool reported = false;
    m_work.wait();
    for (;;) {
        if (Command* command = m_commands.take()) {
            const uint32_t kind = command->kind;
            const uint64_t target = command->offset;
            delete command;
            if (kind == StopCommand)
                return;
            if (kind == SeekCommand) {
                readOffset = target;
                positioned = m_file.seek(target);
            }
            m_work.wait();
            continue;
        }
        Chunk* chunk = m_freeChunks.take();
        if (chunk == nullptr) {
            m_work.wait();
            continue;
        }
        chunk->offset = readOffset;
        const int32_t got = positioned ? m_file.read(chunk->buffer, chunk->capacity) : 0;
        uint32_t fill = 0;
        if (got > 0) {
            fill = std::min(static_cast<uint32_t>(got), chunk->capacity);
        } else if (got < 0) {
            // The chunk goes out empty, and the file goes back to where the data continues,
            // so that a later read that succeeds delivers the right bytes.
            if (!reported) {
                LogManager::getInstance().printError("Error: AsyncFileReader could not read '%s' at offset %llu\n",
                                                     m_path.c_str(), static_cast<unsigned long long>(readOffset));
                reported = true;
            }
            positioned = m_file.seek(readOffset);
        }
        chunk->fill = fill;
        readOffset += fill;
        // The chunk belongs to the consumer from the push on.
        m_filledChunks.push(chunk);
        m_dataReady.signal();
        m_work.wait();
    }
}

void AsyncFileReader::recycle(Chunk* chunk)
{
    m_freeChunks.push(chunk);
    m_work.signal();
}

int32_t AsyncFileReader::read(void* buffer, uint32_t count)
{
    if (!m_open || (buffer == nullptr && count > 0))
        return -1;
    count = std::min<uint32_t>(count, INT32_MAX);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (count > 0 && !isEof()) {
        if (m_current == nullptr) {
            m_positionInChunk = 0;
            m_current = m_filledChunks.take();
            if (m_current == nullptr)
                break;
            ++m_takenCount;
        }
        Chunk* chunk = m_current;
        if (chunk->offset + m_positionInChunk != m_position) {
            // Read before a seek.
            m_current = nullptr;
            recycle(chunk);
            continue;
        }
        if (chunk->fill == 0) {
            // Nothing at this offset for now (past the end, or the file failed): going on
            // would only chase the worker's next empty chunk.
            m_current = nullptr;
            recycle(chunk);
            break;
        }
        const uint32_t n = std::min(count, chunk->fill - m_positionInChunk);
        memcpy(out + total, chunk->buffer + m_positionInChunk, n);
        m_positionInChunk += n;
        if (m_positionInChunk == chunk->fill) {
            m_current = nullptr;
            recycle(chunk);
        }
        m_position += n;
        total += n;
        count -= n;
    }
    return static_cast<int32_t>(total);
}

bool AsyncFileReader::seek(uint64_t position)
{
    if (!m_open)
        return false;
    Command* command = new Command;
    command->kind = SeekCommand;
    command->offset = position;
    m_commands.push(command);
    m_work.signal();
    m_position = position;
    return true;
}

void AsyncFileReader::waitForPrefetch()
{
    if (m_current != nullptr || isEof())
        return;
    // The chunks taken so far left their signals behind; use them up first.
    for (; m_takenCount > 0; --m_takenCount)
        m_dataReady.wait();
    m_dataReady.wait();
    // Counted again for the chunk that is now queued.
    m_dataReady.signal();
}
