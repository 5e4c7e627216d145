#pragma once

#include "base/os/DirectoryEntry.h"

#include <cstdint>
#include <string>
#include <vector>

// The device's own file system. Failures are results; only deleteDirectory also prints
// the failing step on standard error. New directories get permission bits 0775.
namespace FileUtil
{
constexpr uint32_t CopyOverwrite = 1;

// The answers of getFileType.
constexpr uint32_t FileTypeOther = 0; // anything else, or missing
constexpr uint32_t FileTypeRegular = 1;
constexpr uint32_t FileTypeDirectory = 2;

// The program folder with a trailing '/': the override when one is set, else the
// directory of the running executable.
bool getResourceDirectory(std::string& out);
// Empty or null clears the override.
void setResourceDirectory(const char* directory);

// The profile folder with a trailing '/'. Without an override it is the user's data
// directory ($XDG_DATA_HOME, else ~/.local/share), '/', and the name; with create set the
// folder is made. False only when making it fails for another reason than existing.
bool getUserDirectory(const char* name, std::string& out, bool create);
// A profile folder to use instead of the one derived from the name; empty or null clears it.
void setProfileDirectory(const char* directory);

bool createDirectory(const char* path);
// Every directory along the path; those made before a failure stay.
bool createDirectories(const char* path);
// The whole tree, links not followed.
bool deleteDirectory(const char* path);
// listDirectory's flags: only names and types are wanted. The type then comes from the
// directory itself where the file system records it (size and time stay 0 for those
// entries); links and entries of unrecorded type are examined as without it.
constexpr uint32_t ListNamesAndTypes = 1;

// Appends the entries except "." and ".." unsorted; links are followed.
void listDirectory(const char* directory, std::vector<DirectoryEntry>& entries, uint32_t flags = 0);

// Without CopyOverwrite an existing destination counts as done and stays untouched. The
// copy is made beside the destination and renamed into place, so a failed copy leaves
// the old destination as it was.
bool copyFile(const char* source, const char* destination, uint32_t flags);
// Removes a file or an empty directory.
bool deleteFile(const char* path);
// Files written whole go to the target's name with this suffix first and are renamed over
// the target once complete.
constexpr const char* TemporarySuffix = ".tmp";
// Removes the temporary file a write of path left behind when it was killed before its
// rename (a regular file only); true when one was removed.
bool removeStaleTemporary(const char* path);
// From lstat, so a link is FileTypeOther.
uint32_t getFileType(const char* path);
// Seconds since 1970 from stat; 0 when the path cannot be examined.
int64_t getFileModificationTime(const char* path);
} // namespace FileUtil
