#pragma once

#include <string>

// Path strings only, no file system. Paths use '/' as separator; a path is absolute
// when its first character is '/'.
namespace PathUtil
{
// Backslashes become '/'; a leading pair of slashes then becomes two backslashes again.
void convertToForwardSlashes(std::string& path);
std::string convertToForwardSlashesCopy(const std::string& path);

bool isAbsolute(const char* path);
// The form handed to the operating system; the same text on this platform.
const char* toNativePath(const char* path);

// Up to and including the last '/'; `out` is left as it was when there is none.
void getDirectory(const std::string& path, std::string& out);
// After the last '/'; without keepExtension also cut before the name's last '.'.
void getFilename(const std::string& path, std::string& out, bool keepExtension);

// Joins a base directory and a relative path, climbing one base component per leading
// "../". An absolute relative path is not recognised: test isAbsolute first.
void resolveRelative(const std::string& base, const char* relative, std::string& out);
} // namespace PathUtil
