// A texture's load on the device path (the file decoded through loadData, the device
// texture made and the pixels dropped by createDeviceObject) against the image decode alone
// on the same 1024 x 1024 PNG: the texture's own work should cost little beside the decode.
#include "base/2d/ImageUtilCodecs.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/render/NullRenderDevice.h"
#include "engine/render/Texture.h"
#include "engine/resource/ResourceTypeId.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uint32_t Side = 1024;

// A served folder holding "texture.png": smooth areas with some noise, RGBA.
struct PngFolder
{
    PngFolder()
    {
        char pattern[] = "/tmp/engine-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        directory = std::string(pattern) + "/";
        // The file is written and read through the file manager.
        loader = new NativeFileLoader("", "", 0);
        FileManager::getInstance().addLoader(loader);
        std::mt19937 rng(1);
        std::vector<uint8_t> pixels(Side * Side * 4);
        for (uint32_t i = 0; i < Side * Side; ++i)
            for (uint32_t c = 0; c < 4; ++c)
                pixels[i * 4 + c] = static_cast<uint8_t>(((i % Side) * (c + 1) + (i / Side) * 2) / 8 + rng() % 16);
        ImageData record;
        record.width = record.height = Side;
        record.numChannels = 4;
        record.componentType = ImageComponentType::UNSIGNED_BYTE;
        record.imageFormat = ImageFormat::RGBA;
        record.dataSize = static_cast<uint32_t>(pixels.size());
        record.data = pixels.data();
        saved = ImageUtil::saveImage((directory + "texture.png").c_str(), record);
    }
    ~PngFolder()
    {
        FileManager::getInstance().removeLoader(loader);
        delete loader;
        std::error_code ec;
        std::filesystem::remove_all(directory, ec);
    }

    std::string directory;
    bool saved = false;
    NativeFileLoader* loader = nullptr;
};

PngFolder& folder()
{
    static PngFolder instance;
    return instance;
}

void BM_TextureLoadAndCreate(benchmark::State& state)
{
    const std::string path = folder().directory + "texture.png";
    if (!folder().saved)
        state.SkipWithError("no texture file");
    NullRenderDevice device;
    const TextureDesc desc(true, true, 0, false, false);
    for (auto _ : state) {
        Texture texture(path.c_str(), ResourceTypeTexture, &desc, nullptr);
        const bool made = texture.loadData() && texture.createDeviceObject(&device);
        if (!made)
            state.SkipWithError("texture not made");
        benchmark::DoNotOptimize(texture.getTextureObject());
    }
}
BENCHMARK(BM_TextureLoadAndCreate)->Unit(benchmark::kMillisecond);

void BM_ImageUtilLoadImage(benchmark::State& state)
{
    const std::string path = folder().directory + "texture.png";
    for (auto _ : state) {
        ImageData record;
        record.flipRequest = 1;
        if (!ImageUtil::loadImage(path.c_str(), record, 0))
            state.SkipWithError("image not loaded");
        benchmark::DoNotOptimize(record.data);
        delete[] record.data;
    }
}
BENCHMARK(BM_ImageUtilLoadImage)->Unit(benchmark::kMillisecond);
} // namespace
