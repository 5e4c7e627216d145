// The render update's height-map upload after a brush stroke: four single-sample edits in
// four blocks of a 1025-sample terrain, marked and uploaded as 32 x 32-sample blocks into the
// device texture, against a plain loop that marks the same flags and copies the same rows.
// The baseline's texture bytes are checked against the engine's.
#include "bench/BenchCheck.h"
#include "bench/BenchHeightField.h"
#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/3d/PixelFormatUtil.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/render/ITextureObject.h"
#include "base/render/NullRenderDevice.h"
#include "base/render/TextureObjectDesc.h"
#include "engine/render/Texture.h"
#include "engine/terrain/BaseTerrain.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Times the upload of the height-map blocks touched by a brush stroke, once through the terrain
// and once through a hand-written loop. A single lazily built terrain renders into a texture that
// is plain memory, so its bytes can be read back and compared. Each run clears the engine's
// texture, plays all the strokes through both paths and demands equal bytes before any timing
// starts. The timed loop then cycles through the same strokes on the chosen side only.
constexpr uint32_t Side = 1025;
constexpr uint32_t Texels = Side - 1;
constexpr uint32_t Block = 32;
constexpr uint32_t BlocksPerSide = Texels / Block;
constexpr uint32_t Strokes = 16;
constexpr uint32_t EditsPerStroke = 4;

// A texture whose level 0 is an array of its own, mapped in place at the tight pitch.
class ArenaTexture : public ITextureObject
{
public:
    // The byte array is sized from the parameter for a single level, and the texel size is kept
    // apart because map() needs it for pitch and offsets.
    explicit ArenaTexture(const TextureObjectDesc& desc)
        : m_desc(desc), bytes(PixelFormatUtil::getMemorySize64(desc.width, desc.height, 1,
                                                                static_cast<PixelFormat>(desc.pixelFormat)))
    {
        m_texel = PixelFormatUtil::getMemorySize(1, 1, 1, static_cast<PixelFormat>(desc.pixelFormat));
    }
    uint32_t getTextureType() const override { return m_desc.textureType; }
    uint32_t getPixelFormat() const override { return m_desc.pixelFormat; }
    uint32_t getWidth() const override { return m_desc.width; }
    uint32_t getHeight() const override { return m_desc.height; }
    uint32_t getDepth() const override { return 1; }
    uint32_t getNumFaces() const override { return 1; }
    uint32_t getNumMipmaps() const override { return 0; }
    uint32_t getColorSpace() const override { return 0; }
    uint32_t getSampleCount() const override { return 1; }
    bool map(uint32_t, uint32_t level, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t, uint32_t, uint32_t,
             TextureMapDesc& map) override
    {
        // The ends are exclusive, so x1 equal to the width is accepted. Only level 0 has storage.
        if (level != 0 || bytes.empty() || x1 > m_desc.width || y1 > m_desc.height)
            return false;
        // With 2-byte texels and a width of 1024 the pitch is 2048, so a map starting at x0 = 32,
        // y0 = 64 points at byte 64 * 2048 + 64 = 131136. Writes through the pointer land directly
        // in the array, which leaves unmap() nothing to copy.
        map.rowPitch = m_texel * m_desc.width;
        map.pointer = bytes.data() + uint64_t(y0) * map.rowPitch + uint64_t(x0) * m_texel;
        return true;
    }
    void unmap(TextureMapDesc& map) override { map.pointer = nullptr; }
    bool textureQueryA() const override { return true; }
    bool readPixels(void*, uint32_t, uint32_t, uint32_t) override { return false; }
    uint32_t getDataSize(uint32_t, uint32_t) const override { return 0; }
    void textureHookA() override {}

private:
    TextureObjectDesc m_desc;
    uint32_t m_texel = 0;

public:
    std::vector<uint8_t> bytes;
};

// Hands out memory-backed textures in place of the null device's own, which is what makes the
// downcast in engineBytes() valid.
class ArenaDevice : public NullRenderDevice
{
public:
    std::unique_ptr<ITextureObject> createTexture(const TextureObjectDesc& desc) override
    {
        return std::make_unique<ArenaTexture>(desc);
    }
};

struct Field
{
    BaseTerrain terrain;
    ArenaDevice device;
    std::vector<uint16_t> samples;
    uint32_t edits[Strokes][EditsPerStroke][2] = {};
    bool loaded = false;

    Field()
    {
        // The fixed seed gives the same samples and edits in every process. Both come from one
        // generator, so drawing more or fewer samples also moves the edits.
        std::mt19937 rng(11);
        samples.resize(size_t(Side) * Side);
        for (uint16_t& s : samples)
            s = uint16_t(rng());
        // Coordinates stop at 1023, because the texture leaves out the last row and column of
        // samples. Dividing by Block therefore gives at most 31, a valid block index.
        std::uniform_int_distribution<uint32_t> along(0, Texels - 1);
        for (auto& stroke : edits)
            for (auto& edit : stroke) {
                edit[0] = along(rng);
                edit[1] = along(rng);
            }
        // A layer with a distance image, so that the terrain makes its textures; the detail
        // maps fall back. Without a LOD normal map the edits only mark blocks.
        static NativeFileLoader loader("", "", 10);
        FileManager::getInstance().addLoader(&loader);
        char dir[] = "/tmp/engine-bench-XXXXXX";
        if (mkdtemp(dir) != nullptr) {
            const std::string distance = std::string(dir) + "/distance.png";
            std::vector<uint8_t> pixels(4 * 4 * 4, 128);
            ImageData record;
            record.width = record.height = 4;
            record.numChannels = 4;
            record.componentType = ImageComponentType::UNSIGNED_BYTE;
            record.imageFormat = ImageFormat::RGBA;
            // The record only points at the pixels, so the vector has to live until saveImage has
            // returned.
            record.data = pixels.data();
            record.dataSize = uint32_t(pixels.size());
            // The chain stops at the first failing step and leaves loaded false. The comma
            // expression discards whatever addLayer returns and yields true, so that call cannot
            // end the chain. The layer has to be added before createTextures, which depends on it.
            loaded = ImageUtil::saveImage(distance.c_str(), record) &&
                     loadBenchHeightField(terrain, samples, Side, 800.0f, 1.6f) &&
                     (terrain.addLayer("ground", "", "", "", distance.c_str(), {}, 0, 8.0f, 0.0f, 0.5f), true) &&
                     terrain.createTextures(&device);
            // The image is needed only while the textures are made. It is deleted before rmdir,
            // which removes only empty directories.
            std::remove(distance.c_str());
            rmdir(dir);
        }
        FileManager::getInstance().removeLoader(&loader);
    }

    std::vector<uint8_t>& engineBytes()
    {
        return static_cast<ArenaTexture*>(terrain.getHeightMapTexture()->getTextureObject())->bytes;
    }
};

Field& field()
{
    // Built on the first call and shared by both benchmarks, so the costly setup runs once and
    // outside the timed loops.
    static Field f;
    return f;
}

void engineStroke(Field& f, uint32_t stroke)
{
    for (const auto& edit : f.edits[stroke])
        f.terrain.updateHeightRegion(int32_t(edit[0]), int32_t(edit[1]), 1, 1);
    f.terrain.uploadHeightMapTexture();
}

// The same marks and row copies, straight into a texture of the same layout.
void plainStroke(const Field& f, uint32_t stroke, uint8_t* flags, uint8_t* texture)
{
    // Counts distinct blocks, not edits: two edits in one block raise it once. The scan below can
    // then stop after the last marked block. This relies on the flags being all zero on entry, and
    // the loop clears each one it handles to keep that true for the next stroke.
    uint32_t marked = 0;
    for (const auto& edit : f.edits[stroke]) {
        // The second coordinate is the row. An edit at (100, 70) falls in block column 3, block
        // row 2, so its flag is 2 * 32 + 3 = 67.
        uint8_t& flag = flags[(edit[1] / Block) * BlocksPerSide + edit[0] / Block];
        marked += flag == 0 ? 1 : 0;
        flag = 1;
    }
    const uint16_t* heights = f.terrain.getHeights();
    for (uint32_t i = 0; marked > 0 && i < BlocksPerSide * BlocksPerSide; ++i) {
        if (flags[i] == 0)
            continue;
        flags[i] = 0;
        --marked;
        const uint32_t bx = i % BlocksPerSide, bz = i / BlocksPerSide;
        // Source rows are 1025 samples apart and texture rows 1024 texels, so a block has to be
        // copied row by row. For flag 67 the rows are 64 to 95; the first copy reads from sample
        // 64 * 1025 + 96 and writes at byte (64 * 1024 + 96) * 2 = 131264.
        for (uint32_t row = bz * Block; row < (bz + 1) * Block; ++row)
            std::memcpy(texture + (uint64_t(row) * Texels + bx * Block) * 2, heights + uint64_t(row) * Side + bx * Block,
                        Block * 2);
    }
}

template <bool UseEngine> void run(benchmark::State& state)
{
    Field& f = field();
    if (!f.loaded) {
        state.SkipWithError("terrain not loaded");
        return;
    }
    std::vector<uint8_t> flags(BlocksPerSide * BlocksPerSide, 0);
    std::vector<uint8_t> plain(f.engineBytes().size(), 0);
    std::vector<uint8_t>& engine = f.engineBytes();
    // Both textures start from zero, so blocks that no stroke touches compare equal and the check
    // covers just what the strokes uploaded.
    std::fill(engine.begin(), engine.end(), uint8_t(0));
    for (uint32_t stroke = 0; stroke < Strokes; ++stroke) {
        engineStroke(f, stroke);
        plainStroke(f, stroke, flags.data(), plain.data());
    }
    if (!benchCheck(state, engine == plain, "uploaded blocks"))
        return;
    uint32_t next = 0;
    for (auto _ : state) {
        // The wrap of the counter is harmless, as 16 divides 2^32 and the stroke order carries on
        // unbroken.
        const uint32_t stroke = next++ % Strokes;
        if (UseEngine)
            engineStroke(f, stroke);
        else
            plainStroke(f, stroke, flags.data(), plain.data());
        // Makes the compiler treat the texture writes as observed, so the copies cannot be dropped
        // as dead stores.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * EditsPerStroke);
}

void BM_TerrainHeightBlockUpload(benchmark::State& state) { run<true>(state); }
void BM_PlainLoopHeightBlockCopy(benchmark::State& state) { run<false>(state); }
} // namespace

BENCHMARK(BM_TerrainHeightBlockUpload);
BENCHMARK(BM_PlainLoopHeightBlockCopy);
