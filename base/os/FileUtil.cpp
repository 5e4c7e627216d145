#include "base/os/FileUtil.h"

#include "base/string/StringUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
constexpr mode_t DirectoryMode = 0775;
constexpr size_t CopyBlockSize = 8192;

// Set during start-up (command line, settings) or by tests, before other threads run.
std::string& resourceOverride()
{
    static std::string directory;
    return directory;
}

std::string& profileOverride()
{
    static std::string directory;
    return directory;
}

void appendSlash(std::string& path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
}

bool makeDirectory(const std::string& path)
{
    return mkdir(path.c_str(), DirectoryMode) == 0 || errno == EEXIST;
}

// $XDG_DATA_HOME when it is absolute (as the convention demands), else ~/.local/share.
std::string userDataDirectory()
{
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : "";
    }
    std::string directory = home;
    if (!directory.empty() && directory.back() == '/')
        directory.pop_back();
    return directory + "/.local/share";
}

ssize_t readRetrying(int fd, void* buffer, size_t count)
{
    ssize_t done;
    do {
        done = read(fd, buffer, count);
    } while (done < 0 && errno == EINTR);
    return done;
}

ssize_t writeRetrying(int fd, const void* buffer, size_t count)
{
    ssize_t done;
    do {
        done = write(fd, buffer, count);
    } while (done < 0 && errno == EINTR);
    return done;
}

// Copies until the end of the source; false on a read error or a short write.
bool copyDescriptor(int from, int to)
{
    char buffer[CopyBlockSize];
    for (;;) {
        const ssize_t got = readRetrying(from, buffer, sizeof(buffer));
        if (got == 0)
            return true;
        if (got < 0)
            return false;
        if (writeRetrying(to, buffer, static_cast<size_t>(got)) != got)
            return false;
    }
}
} // namespace

namespace FileUtil
{
bool getResourceDirectory(std::string& out)
{
    if (!resourceOverride().empty()) {
        out = resourceOverride();
        appendSlash(out);
        return true;
    }
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return false;
    std::string executable(path, static_cast<size_t>(length));
    const size_t slash = executable.rfind('/');
    if (slash == std::string::npos)
        return false;
    out = executable.substr(0, slash + 1);
    return true;
}

void setResourceDirectory(const char* directory)
{
    resourceOverride() = directory != nullptr ? directory : "";
}

bool getUserDirectory(const char* name, std::string& out, bool create)
{
    std::string directory;
    if (!profileOverride().empty()) {
        directory = profileOverride();
    } else {
        directory = userDataDirectory() + "/" + (name != nullptr ? name : "");
    }
    appendSlash(directory);
    out = directory;
    // The parents are made as well: a fresh account may lack ~/.local/share.
    return !create || createDirectories(directory.c_str());
}

void setProfileDirectory(const char* directory)
{
    profileOverride() = directory != nullptr ? directory : "";
}

bool createDirectory(const char* path)
{
    return path != nullptr && makeDirectory(path);
}

bool createDirectories(const char* path)
{
    if (path == nullptr)
        return false;
    std::vector<std::string> parts;
    StringUtil::split(path, "/", parts, false, false);
    // A leading '/' gives an empty first part; a relative path stays relative.
    const bool absolute = path[0] == '/';
    std::string prefix;
    for (size_t i = absolute ? 1 : 0; i < parts.size(); ++i) {
        if (i > 0)
            prefix += '/';
        prefix += parts[i];
        if (prefix.empty())
            continue;
        if (!makeDirectory(prefix))
            return false;
    }
    return true;
}

bool deleteDirectory(const char* path)
{
    if (path == nullptr)
        return false;
    // FTS_NOCHDIR: the walk must not move the working directory of every other thread.
    char* roots[] = {const_cast<char*>(path), nullptr};
    FTS* walk = fts_open(roots, FTS_PHYSICAL | FTS_NOSTAT | FTS_NOCHDIR, nullptr);
    if (walk == nullptr) {
        perror("fts_open");
        return false;
    }
    bool ok = true;
    errno = 0;
    for (FTSENT* entry; ok && (entry = fts_read(walk)) != nullptr;) {
        switch (entry->fts_info) {
        case FTS_DP:
        case FTS_F:
        case FTS_NSOK:
        case FTS_SL:
        case FTS_SLNONE:
            if (remove(entry->fts_accpath) != 0) {
                perror("remove");
                ok = false;
            }
            break;
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            errno = entry->fts_errno;
            perror("fts_read");
            ok = false;
            break;
        default:
            break;
        }
        errno = 0;
    }
    if (ok && errno != 0) {
        perror("fts_read");
        ok = false;
    }
    fts_close(walk);
    return ok;
}

void listDirectory(const char* directory, std::vector<DirectoryEntry>& entries, uint32_t flags)
{
    if (directory == nullptr)
        return;
    DIR* dir = opendir(directory);
    if (dir == nullptr)
        return;
    // Entries are examined relative to the open directory: no path is built or walked again.
    const int fd = dirfd(dir);
    const bool namesAndTypes = (flags & ListNamesAndTypes) != 0;
    while (const dirent* item = readdir(dir)) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
            continue;
        DirectoryEntry entry;
        entry.name = item->d_name;
        // The directory's own record spares a lookup per entry; a link is followed as below.
        if (namesAndTypes && item->d_type != DT_UNKNOWN && item->d_type != DT_LNK) {
            entry.type = item->d_type == DT_DIR ? DirectoryEntry::TypeDirectory : DirectoryEntry::TypeFile;
            entries.push_back(std::move(entry));
            continue;
        }
        // An entry that cannot be examined (a dangling link) is listed as a file of size 0.
        struct stat info;
        if (fstatat(fd, item->d_name, &info, 0) == 0) {
            entry.type = S_ISDIR(info.st_mode) ? DirectoryEntry::TypeDirectory : DirectoryEntry::TypeFile;
            entry.size = static_cast<int64_t>(info.st_size);
            entry.modificationTime = static_cast<int64_t>(info.st_mtime);
        }
        entries.push_back(std::move(entry));
    }
    closedir(dir);
}

bool copyFile(const char* source, const char* destination, uint32_t flags)
{
    if (source == nullptr || destination == nullptr)
        return false;
    struct stat info;
    if ((flags & CopyOverwrite) == 0) {
        if (stat(destination, &info) == 0)
            return true;
        if (errno != ENOENT)
            return false;
    }

    const int from = open(source, O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return false;
    if (fstat(from, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(from);
        return false;
    }

    // Written beside the destination and renamed over it, so that the old destination
    // survives any failure and a copy onto the source itself reads the data intact.
    std::string temporary = std::string(destination) + ".XXXXXX";
    const int to = mkostemp(temporary.data(), O_CLOEXEC);
    if (to < 0) {
        close(from);
        return false;
    }
    bool ok = fchmod(to, info.st_mode & 07777) == 0;
    // Flushed before the rename: a crash after it must not leave an empty file in the old one's place.
    ok = ok && copyDescriptor(from, to) && fsync(to) == 0;
    close(from);
    ok = close(to) == 0 && ok;
    ok = ok && rename(temporary.c_str(), destination) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

bool deleteFile(const char* path)
{
    return path != nullptr && remove(path) == 0;
}

bool removeStaleTemporary(const char* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    const std::string temporary = std::string(path) + TemporarySuffix;
    return getFileType(temporary.c_str()) == FileTypeRegular && unlink(temporary.c_str()) == 0;
}

uint32_t getFileType(const char* path)
{
    struct stat info;
    if (path == nullptr || lstat(path, &info) != 0)
        return FileTypeOther;
    if (S_ISREG(info.st_mode))
        return FileTypeRegular;
    if (S_ISDIR(info.st_mode))
        return FileTypeDirectory;
    return FileTypeOther;
}

int64_t getFileModificationTime(const char* path)
{
    struct stat info;
    if (path == nullptr || stat(path, &info) != 0)
        return 0;
    return static_cast<int64_t>(info.st_mtime);
}
} // namespace FileUtil
