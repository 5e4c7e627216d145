/*
 * Collects generated text by copying it into the tail chunk of a linked list and opening a new
 * chunk when the tail cannot hold the text plus its NUL. Formatted appends put the current indent
 * in front and go through the same byte append, while whole buffers are joined by relinking or
 * copying chunks. takeData ends a build: it hands the text out as one array and leaves the list
 * empty, and toString is built on it. The indent lives apart from the chunks, so emptying or
 * moving the text does not reset it.
 */
#include "base/string/ChunkedTextBuffer.h"

#include <cstdio>
#include <cstring>

void ChunkedTextBuffer::ChunkList::clear()
{
    Chunk* chunk = head;
    while (chunk != nullptr) {
        Chunk* next = chunk->next;
        delete[] chunk->data;
        delete chunk;
        chunk = next;
    }
    head = nullptr;
    tail = nullptr;
}

ChunkedTextBuffer::Chunk* ChunkedTextBuffer::ChunkList::addChunk(uint32_t capacity)
{
    Chunk* chunk = new Chunk;
    chunk->data = new char[capacity];
    chunk->data[0] = '\0';
    chunk->capacity = capacity;
    if (tail != nullptr)
        tail->next = chunk;
    else
        head = chunk;
    tail = chunk;
    return chunk;
}

void ChunkedTextBuffer::ChunkList::takeAll(ChunkList& other)
{
    if (other.head == nullptr || &other == this)
        return;
    if (tail != nullptr)
        tail->next = other.head;
    else
        head = other.head;
    tail = other.tail;
    other.head = nullptr;
    other.tail = nullptr;
}

void ChunkedTextBuffer::append(const char* text)
{
    if (text != nullptr)
        appendBytes(text, static_cast<uint32_t>(strlen(text)));
}

void ChunkedTextBuffer::appendBytes(const char* bytes, uint32_t count)
{
    if (count == 0)
        return;
    // Only the tail is tried, so room left in earlier chunks stays unused. After appendBuffer the
    // tail is the chunk taken over, and writing goes on there.
    Chunk* chunk = m_chunks.tail;
    // The sum is taken in 64 bits so that a huge count cannot wrap past the test.
    if (chunk == nullptr || static_cast<uint64_t>(chunk->length) + count >= chunk->capacity) {
        if (count == UINT32_MAX)
            return; // no room for the NUL in a 32-bit capacity
        // A text of 65535 bytes fills a standard chunk together with its NUL; one of 65536 bytes
        // gets a chunk of 65537.
        chunk = m_chunks.addChunk(count >= ChunkSize ? count + 1 : ChunkSize);
    }
    memcpy(chunk->data + chunk->length, bytes, count);
    chunk->length += count;
    chunk->data[chunk->length] = '\0';
}

void ChunkedTextBuffer::appendFormatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    appendFormattedV(format, args);
    va_end(args);
}

void ChunkedTextBuffer::appendFormattedV(const char* format, va_list args)
{
    appendBytes(m_indentString.data(), static_cast<uint32_t>(m_indentString.size()));
    char buffer[256];
    va_list copy;
    // A va_list cannot be read again once vsnprintf has used it, so each of the two passes works
    // on its own copy.
    va_copy(copy, args);
    const int length = vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    if (length < 0)
        return;
    // The reported length leaves out the NUL, so 255 bytes still fit here and 256 take the second
    // pass.
    if (static_cast<size_t>(length) < sizeof(buffer)) {
        appendBytes(buffer, static_cast<uint32_t>(length));
        return;
    }
    std::string large(static_cast<size_t>(length) + 1, '\0');
    va_copy(copy, args);
    const int again = vsnprintf(large.data(), large.size(), format, copy);
    va_end(copy);
    if (again == length)
        appendBytes(large.data(), static_cast<uint32_t>(length));
}

void ChunkedTextBuffer::changeIndent(int32_t delta)
{
    // Summed in 64 bits so that the clamp sees the true result. The clamped part is forgotten:
    // indent 2 changed by -5 gives 0, and +4 then gives 4.
    const int64_t level = static_cast<int64_t>(m_indent) + delta;
    m_indent = level < 0 ? 0 : (level > INT32_MAX ? INT32_MAX : static_cast<int32_t>(level));
    m_indentString.assign(static_cast<size_t>(m_indent), ' ');
}

void ChunkedTextBuffer::appendBuffer(ChunkedTextBuffer& other)
{
    m_chunks.takeAll(other.m_chunks);
}

void ChunkedTextBuffer::copyFrom(const ChunkedTextBuffer& other)
{
    if (&other == this)
        return;
    for (const Chunk* chunk = other.m_chunks.head; chunk != nullptr; chunk = chunk->next) {
        // Sized without spare room, so the next append after a copy opens a new chunk.
        Chunk* copy = m_chunks.addChunk(chunk->length + 1);
        memcpy(copy->data, chunk->data, chunk->length + 1);
        copy->length = chunk->length;
    }
}

char* ChunkedTextBuffer::takeData(bool withNul, uint32_t& length)
{
    const Chunk* head = m_chunks.head;
    if (head == nullptr) {
        if (!withNul) {
            length = 0;
            return nullptr;
        }
        length = 1;
        char* data = new char[1];
        data[0] = '\0';
        return data;
    }
    // A single chunk gives its array away uncopied and only the node is deleted; the array may be
    // larger than the reported length.
    if (head->next == nullptr) {
        char* data = head->data;
        length = head->length + (withNul ? 1 : 0);
        delete head;
        m_chunks.head = nullptr;
        m_chunks.tail = nullptr;
        return data;
    }
    uint64_t total = 0;
    for (const Chunk* chunk = head; chunk != nullptr; chunk = chunk->next)
        total += chunk->length;
    if (withNul)
        ++total;
    if (total > UINT32_MAX) {
        // More than a 32-bit length can tell: the text is dropped rather than cut silently.
        m_chunks.clear();
        length = 0;
        return nullptr;
    }
    char* data = new char[total == 0 ? 1 : total];
    uint32_t offset = 0;
    for (const Chunk* chunk = head; chunk != nullptr; chunk = chunk->next) {
        memcpy(data + offset, chunk->data, chunk->length);
        offset += chunk->length;
    }
    if (withNul)
        data[offset] = '\0';
    length = static_cast<uint32_t>(total);
    m_chunks.clear();
    return data;
}

void ChunkedTextBuffer::toString(std::string& target)
{
    uint32_t length = 0;
    char* data = takeData(true, length);
    if (data == nullptr) {
        target.clear();
        return;
    }
    // The length includes the NUL, so the scan ends there at the latest; a NUL inside the text
    // cuts the string at that point.
    target.assign(data, strnlen(data, length));
    delete[] data;
}
