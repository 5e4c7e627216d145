#include "base/io/FileDigestCache.h"

#include "base/io/FileDigestCacheSettings.h"
#include "base/io/FileReadUtil.h"
#include "base/io/NativeFile.h"
#include "base/log/LogManager.h"

#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace
{
constexpr char Magic[4] = {'!', 'N', 'i', 'Z'};
constexpr uint32_t CheckOffset = 8;
constexpr uint32_t CountOffset = 24;
constexpr char KeySeparator[] = ";*?";

using Lock = std::lock_guard<Mutex>;

using FileReadUtil::getUInt32LE;
using FileReadUtil::getUInt64LE;
using FileReadUtil::putUInt32LE;
using FileReadUtil::putUInt64LE;

uint64_t modificationTimeOf(File& file)
{
    const int64_t time = file.getModificationTime();
    return time > 0 ? static_cast<uint64_t>(time) : 0;
}
} // namespace

FileDigestCache& FileDigestCache::getInstance()
{
    static FileDigestCache instance;
    return instance;
}

FileDigestCache::Key FileDigestCache::makeKey(const char* path, const char* salt)
{
    MD5Util::Context context;
    MD5Util::init(context);
    for (const char* text : {path, KeySeparator, salt}) {
        if (text != nullptr)
            MD5Util::update(context, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(strlen(text)));
    }
    Key key;
    MD5Util::final(context, key.data());
    return key;
}

void FileDigestCache::computeCheck(const uint8_t* data, uint64_t size, uint8_t* check)
{
    CryptoPP::HMAC<CryptoPP::SHA256> mac(FileDigestCacheSettings::CheckKey, sizeof(FileDigestCacheSettings::CheckKey));
    mac.Update(data, static_cast<size_t>(size));
    mac.TruncatedFinal(check, CheckSize);
}

bool FileDigestCache::load(const char* profileDirectory)
{
    if (profileDirectory == nullptr)
        return false;
    m_path = std::string(profileDirectory) + FileName;
    return loadFile();
}

bool FileDigestCache::loadFile()
{
    NativeFile file;
    // No cache yet is the normal first run; only a file that is there and wrong is reported.
    if (!file.open(m_path.c_str(), FileAccessMode::Read))
        return false;
    std::unique_ptr<uint8_t[]> bytes;
    int64_t size = 0;
    const bool accepted =
        FileReadUtil::readWholeFile(file, MaxFileSize, 0, bytes, size) == FileReadUtil::WholeFileResult::Read &&
        size > 0 && loadFromBuffer(bytes.get(), static_cast<uint64_t>(size));
    if (!accepted)
        LogManager::getInstance().printError("Error: ignoring invalid file digest cache '%s'\n", m_path.c_str());
    return accepted;
}

bool FileDigestCache::loadFromBuffer(const uint8_t* data, uint64_t size)
{
    // A valid header alone is the empty cache that a save without entries writes.
    if (data == nullptr || size < HeaderSize || memcmp(data, Magic, sizeof(Magic)) != 0 || getUInt32LE(data + 4) != 0)
        return false;
    uint8_t check[CheckSize];
    computeCheck(data + CountOffset, size - CountOffset, check);
    if (!CryptoPP::VerifyBufsEqual(check, data + CheckOffset, CheckSize))
        return false;
    const uint32_t count = getUInt32LE(data + CountOffset);
    if (size - HeaderSize < static_cast<uint64_t>(count) * RecordSize)
        return false;

    Lock lock(m_mutex);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = data + HeaderSize + static_cast<uint64_t>(i) * RecordSize;
        Key key;
        memcpy(key.data(), record, key.size());
        Entry entry;
        memcpy(entry.digest, record + 16, sizeof(entry.digest));
        entry.modificationTime = getUInt64LE(record + 32);
        entry.size = getUInt64LE(record + 40);
        m_entries.emplace(key, entry); // a key already present keeps its first entry
    }
    return true;
}

bool FileDigestCache::save()
{
    if (m_path.empty())
        return false;
    std::vector<uint8_t> bytes(HeaderSize);
    uint32_t count = 0;
    {
        Lock lock(m_mutex);
        for (const auto& [key, entry] : m_entries) {
            if (!entry.confirmed)
                continue;
            uint8_t record[RecordSize];
            memcpy(record, key.data(), key.size());
            memcpy(record + 16, entry.digest, sizeof(entry.digest));
            putUInt64LE(record + 32, entry.modificationTime);
            putUInt64LE(record + 40, entry.size);
            bytes.insert(bytes.end(), record, record + RecordSize);
            ++count;
        }
    }
    memcpy(bytes.data(), Magic, sizeof(Magic));
    putUInt32LE(bytes.data() + 4, 0);
    putUInt32LE(bytes.data() + CountOffset, count);
    computeCheck(bytes.data() + CountOffset, bytes.size() - CountOffset, bytes.data() + CheckOffset);

    NativeFile file;
    if (!file.open(m_path.c_str(), FileAccessMode::Write))
        return false;
    return bytes.size() <= INT32_MAX &&
           file.write(bytes.data(), static_cast<uint32_t>(bytes.size())) == static_cast<int32_t>(bytes.size());
}

bool FileDigestCache::computeFileDigest(const char* salt, File& file, Entry& entry)
{
    const int64_t size = file.getSize();
    if (size < 0)
        return false;
    MD5Util::Context context;
    MD5Util::init(context);
    if (size > 0) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(size), ReadPieceSize));
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[piece]);
        if (!buffer)
            return false;
        int32_t got;
        while ((got = file.read(buffer.get(), piece)) > 0)
            MD5Util::update(context, buffer.get(), static_cast<uint32_t>(got));
        if (got < 0)
            return false;
    }
    if (salt != nullptr && salt[0] != '\0')
        MD5Util::update(context, reinterpret_cast<const uint8_t*>(salt), static_cast<uint32_t>(strlen(salt)));
    MD5Util::final(context, entry.digest);
    entry.size = static_cast<uint64_t>(size);
    entry.modificationTime = modificationTimeOf(file);
    entry.confirmed = true;
    return true;
}

bool FileDigestCache::getFileDigest(const char* path, const char* salt, bool useCache, uint8_t* digest)
{
    if (path == nullptr || digest == nullptr)
        return false;
    NativeFile file;
    const bool opened = file.open(path, FileAccessMode::Read);
    Entry fresh;
    if (!useCache) {
        if (!opened || !computeFileDigest(salt, file, fresh))
            return false;
        memcpy(digest, fresh.digest, sizeof(fresh.digest));
        return true;
    }

    const Key key = makeKey(path, salt);
    bool known = false;
    Entry stored;
    {
        Lock lock(m_mutex);
        const auto found = m_entries.find(key);
        if (found != m_entries.end()) {
            if (!opened) {
                m_entries.erase(found);
                return false;
            }
            known = true;
            stored = found->second;
        }
    }
    if (!opened)
        return false;

    if (known) {
        // Compared on every request: a file may change while the program runs.
        const int64_t size = file.getSize();
        const bool unchanged = size >= 0 && static_cast<uint64_t>(size) == stored.size &&
                               modificationTimeOf(file) == stored.modificationTime;
        Lock lock(m_mutex);
        const auto found = m_entries.find(key);
        if (found != m_entries.end()) {
            if (unchanged) {
                found->second.confirmed = true;
                memcpy(digest, found->second.digest, sizeof(found->second.digest));
                return true;
            }
            // Stale: not saved again, and digested afresh on every request.
            found->second.confirmed = false;
        }
    }

    if (!computeFileDigest(salt, file, fresh))
        return false;
    {
        Lock lock(m_mutex);
        m_entries.emplace(key, fresh); // the first insertion wins; a stale entry stays
    }
    memcpy(digest, fresh.digest, sizeof(fresh.digest));
    return true;
}
