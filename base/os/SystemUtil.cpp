/*
 * Answers questions about the user, system, processors and memory through system calls and small
 * text files under /proc and /sys. The answers are read afresh on each call; just the memory peak
 * and the priority level are kept between calls, in atomics. The processor description is built
 * from the count and frequency functions.
 */
#include "base/os/SystemUtil.h"

#include <pwd.h>
#include <string_view>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
std::atomic<uint64_t> g_memoryPeak{0};

// Reads the first unsigned number of a small text file; false when there is none.
bool readNumber(const char* path, uint64_t& out)
{
    FILE* file = fopen(path, "r");
    if (file == nullptr)
        return false;
    // This type matches %llu on every platform, which uint64_t need not.
    unsigned long long value = 0;
    const bool ok = fscanf(file, "%llu", &value) == 1;
    fclose(file);
    if (ok)
        out = value;
    return ok;
}
} // namespace

bool SystemUtil::getUserName(std::string& out)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no suggestion; 16384 bytes then serve as the start.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry;
    passwd* result = nullptr;
    // ERANGE means the buffer was too small. Doubling stops once it holds 1 MiB, six steps up from
    // 16384.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (result == nullptr || result->pw_name == nullptr)
        return false;
    // pw_name points into buffer, so the text must be copied before the function returns.
    out = result->pw_name;
    return true;
}

bool SystemUtil::getUserId(std::string& out)
{
    return getUserName(out);
}

void SystemUtil::getOSName(std::string& out)
{
    utsname names;
    if (uname(&names) != 0) {
        out = "";
        return;
    }
    out = std::string(names.sysname) + " " + names.release;
}

void SystemUtil::getProcessorDescription(std::string& out)
{
    char text[64];
    // 8 processors at 3600000000 Hz give "8 @ 3.6 GHZ"; an unknown frequency shows as 0.0.
    snprintf(text, sizeof(text), "%d @ %.1f GHZ", getNumProcessors(),
             static_cast<double>(getProcessorFrequency()) / 1e9);
    out = text;
}

int32_t SystemUtil::getNumProcessors()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // The result is at least 1, even when the system gives no count.
    return count > 0 ? static_cast<int32_t>(count) : 1;
}

uint64_t SystemUtil::getProcessorFrequency()
{
    return getProcessorFrequency("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "/proc/cpuinfo");
}

uint64_t SystemUtil::getProcessorFrequency(const char* cpufreqPath, const char* cpuinfoPath)
{
    // sysfs gives kHz; machines without frequency scaling (many virtual ones) have no such file.
    uint64_t kiloHertz = 0;
    if (readNumber(cpufreqPath, kiloHertz) && kiloHertz > 0)
        return kiloHertz * 1000u;
    // Then the first processor's "cpu MHz" line ("cpu MHz\t\t: 2593.906").
    FILE* file = fopen(cpuinfoPath, "r");
    if (file == nullptr)
        return 0;
    uint64_t hertz = 0;
    char line[256];
    while (fgets(line, sizeof(line), file) != nullptr) {
        if (strncmp(line, "cpu MHz", 7) != 0)
            continue;
        const char* colon = strchr(line, ':');
        double megaHertz = 0.0;
        // The upper bound keeps the conversion well inside 64 bits; adding 0.5 rounds to the
        // nearest Hz, so 2593.906 gives 2593906000.
        if (colon != nullptr && sscanf(colon + 1, "%lf", &megaHertz) == 1 && megaHertz > 0.0 && megaHertz < 1e7)
            hertz = static_cast<uint64_t>(megaHertz * 1e6 + 0.5);
        // The first matching line decides, even when its number is unusable and the result stays
        // 0.
        break;
    }
    fclose(file);
    return hertz;
}

bool SystemUtil::is64BitOperatingSystem()
{
    // A 32-bit build may still run on a 64-bit kernel: ask the kernel.
    struct utsname name;
    if (uname(&name) != 0)
        return sizeof(void*) == 8;
    const std::string_view machine(name.machine);
    // "x86_64" and "aarch64" contain the digits; s390x is a 64-bit machine whose name does not.
    return machine.find("64") != std::string_view::npos || machine == "s390x";
}

int32_t SystemUtil::getMemoryUsage(uint64_t& current, uint64_t& peak)
{
    // The second number of statm is the resident size in pages.
    FILE* file = fopen("/proc/self/statm", "r");
    unsigned long long pages = 0, resident = 0;
    // Saved at once, since later calls may change errno. A file that opens but does not parse
    // leaves 0 here and ends as EIO.
    const int error = file == nullptr ? errno : 0;
    const bool ok = file != nullptr && fscanf(file, "%llu %llu", &pages, &resident) == 2;
    if (file != nullptr)
        fclose(file);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!ok || pageSize <= 0) {
        current = 0;
        peak = 0;
        return error != 0 ? error : EIO;
    }
    current = static_cast<uint64_t>(resident) * static_cast<uint64_t>(pageSize);
    uint64_t stored = g_memoryPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads stored, so the loop ends when this value is in or another thread
    // has stored one at least as high.
    while (current > stored && !g_memoryPeak.compare_exchange_weak(stored, current, std::memory_order_relaxed)) {
    }
    // After a successful exchange stored still holds the old peak: with 100 stored and 150
    // current, the answer is 150.
    peak = current > stored ? current : stored;
    return 0;
}

uint64_t SystemUtil::getTotalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Widened before multiplying, as a 32-bit long would overflow: 1048576 pages of 4096 bytes are
    // already 4 GiB.
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

namespace
{
// Relaxed access is enough, as no other data depends on the level.
std::atomic<int32_t> g_processPriority{0};
}

int32_t SystemUtil::setProcessPriority(int32_t level)
{
    g_processPriority.store(level, std::memory_order_relaxed);
    return level;
}

int32_t SystemUtil::getProcessPriority()
{
    return g_processPriority.load(std::memory_order_relaxed);
}
