#pragma once

// Small helpers shared by the tests: temporary folders, whole-file I/O and running the
// outside tools (python3, xz, zip, convert, ...) that check formats independently.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace test
{
// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "engine-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Runs a shell command and returns what it printed on standard output.
inline std::string runCommand(const std::string& command, int* exitCode = nullptr)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (exitCode)
            *exitCode = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

inline bool haveTool(const std::string& name)
{
    int code = 0;
    runCommand("command -v " + name + " >/dev/null 2>&1", &code);
    return code == 0;
}

// The system's python3 (with Debian's python3-cryptography), not a user's own.
inline std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// A file's md5 as md5sum prints it; empty when md5sum fails.
inline std::string md5sum(const std::string& path)
{
    int code = -1;
    const std::string out = runCommand("md5sum '" + path + "'", &code);
    return code == 0 && out.size() >= 32 ? out.substr(0, 32) : std::string();
}

// The named files that a python tool, given a fresh folder, writes other than the committed
// ones of `committedFolder` (which ends in '/'), by md5sum; {"<tool failed>"} when it fails.
inline std::vector<std::string> filesRebuiltDifferently(const std::string& tool, const std::string& committedFolder,
                                                        const std::vector<std::string>& names)
{
    TempDir dir;
    int code = -1;
    runCommand(python() + " '" + tool + "' '" + dir.path() + "'", &code);
    if (code != 0)
        return {"<tool failed>"};
    std::vector<std::string> different;
    for (const std::string& name : names) {
        const std::string committed = md5sum(committedFolder + name);
        if (committed.empty() || md5sum(dir.file(name)) != committed)
            different.push_back(name);
    }
    return different;
}

inline std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

inline std::string randomBytes(std::mt19937& rng, size_t size)
{
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng() & 0xFF);
    return bytes;
}
} // namespace test
