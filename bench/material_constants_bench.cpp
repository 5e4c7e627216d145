// A draw's user constants: BxMaterial::writeUserConstants of a 256-byte layout (the model
// matrix, the material's scalars and custom parameters) on the null device, against mapping
// the same buffer and copying 256 bytes in with memcpy.
#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"
#include "base/render/ConstantBufferLayout.h"
#include "base/render/NullCommandBuffer.h"
#include "base/render/NullProgramObject.h"
#include "base/render/NullRenderDevice.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialShader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t LayoutBytes = 256;
constexpr uint32_t NumParameters = 11;

// Model matrix (12 floats), eight scalars in two rows and eleven float4 parameters: 64 floats.
struct Fixture
{
    Fixture()
    {
        ConstantBufferLayout layout("UserConstants");
        layout.addEntry("modelMatrix", 3, 4, 0);
        for (uint32_t c = MaterialShader::DistanceBlendInverseAlpha; c < MaterialShader::NumUserConstants; ++c)
            layout.addEntry(MaterialShader::getUserConstantName(static_cast<MaterialShader::UserConstant>(c)), 0, 1, 0);
        layout.addEntry("pad", 0, 1, 0);
        CustomShader::Variation variation;
        MaterialShader::IndexMap parameters;
        for (uint32_t i = 0; i < NumParameters; ++i) {
            char name[8];
            std::snprintf(name, sizeof(name), "p%u", i);
            layout.addEntry(name, 0, 4, 0);
            parameters.emplace(name, i);
            variation.parameters.push_back({name, {1.0f, 2.0f, 3.0f, 4.0f}});
        }
        layout.finalize();
        shader.addVariation(variation);
        shader.addReference();
        materialShader = std::make_unique<MaterialShader>(&program, MaterialShaderKey(), nullptr, &parameters, 1, &layout);
        MaterialDesc desc;
        desc.customShader = &shader;
        desc.registerEntity = false;
        material = std::make_unique<BxMaterial>(desc);
        for (uint32_t i = 0; i < BxMaterial::NumUserConstantSizeClasses; ++i) {
            ConstantBufferDesc bufferDesc;
            bufferDesc.size = BxMaterial::SmallestUserConstantSize << i;
            owned.push_back(device.createConstantBuffer(bufferDesc));
            buffers[i] = owned.back().get();
        }
    }
    ~Fixture()
    {
        material.reset();
        shader.removeReference();
    }

    NullRenderDevice device;
    NullCommandBuffer commands;
    NullProgramObject program;
    CustomShader shader{"bench.xml"};
    std::unique_ptr<MaterialShader> materialShader;
    std::unique_ptr<BxMaterial> material;
    std::vector<std::unique_ptr<IConstantBuffer>> owned;
    IConstantBuffer* buffers[BxMaterial::NumUserConstantSizeClasses] = {};
};

void BM_WriteUserConstants(benchmark::State& state)
{
    Fixture f;
    if (f.materialShader->getUserConstantsSize() != LayoutBytes) {
        state.SkipWithError("the layout is not 256 bytes");
        return;
    }
    const Matrix44 world;
    const Vector3 camera(10.0f, 20.0f, 30.0f);
    for (auto _ : state) {
        f.material->writeUserConstants(f.commands, *f.materialShader, world, nullptr, 0, camera, f.buffers, 0.5f);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * LayoutBytes);
}
BENCHMARK(BM_WriteUserConstants);

void BM_MapAndMemcpy(benchmark::State& state)
{
    Fixture f;
    float source[LayoutBytes / 4];
    for (uint32_t i = 0; i < LayoutBytes / 4; ++i)
        source[i] = static_cast<float>(i);
    IConstantBuffer* buffer = f.buffers[BxMaterial::userConstantSizeClass(LayoutBytes)];
    for (auto _ : state) {
        void* out = f.commands.setDynamicConstants(7, buffer);
        std::memcpy(out, source, LayoutBytes);
        f.commands.setInlineConstants(7, buffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * LayoutBytes);
}
BENCHMARK(BM_MapAndMemcpy);
} // namespace
