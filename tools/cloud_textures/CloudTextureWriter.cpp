#include "tools/cloud_textures/CloudTextureWriter.h"

#include "base/2d/ImageUtilDDS.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/log/LogManager.h"
#include "base/os/FileUtil.h"
#include "engine/render/AtmosphereRenderer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

namespace
{
// Sides in texels: small, as the clouds sample them tiled many times over.
constexpr uint32_t BaseSide = 32;
constexpr uint32_t ErosionSide = 16;
constexpr uint32_t WeatherSide = 128;
constexpr uint32_t ProfileSide = 32;
constexpr uint32_t CirrusSide = 128;
constexpr uint32_t MoonSide = 64;

uint32_t hash(int32_t x, int32_t y, int32_t z, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B9u ^ static_cast<uint32_t>(x) * 0x85EBCA6Bu ^ static_cast<uint32_t>(y) * 0xC2B2AE35u ^
                 static_cast<uint32_t>(z) * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

float unitOf(uint32_t h) { return static_cast<float>(h >> 8) * (1.0f / 16777216.0f); }

int32_t wrapped(int32_t i, int32_t period) { return ((i % period) + period) % period; }

float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

float saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }

uint8_t toByte(float v) { return static_cast<uint8_t>(saturate(v) * 255.0f + 0.5f); }

// Value noise over [0, 1)^3 that tiles, with `period` lattice cells per side.
float valueNoise(float x, float y, float z, int32_t period, uint32_t seed)
{
    const float p[3] = {x * float(period), y * float(period), z * float(period)};
    int32_t cell[3];
    float t[3];
    for (int a = 0; a < 3; ++a) {
        cell[a] = static_cast<int32_t>(std::floor(p[a]));
        t[a] = smooth(p[a] - float(cell[a]));
    }
    float sum = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        float weight = 1.0f;
        int32_t at[3];
        for (int a = 0; a < 3; ++a) {
            const int32_t step = (corner >> a) & 1;
            at[a] = wrapped(cell[a] + step, period);
            weight *= step != 0 ? t[a] : 1.0f - t[a];
        }
        sum += weight * unitOf(hash(at[0], at[1], at[2], seed));
    }
    return sum;
}

// Octaves of value noise, each at twice the frequency and half the weight, in [0, 1].
float fractalNoise(float x, float y, float z, int32_t period, int octaves, uint32_t seed)
{
    float sum = 0.0f, weight = 0.5f, total = 0.0f;
    for (int octave = 0; octave < octaves; ++octave) {
        sum += weight * valueNoise(x, y, z, period << octave, seed + static_cast<uint32_t>(octave));
        total += weight;
        weight *= 0.5f;
    }
    return sum / total;
}

// Cellular noise over [0, 1)^3 that tiles: one feature point in each of period^3 cells, 1 at
// a point and 0 a cell's width away from the nearest one.
float cellNoise(float x, float y, float z, int32_t period, uint32_t seed)
{
    const float p[3] = {x * float(period), y * float(period), z * float(period)};
    const int32_t cell[3] = {static_cast<int32_t>(std::floor(p[0])), static_cast<int32_t>(std::floor(p[1])),
                             static_cast<int32_t>(std::floor(p[2]))};
    float nearest = 1e30f;
    for (int32_t dz = -1; dz <= 1; ++dz)
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t c[3] = {cell[0] + dx, cell[1] + dy, cell[2] + dz};
                const int32_t w[3] = {wrapped(c[0], period), wrapped(c[1], period), wrapped(c[2], period)};
                float d2 = 0.0f;
                for (int a = 0; a < 3; ++a) {
                    const float feature = float(c[a]) + unitOf(hash(w[0], w[1], w[2], seed + uint32_t(a) * 7919u));
                    d2 += (p[a] - feature) * (p[a] - feature);
                }
                nearest = std::min(nearest, d2);
            }
    return 1.0f - saturate(std::sqrt(nearest));
}

using Texel = std::function<void(float u, float v, float w, uint8_t* out)>;

// An uncompressed image of 8-bit channels filled texel by texel at texel centres; tagged so
// that the engine takes the raw format as meant.
void fill(ImageData& image, uint32_t width, uint32_t height, uint32_t depth, uint32_t channels, const Texel& texel)
{
    image = ImageData();
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.kind = depth > 1 ? ImageKind::Volume : ImageKind::Plain;
    image.numChannels = channels;
    image.componentType = ImageComponentType::UNSIGNED_BYTE;
    image.imageFormat = channels == 1 ? ImageFormat::R : ImageFormat::RGBA;
    image.rawFormatAccepted = 1;
    image.dataSize = width * height * depth * channels;
    image.data = new uint8_t[image.dataSize];
    uint8_t* out = image.data;
    for (uint32_t z = 0; z < depth; ++z)
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x, out += channels)
                texel((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height),
                      (float(z) + 0.5f) / float(depth), out);
}

// Billowing low-frequency shape (value noise carved by cells) and three finer cell octaves.
void baseShape(float u, float v, float w, uint8_t* out)
{
    const float billows = fractalNoise(u, v, w, 4, 3, 11);
    const float cells = cellNoise(u, v, w, 4, 12);
    out[0] = toByte(cells + billows * (1.0f - cells) - 0.15f);
    out[1] = toByte(cellNoise(u, v, w, 4, 13));
    out[2] = toByte(cellNoise(u, v, w, 8, 14));
    out[3] = toByte(cellNoise(u, v, w, 16, 15));
}

// Fine cell octaves that wear the shape's edges away, summed in the first channel.
void erosion(float u, float v, float w, uint8_t* out)
{
    const float c2 = cellNoise(u, v, w, 2, 21), c4 = cellNoise(u, v, w, 4, 22), c8 = cellNoise(u, v, w, 8, 23);
    out[0] = toByte(0.625f * c2 + 0.25f * c4 + 0.125f * c8);
    out[1] = toByte(c2);
    out[2] = toByte(c4);
    out[3] = toByte(c8);
}

// Coverage, cloud type and precipitation over the map.
void weather(float u, float v, float, uint8_t* out)
{
    const float coverage = fractalNoise(u, v, 0.0f, 4, 4, 31);
    out[0] = toByte((coverage - 0.3f) * 2.0f);
    out[1] = toByte(fractalNoise(u, v, 0.0f, 2, 2, 32));
    out[2] = toByte((coverage - 0.6f) * 2.5f);
    out[3] = 255;
}

// Density over the layer's height (v) for the cloud type (u): flat layers for type 0, tall
// towers for type 1, fading in at the base and out at the top.
void heightProfile(float u, float v, float, uint8_t* out)
{
    const float top = 0.2f + 0.75f * u;
    const auto step = [](float a, float b, float x) { return smooth(saturate((x - a) / (b - a))); };
    out[0] = toByte(step(0.02f, 0.1f, v) * (1.0f - step(top * 0.7f, top, v)));
}

// Thin streaks of high cloud.
void cirrus(float u, float v, float, uint8_t* out)
{
    const float n = fractalNoise(u, v, 0.0f, 8, 3, 41);
    out[0] = toByte((n - 0.4f) * 2.5f);
}

// A grey disc with darker seas and craters, clear outside.
void moon(float u, float v, float, uint8_t* out)
{
    const float dx = u - 0.5f, dy = v - 0.5f;
    const float r = std::sqrt(dx * dx + dy * dy) / 0.46f;
    const float edge = 1.0f - smooth(saturate((r - 0.96f) / 0.04f));
    const float seas = fractalNoise(u, v, 0.0f, 3, 3, 51);
    const float craters = cellNoise(u, v, 0.0f, 8, 52);
    const float albedo = (0.8f - 0.35f * smooth(saturate((seas - 0.45f) * 4.0f)) - 0.15f * craters * craters) * edge;
    out[0] = toByte(albedo);
    out[1] = toByte(albedo * 0.98f);
    out[2] = toByte(albedo * 0.94f);
    out[3] = toByte(edge);
}
} // namespace

bool CloudTextureWriter::buildImage(uint32_t index, ImageData& out)
{
    switch (index) {
    case 0: fill(out, BaseSide, BaseSide, BaseSide, 4, baseShape); return true;
    case 1: fill(out, ErosionSide, ErosionSide, ErosionSide, 4, erosion); return true;
    case 2: fill(out, WeatherSide, WeatherSide, 1, 4, weather); return true;
    case 3: fill(out, ProfileSide, ProfileSide, 1, 1, heightProfile); return true;
    case 4: fill(out, CirrusSide, CirrusSide, 1, 1, cirrus); return true;
    case AtmosphereRenderer::MoonTexture: fill(out, MoonSide, MoonSide, 1, 4, moon); return true;
    default: return false;
    }
}

bool CloudTextureWriter::writeAll(const std::string& programFolder)
{
    LogManager& log = LogManager::getInstance();
    std::error_code error;
    const std::string folder = std::filesystem::absolute(programFolder, error).string();
    const std::string shared = folder + "/shared";
    if (error || !FileUtil::createDirectories(shared.c_str())) {
        log.printError("Error: could not create folder '%s'\n", shared.c_str());
        return false;
    }
    // The writer opens its files through the file manager.
    const auto loader = std::make_unique<NativeFileLoader>((folder + "/").c_str(), "", 0);
    FileManager::getInstance().addLoader(loader.get());
    bool written = true;
    for (uint32_t i = 0; i < AtmosphereRenderer::NumCloudTextures && written; ++i) {
        const std::string path = folder + "/" + AtmosphereRenderer::CloudTextureFiles[i];
        ImageData image;
        written = buildImage(i, image) && ImageUtil::saveDDS(path.c_str(), image);
        delete[] image.data;
        if (!written)
            log.printError("Error: could not write file '%s'\n", path.c_str());
    }
    FileManager::getInstance().removeLoader(loader.get());
    return written;
}
