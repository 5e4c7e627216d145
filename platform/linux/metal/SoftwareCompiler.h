#pragma once

// Library texts compiled as C++ and loaded. Only the stand-in's own sources include this.

#include "platform/linux/metal/SoftwareMetal.h"
#include "platform/linux/metal/SoftwareShaderRuntime.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace mtl::software
{
struct CompilerSettings
{
    std::mutex mutex;
    std::string writeFolder;              // empty: the system's temporary folder
    std::vector<std::string> readFolders; // looked in first
    double timeLimit = 120;               // seconds
    std::atomic<bool> enabled{false};
    std::atomic<size_t> compiles{0};
};

CompilerSettings& compilerSettings();

// Why a shared object may not be loaded: code run at load, or an undefined symbol that is not
// the runtime's; empty when it may.
std::string checkSharedObject(const std::string& bytes);

// Compiles (or finds the cached object of) the text with its generated entries and loads it;
// code gets each function's entry. False with the compiler's first error, or the reason the
// object was refused.
bool compileLibrary(const std::string& source, const CompileOptions& options,
                    const std::vector<FunctionInfo>& functions, std::vector<FunctionCode>& code, std::string& error);
} // namespace mtl::software
