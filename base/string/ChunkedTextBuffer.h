#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// Generated text collected in large chunks, so that appending never moves what is already
// written; the chunks are joined once at the end. Every chunk keeps a NUL behind its text.
class ChunkedTextBuffer
{
public:
    static constexpr uint32_t ChunkSize = 65536;

    struct Chunk
    {
        char* data = nullptr;
        uint32_t length = 0;
        uint32_t capacity = 0;
        Chunk* next = nullptr;
    };

    // A singly linked list of chunks that owns them.
    class ChunkList
    {
    public:
        ChunkList() = default;
        ~ChunkList() { clear(); }
        ChunkList(const ChunkList&) = delete;
        ChunkList& operator=(const ChunkList&) = delete;

        void clear();
        // Appends a chunk of the given capacity and makes it the tail.
        Chunk* addChunk(uint32_t capacity);
        // Moves every chunk of the other list behind the tail.
        void takeAll(ChunkList& other);

        Chunk* head = nullptr;
        Chunk* tail = nullptr;
    };

    ChunkedTextBuffer() = default;
    ChunkedTextBuffer(const ChunkedTextBuffer&) = delete;
    ChunkedTextBuffer& operator=(const ChunkedTextBuffer&) = delete;

    void clear() { m_chunks.clear(); }
    void append(const char* text);
    void appendBytes(const char* bytes, uint32_t count);
    // The indent first, then the formatted text; nothing more when formatting fails.
    void appendFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void appendFormattedV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void changeIndent(int32_t delta);
    // Moves the other buffer's chunks behind this one's; the other is left empty.
    void appendBuffer(ChunkedTextBuffer& other);
    // Appends copies of the other buffer's chunks, each sized to its text.
    void copyFrom(const ChunkedTextBuffer& other);
    // The whole text as one array (new[]) the caller deletes, and its length; the buffer is
    // empty afterwards. Without chunks: a lone NUL when asked for one, else null and 0.
    char* takeData(bool withNul, uint32_t& length);
    // Replaces the target with the text; the buffer is empty afterwards.
    void toString(std::string& target);

    int32_t getIndent() const { return m_indent; }
    const std::string& getIndentString() const { return m_indentString; }
    const ChunkList& getChunks() const { return m_chunks; }
    ChunkList& getChunks() { return m_chunks; }

private:
    ChunkList m_chunks;
    int32_t m_indent = 0;
    std::string m_indentString;
};
