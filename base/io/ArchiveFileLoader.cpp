#include "base/io/ArchiveFileLoader.h"

#include "base/io/ArchiveCipherSettings.h"
#include "base/io/CompressedFileArchive.h"
#include "base/io/CryptoFileArchive.h"
#include "base/io/FileManager.h"
#include "base/io/ZIPFileArchive.h"
#include "base/os/PathUtil.h"
#include "base/string/StringUtil.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace
{
using Lock = std::lock_guard<Mutex>;

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

ArchiveFileLoader::KeySet shippedBxaKeys()
{
    ArchiveFileLoader::KeySet keys;
    keys.keyWord1 = ArchiveCipherSettings::BlockCipherKeyWord1;
    keys.keyWord2 = ArchiveCipherSettings::BlockCipherKeyWord2;
    keys.aesKeySize = ArchiveCipherSettings::AesKeySize;
    keys.aesKeyString = ArchiveCipherSettings::AesKeyString;
    return keys;
}

ArchiveFileLoader::KeySet shippedDlcKeys()
{
    ArchiveFileLoader::KeySet keys;
    keys.keyWord1 = ArchiveCipherSettings::DlcBlockCipherKeyWord1;
    keys.keyWord2 = ArchiveCipherSettings::DlcBlockCipherKeyWord2;
    keys.aesKeySize = ArchiveCipherSettings::AesKeySize;
    return keys;
}
} // namespace

ArchiveFileLoader::ArchiveFileLoader(const char* basePath, uint32_t priority)
    : ArchiveFileLoader(basePath, priority, shippedBxaKeys(), shippedDlcKeys())
{
}

ArchiveFileLoader::ArchiveFileLoader(const char* basePath, uint32_t priority, const KeySet& bxaKeys,
                                     const KeySet& dlcKeys)
    : IFileLoader(priority), m_basePath(orEmpty(basePath)), m_bxaKeys(store(bxaKeys)), m_dlcKeys(store(dlcKeys))
{
}

ArchiveFileLoader::~ArchiveFileLoader() = default;

ArchiveFileLoader::StoredKeys ArchiveFileLoader::store(const KeySet& keys)
{
    return StoredKeys{keys.keyWord1, keys.keyWord2, keys.aesKeySize, keys.aesKeyString != nullptr,
                      orEmpty(keys.aesKeyString)};
}

File* ArchiveFileLoader::openFile(const char* path, FileAccessMode mode, bool isAbsolute)
{
    if (mode != FileAccessMode::Read)
        return nullptr;
    File* file = nullptr;
    resolve(path, isAbsolute, &file);
    return file;
}

bool ArchiveFileLoader::fileExists(const char* path, bool isAbsolute)
{
    return resolve(path, isAbsolute, nullptr);
}

bool ArchiveFileLoader::resolve(const char* path, bool isAbsolute, File** file)
{
    std::string copy = orEmpty(path);
    PathUtil::convertToForwardSlashes(copy);
    std::vector<char*> parts;
    StringUtil::splitInPlace(copy.data(), '/', parts);
    // The last part names the file and is never a prefix.
    const size_t first = isAbsolute ? 1 : 0;
    if (parts.size() < first + 2)
        return false;

    std::string prefix = isAbsolute ? parts[0] : m_basePath;
    for (size_t i = first; i + 1 < parts.size(); ++i) {
        if (i > 0)
            prefix += '/';
        prefix += parts[i];
        FileArchive* archive = getArchive(prefix);
        if (archive == nullptr)
            continue;
        std::string rest = parts[i + 1];
        for (size_t j = i + 2; j < parts.size(); ++j) {
            rest += '/';
            rest += parts[j];
        }
        // An archive that lacks the entry does not hide deeper ones.
        if (file == nullptr) {
            if (archive->fileExists(rest.c_str()))
                return true;
        } else if ((*file = archive->openFile(rest.c_str())) != nullptr) {
            return true;
        }
    }
    return false;
}

FileArchive* ArchiveFileLoader::getArchive(const std::string& prefix)
{
    Lock lock(m_cacheMutex);
    const auto found = m_cache.find(prefix);
    if (found != m_cache.end())
        return found->second.get();
    // Held while the archive is built. Testing the candidates re-enters this loader for
    // shallower prefixes only, on this thread.
    std::unique_ptr<FileArchive> archive = openArchive(prefix);
    FileArchive* opened = archive.get();
    m_cache[prefix] = std::move(archive);
    return opened;
}

std::unique_ptr<FileArchive> ArchiveFileLoader::openCryptoArchive(const std::string& path, const StoredKeys& keys)
{
    return std::make_unique<CryptoFileArchive>(path.c_str(), keys.keyWord1, keys.keyWord2, keys.aesKeySize,
                                               keys.hasAesKey ? keys.aesKeyString.c_str() : nullptr);
}

std::unique_ptr<FileArchive> ArchiveFileLoader::openArchive(const std::string& prefix)
{
    FileManager& manager = FileManager::getInstance();
    const char* const extensions[] = {".bxa", ".dlc", ".zip", ".pak"};
    for (int i = 0; i < 4; ++i) {
        const std::string candidate = prefix + extensions[i];
        if (!manager.fileExists(candidate.c_str()))
            continue;
        std::unique_ptr<FileArchive> archive;
        switch (i) {
        case 0:
            archive = openCryptoArchive(candidate, m_bxaKeys);
            break;
        case 1:
            archive = openCryptoArchive(candidate, m_dlcKeys);
            break;
        case 2:
            archive = std::make_unique<ZIPFileArchive>(candidate.c_str(), true);
            break;
        default:
            archive = std::make_unique<CompressedFileArchive>(candidate.c_str(), (prefix + "/").c_str());
            break;
        }
        // One that exists but does not open gives way to the next.
        if (archive->isOpen())
            return archive;
    }
    return nullptr;
}

void ArchiveFileLoader::notifyPathRemoved(const char* path, bool isAbsolute)
{
    path = orEmpty(path);
    const size_t length = strlen(path);
    if (length <= 4 || path[length - 4] != '.')
        return;
    std::string key(path, length - 4);
    PathUtil::convertToForwardSlashes(key);
    if (!isAbsolute)
        key = m_basePath + key;

    Lock lock(m_cacheMutex);
    const auto found = m_cache.find(key);
    if (found == m_cache.end())
        return;
    m_cache.erase(found);
}

void ArchiveFileLoader::changeBasePath(const char* oldBasePath, const char* newBasePath)
{
    if (m_basePath != orEmpty(oldBasePath))
        return;
    Lock lock(m_cacheMutex);
    m_basePath = orEmpty(newBasePath);
    for (auto& cached : m_cache) {
        if (cached.second != nullptr)
            m_retired.push_back(std::move(cached.second));
    }
    m_cache.clear();
}
