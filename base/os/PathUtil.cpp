#include "base/os/PathUtil.h"

#include <cstring>
#include <string>
#include <string_view>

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
    // A text that lies in out itself is copied first: out is written below.
    const bool inOut = relative != nullptr && !out.empty() && relative >= out.data() &&
                       relative <= out.data() + out.size();
    const std::string copy = inOut ? std::string(relative) : std::string();
    // Views of the texts, built into out in one go: a scene file resolves every file it names.
    const std::string_view rel = inOut ? std::string_view(copy) : std::string_view(relative != nullptr ? relative : "");
    if (base.empty()) {
        out.assign(rel);
        return;
    }
    if (rel == ".") {
        out = base;
        return;
    }

    size_t groups = 0;
    while (rel.compare(groups * 3, 3, "../") == 0)
        ++groups;

    std::string_view climbed = base;
    if (climbed.back() == '/')
        climbed.remove_suffix(1);

    for (size_t k = 1; k <= groups; ++k) {
        const size_t slash = climbed.rfind('/');
        if (slash == std::string_view::npos || slash == 0) {
            // Climbing above the top: an absolute base keeps the text unresolved, a
            // relative one lets the remaining steps lead out of it.
            if (base[0] == '/') {
                std::string joined;
                joined.reserve(base.size() + 1 + rel.size());
                joined.append(base).append(1, '/').append(rel);
                out = std::move(joined);
            } else {
                out.assign(rel.substr(k * 3));
            }
            return;
        }
        climbed = climbed.substr(0, slash);
    }
    const std::string_view rest = rel.substr(groups * 3);
    std::string joined;
    joined.reserve(climbed.size() + 1 + rest.size());
    joined.append(climbed).append(1, '/').append(rest);
    out = std::move(joined);
}
} // namespace PathUtil
