#pragma once

// The C preprocessor as the baseline of the shader preprocessing benchmarks: one process per
// call, its whole output read back.

#include <cstdio>
#include <string>

// `cpp -P -undef -nostdinc <path>` into output; false when it does not start or fails.
inline bool runCppPreprocess(const std::string& path, std::string& output)
{
    const std::string command = "cpp -P -undef -nostdinc " + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    output.clear();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    return pclose(pipe) == 0;
}
