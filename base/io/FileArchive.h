#pragma once

class File;

// A read-only archive mounted for one directory. Entry paths are relative to that
// directory, with '/' separators, spelled as the caller spelled them after the prefix.
class FileArchive
{
public:
    FileArchive() = default;
    FileArchive(const FileArchive&) = delete;
    FileArchive& operator=(const FileArchive&) = delete;
    virtual ~FileArchive() = default;

    // The archive file was opened and can serve entries.
    virtual bool isOpen() const = 0;
    // A new File owned by the caller, or null.
    virtual File* openFile(const char* entryPath) = 0;
    virtual bool fileExists(const char* entryPath) = 0;
};
