#include "base/render/IShaderProgramSource.h"

#include <atomic>

namespace
{
// Render threads read it while a frame records; it changes only at start-up and shutdown.
std::atomic<IShaderProgramSource*> g_installed{nullptr};
} // namespace

std::string IShaderProgramSource::makeAdhocId(const char* fileName, uint32_t variant)
{
    std::string id = fileName != nullptr ? fileName : "";
    id += ':';
    id += std::to_string(variant);
    return id;
}

IShaderProgramSource* IShaderProgramSource::getInstalled() { return g_installed.load(std::memory_order_acquire); }

void IShaderProgramSource::install(IShaderProgramSource* source) { g_installed.store(source, std::memory_order_release); }
