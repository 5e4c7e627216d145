#include "base/os/PathUtil.h"

#include <cstring>

namespace PathUtil
{
void convertToForwardSlashes(std::string& path)
{
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // Network paths keep their two leading backslashes.
    if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
        path[0] = '\\';
        path[1] = '\\';
    }
}

std::string convertToForwardSlashesCopy(const std::string& path)
{
    std::string copy = path;
    convertToForwardSlashes(copy);
    return copy;
}

bool isAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

const char* toNativePath(const char* path)
{
    return path;
}

void getDirectory(const std::string& path, std::string& out)
{
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        out = path.substr(0, slash + 1);
}

void getFilename(const std::string& path, std::string& out, bool keepExtension)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!keepExtension) {
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.erase(dot);
    }
    out = std::move(name);
}

void resolveRelative(const std::string& base, const char* relative, std::string& out)
{
    const std::string rel = relative != nullptr ? relative : "";
    if (base.empty()) {
        out = rel;
        return;
    }
    if (rel == ".") {
        out = base;
        return;
    }

    size_t groups = 0;
    while (rel.compare(groups * 3, 3, "../") == 0)
        ++groups;

    std::string climbed = base;
    if (climbed.back() == '/')
        climbed.pop_back();

    for (size_t k = 1; k <= groups; ++k) {
        const size_t slash = climbed.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            // Climbing above the top: an absolute base keeps the text unresolved, a
            // relative one lets the remaining steps lead out of it.
            if (base[0] == '/')
                out = base + "/" + rel;
            else
                out = rel.substr(k * 3);
            return;
        }
        climbed.erase(slash);
    }
    out = climbed + "/" + rel.substr(groups * 3);
}
} // namespace PathUtil
