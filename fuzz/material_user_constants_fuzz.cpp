// Constant-buffer layouts come from the shader cache in the user's profile. A material
// shader over any layout that deserialises must let a material write its user constants
// without a byte outside the exactly sized buffer of the size class it picks.
#include "base/render/ConstantBufferLayout.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IConstantBuffer.h"
#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"
#include "base/render/NullCommandBuffer.h"
#include "base/render/NullProgramObject.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialShader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Memory of exactly its size, so that the sanitizer sees a write past it.
class ExactBuffer : public IConstantBuffer
{
public:
    explicit ExactBuffer(uint32_t size) : m_bytes(new uint8_t[size]), m_size(size) {}
    void* map() override { return m_bytes.get(); }
    void unmap() override {}
    uint32_t getSize() const override { return m_size; }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    uint32_t m_size;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    std::vector<ConstantBufferLayout> layouts;
    uint32_t at = 0;
    while (at < input.size() && layouts.size() < 4) {
        ConstantBufferLayout layout;
        const uint32_t used = layout.deserialize(input.data() + at, static_cast<uint32_t>(input.size() - at));
        if (used == 0)
            break;
        at += used;
        layouts.push_back(std::move(layout));
    }
    if (layouts.empty())
        return 0;
    // The last layout is the program's "UserConstants", whatever it was called.
    ConstantBufferLayout user("UserConstants");
    const ConstantBufferLayout& last = layouts.back();
    for (uint32_t e = 0; e < last.getNumEntries(); ++e) {
        const ConstantBufferEntry& entry = last.getEntry(e);
        user.addEntry(entry.name, entry.rows, entry.columns, entry.arrayCount);
    }
    user.finalize();
    layouts.back() = std::move(user);

    CustomShader shader("fuzz/shader.xml");
    CustomShader::Variation variation;
    MaterialShader::IndexMap parameterIndices;
    for (uint32_t e = 0; e < layouts.back().getNumEntries() && e < 8; ++e) {
        const std::string& name = layouts.back().getEntry(e).name;
        if (parameterIndices.emplace(name, static_cast<uint32_t>(variation.parameters.size())).second)
            variation.parameters.push_back({name, {1.0f, 2.0f, 3.0f, 4.0f}});
    }
    shader.addVariation(variation);
    shader.addReference();
    MaterialDesc desc;
    desc.customShader = &shader;
    {
        BxMaterial material(desc);
        NullProgramObject program;
        MaterialShader materialShader(&program, MaterialShaderKey(), nullptr, &parameterIndices,
                                      static_cast<uint32_t>(layouts.size()), layouts.data());
        std::vector<std::unique_ptr<ExactBuffer>> owned;
        IConstantBuffer* buffers[BxMaterial::NumUserConstantSizeClasses];
        for (uint32_t i = 0; i < BxMaterial::NumUserConstantSizeClasses; ++i) {
            owned.push_back(std::make_unique<ExactBuffer>(BxMaterial::SmallestUserConstantSize << i));
            buffers[i] = owned.back().get();
        }
        NullCommandBuffer commands;
        const float override[4] = {5, 6, 7, 8};
        const float* overrides[2] = {override, nullptr};
        material.writeUserConstants(commands, materialShader, Matrix44(), overrides, 2, Vector3(1, 2, 3), buffers,
                                    0.5f);
    }
    shader.removeReference();
    return 0;
}
