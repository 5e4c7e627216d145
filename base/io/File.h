#pragma once

#include <cstdint>

// The one stream class every byte of the engine passes through. Whoever opened a File
// deletes it; deleting closes it. Seeking is absolute only. Not safe for concurrent
// use: one thread at a time per object.
class File
{
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    virtual ~File() = default;

    virtual bool isOpen() const = 0;
    // The data came out of an encrypted data archive.
    virtual bool isEncrypted() const { return false; }
    // A file of the device's own file system, so an operating-system copy of its path works.
    virtual bool isNativeFile() const { return false; }
    // Bytes delivered (0 at the end), or -1 when the stream is not open or failed.
    virtual int32_t read(void* buffer, uint32_t count) = 0;
    // Bytes written; read-only streams answer 0 or -1.
    virtual int32_t write(const void* buffer, uint32_t count) = 0;
    virtual bool seek(uint64_t position) = 0;
    virtual int64_t tell() = 0;
    virtual int64_t getSize() = 0;
    // The position is at or past the end.
    virtual bool isEof() = 0;
    // Whole seconds since 1970; 0 when the stream has none.
    virtual int64_t getModificationTime() = 0;
    // False tells writers of many small pieces to stage their output themselves.
    virtual bool isBuffered() const = 0;
};
