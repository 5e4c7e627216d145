#pragma once

#include "base/io/MD5Util.h"
#include "base/thread/Mutex.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

class File;

// MD5 digests of files followed by a salt text, kept from one run to the next in the
// profile folder so that unchanged files need not be read again. An entry is trusted only
// while its file's size and modification time match the ones stored with it; they are
// compared on every request. The cache file carries a keyed check (HMAC-SHA256 cut to 16
// bytes) over its entry count and records: a file that fails it is ignored as a whole
// and replaced at the next save.
//
// File layout, little-endian: "!NiZ", u32 0, 16-byte check, u32 count, then per entry
// 48 bytes: key, digest, u64 modification time, u64 size.
class FileDigestCache
{
public:
    static constexpr const char* FileName = "AVD_52946.dat";
    static constexpr uint32_t HeaderSize = 28;
    static constexpr uint32_t RecordSize = 48;
    static constexpr uint32_t CheckSize = 16;
    // Larger files are not cache files this engine wrote (over a million entries).
    static constexpr uint64_t MaxFileSize = 64u << 20;
    // Files are digested through one buffer of at most this many bytes.
    static constexpr uint32_t ReadPieceSize = 1u << 20;

    // MD5 of the path, ";*?" and the salt.
    using Key = std::array<uint8_t, MD5Util::DigestSize>;

    struct Entry
    {
        uint64_t modificationTime = 0; // seconds
        uint64_t size = 0;
        // Checked against the file system, or computed, in this run; only these are saved.
        bool confirmed = false;
        uint8_t digest[MD5Util::DigestSize] = {};
    };

    static FileDigestCache& getInstance();

    FileDigestCache() = default;
    FileDigestCache(const FileDigestCache&) = delete;
    FileDigestCache& operator=(const FileDigestCache&) = delete;

    // Sets the cache path to the directory (ending in '/') followed by FileName and reads
    // it; the path stays set when the file is refused, so the next save replaces it.
    bool load(const char* profileDirectory);
    // Writes the confirmed entries; false without a load or when the file is not written whole.
    bool save();
    // The bytes of a whole cache file; nothing is added unless they pass every check.
    bool loadFromBuffer(const uint8_t* data, uint64_t size);

    // The digest of the file (opened natively, never from an archive) followed by the salt,
    // from the cache while the file's size and time are unchanged. False when the file
    // cannot be read.
    bool getFileDigest(const char* path, const char* salt, bool useCache, uint8_t* digest);
    // Digests a freshly opened file and fills every field of the entry.
    static bool computeFileDigest(const char* salt, File& file, Entry& entry);
    static Key makeKey(const char* path, const char* salt);
    // The check of a cache file's bytes after its check field (the count and the records).
    static void computeCheck(const uint8_t* data, uint64_t size, uint8_t* check);

    const std::string& getPath() const { return m_path; }

private:
    bool loadFile();

    std::string m_path;
    std::map<Key, Entry> m_entries;
    Mutex m_mutex;
};
