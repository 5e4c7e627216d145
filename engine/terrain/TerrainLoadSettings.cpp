/*
 * Keeps one process-wide record of load settings behind a mutex, so setters and getters may run on
 * different threads in any order.
 */
#include "engine/terrain/TerrainLoadSettings.h"

#include <mutex>

namespace
{
// The engine manager's default flags (every TerrainLoadFlags bit), without a directory.
constexpr uint32_t DefaultFlags = 511;

struct Settings
{
    std::mutex mutex;
    std::string directory;
    uint32_t flags = DefaultFlags;
    bool createInfoLayerTextures = false;
};

Settings& settings()
{
    // Built on the first call, which C++ makes thread-safe, so it is ready even for callers
    // running during static initialisation.
    static Settings instance;
    return instance;
}
} // namespace

namespace TerrainLoadSettings
{
void set(const char* directory, uint32_t flags)
{
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Constructing a std::string from null is undefined, so null is stored as empty.
    s.directory = directory != nullptr ? directory : "";
    s.flags = flags;
}

std::string getDirectory()
{
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The copy is made before the lock is released, so a later set cannot change the caller's
    // string.
    return s.directory;
}

uint32_t getFlags()
{
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.flags;
}

void setCreateInfoLayerTextures(bool create)
{
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.createInfoLayerTextures = create;
}

bool getCreateInfoLayerTextures()
{
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.createInfoLayerTextures;
}
} // namespace TerrainLoadSettings
