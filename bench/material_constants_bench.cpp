// A draw's user constants: BxMaterial::writeUserConstants of a 256-byte layout (the model
// matrix, the material's scalars and custom parameters) on the null device, against mapping
// the same buffer and copying the same 256 bytes in with memcpy (the bytes the material wrote,
// which the copy must leave in the buffer).
#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"
#include "base/render/ConstantBufferLayout.h"
#include "base/render/NullCommandBuffer.h"
#include "base/render/NullProgramObject.h"
#include "base/render/NullRenderDevice.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialShader.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// 64 floats of 4 bytes. Both benchmarks compare this with the size the shader reports and skip
// themselves if it differs, because the byte rates and the memcpy length rely on it.
constexpr uint32_t LayoutBytes = 256;
// Eleven float4 values take 176 bytes, which with 48 for the matrix and 32 for the scalars makes
// 256.
constexpr uint32_t NumParameters = 11;

// Model matrix (12 floats), eight scalars in two rows and eleven float4 parameters: 64 floats.
struct Fixture
{
    Fixture()
    {
        ConstantBufferLayout layout("UserConstants");
        layout.addEntry("modelMatrix", 3, 4, 0);
        // Takes every user constant from this enumerator to the end as one scalar, so the layout
        // follows the enum. If a new enumerator moves the total off 256 bytes, the benchmarks
        // skip.
        for (uint32_t c = MaterialShader::DistanceBlendInverseAlpha; c < MaterialShader::NumUserConstants; ++c)
            layout.addEntry(MaterialShader::getUserConstantName(static_cast<MaterialShader::UserConstant>(c)), 0, 1, 0);
        // Fills the last place of the two scalar rows, so that the float4 parameters start on a
        // row of their own.
        layout.addEntry("pad", 0, 1, 0);
        CustomShader::Variation variation;
        MaterialShader::IndexMap parameters;
        for (uint32_t i = 0; i < NumParameters; ++i) {
            // The same name goes into the layout, the index map and the variation, and the mapped
            // index equals the position in variation.parameters. Eight characters are enough for
            // "p10" and its terminator.
            char name[8];
            std::snprintf(name, sizeof(name), "p%u", i);
            layout.addEntry(name, 0, 4, 0);
            parameters.emplace(name, i);
            variation.parameters.push_back({name, {1.0f, 2.0f, 3.0f, 4.0f}});
        }
        layout.finalize();
        shader.addVariation(variation);
        // The fixture holds a reference of its own for as long as the material lives; the
        // destructor gives it back.
        shader.addReference();
        materialShader = std::make_unique<MaterialShader>(&program, MaterialShaderKey(), nullptr, &parameters, 1, &layout);
        MaterialDesc desc;
        desc.customShader = &shader;
        desc.registerEntity = false;
        material = std::make_unique<BxMaterial>(desc);
        // One buffer for each size class, each twice the size of the one before. owned keeps them
        // alive, while buffers holds the plain pointers that writeUserConstants takes.
        for (uint32_t i = 0; i < BxMaterial::NumUserConstantSizeClasses; ++i) {
            ConstantBufferDesc bufferDesc;
            bufferDesc.size = BxMaterial::SmallestUserConstantSize << i;
            owned.push_back(device.createConstantBuffer(bufferDesc));
            buffers[i] = owned.back().get();
        }
    }
    ~Fixture()
    {
        // The material was given a pointer to shader, so it goes first and the fixture's reference
        // after it.
        material.reset();
        shader.removeReference();
    }

    // Members are destroyed in reverse order: the buffers go before the device that created them,
    // and materialShader before the program it points to.
    NullRenderDevice device;
    NullCommandBuffer commands;
    NullProgramObject program;
    CustomShader shader{"bench.xml"};
    std::unique_ptr<MaterialShader> materialShader;
    std::unique_ptr<BxMaterial> material;
    std::vector<std::unique_ptr<IConstantBuffer>> owned;
    IConstantBuffer* buffers[BxMaterial::NumUserConstantSizeClasses] = {};
};

const Matrix44 World;
const Vector3 CameraAt(10.0f, 20.0f, 30.0f);

// Uses the material's own size class function, so the copy goes to the buffer meant for a 256-byte
// layout.
IConstantBuffer* layoutBuffer(Fixture& f) { return f.buffers[BxMaterial::userConstantSizeClass(LayoutBytes)]; }

// The bytes are copied out before unmap, since the mapped pointer is not to be used after it.
std::vector<uint8_t> bufferBytes(IConstantBuffer* buffer)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer->map());
    std::vector<uint8_t> out(bytes, bytes + LayoutBytes);
    buffer->unmap();
    return out;
}

// What the material writes for the benchmark's draw.
std::vector<uint8_t> writtenConstants(Fixture& f)
{
    f.material->writeUserConstants(f.commands, *f.materialShader, World, nullptr, 0, CameraAt, f.buffers, 0.5f);
    return bufferBytes(layoutBuffer(f));
}

void BM_WriteUserConstants(benchmark::State& state)
{
    Fixture f;
    if (f.materialShader->getUserConstantsSize() != LayoutBytes) {
        state.SkipWithError("the layout is not 256 bytes");
        return;
    }
    const Matrix44& world = World;
    const Vector3& camera = CameraAt;
    for (auto _ : state) {
        f.material->writeUserConstants(f.commands, *f.materialShader, world, nullptr, 0, camera, f.buffers, 0.5f);
        // Makes the compiler treat the written memory as read, so that it can't drop the stores.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * LayoutBytes);
}
BENCHMARK(BM_WriteUserConstants);

void BM_MapAndMemcpy(benchmark::State& state)
{
    Fixture f;
    if (f.materialShader->getUserConstantsSize() != LayoutBytes) {
        state.SkipWithError("the layout is not 256 bytes");
        return;
    }
    const std::vector<uint8_t> source = writtenConstants(f);
    IConstantBuffer* buffer = layoutBuffer(f);
    // The buffer still holds what the material wrote when source was captured. Clearing it means
    // the check below can pass only if copy() really puts the bytes there.
    std::memset(buffer->map(), 0, LayoutBytes);
    buffer->unmap();
    // setDynamicConstants supplies the destination, so it has to come before the memcpy; slot and
    // buffer are the same in both calls.
    auto copy = [&] {
        void* out = f.commands.setDynamicConstants(7, buffer);
        std::memcpy(out, source.data(), LayoutBytes);
        f.commands.setInlineConstants(7, buffer);
    };
    // One untimed copy for the check, so that the comparison costs the timed loop nothing.
    copy();
    if (!benchCheck(state, bufferBytes(buffer) == source, "the copy leaves other bytes"))
        return;
    for (auto _ : state) {
        copy();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * LayoutBytes);
}
BENCHMARK(BM_MapAndMemcpy);
} // namespace
