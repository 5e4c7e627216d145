#pragma once

// A display with any number of planes for the composite and post-processing tests: each
// plane's colour space and composited switch are set, bound planes bind the back buffer on
// the main command buffer and finished planes are counted.

#include "base/render/Display2D.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IRenderDevice.h"
#include "base/render/RenderTargetSetDesc.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"

#include <string>
#include <vector>

namespace test
{
class PlaneDisplay : public Display2D
{
public:
    explicit PlaneDisplay(std::vector<uint32_t> colorSpaces, uint32_t width = 640, uint32_t height = 360)
        : Display2D(width, height, float(width) / float(height), 0, false), colorSpaces(std::move(colorSpaces)),
          composited(this->colorSpaces.size(), false)
    {
    }
    void beginFrame(IRenderDevice&) override {}
    void endFrame(IRenderDevice&) override {}
    uint32_t getViewCount() const override { return static_cast<uint32_t>(colorSpaces.size()); }
    uint32_t getOutputMode(uint32_t plane) const override
    {
        return plane < colorSpaces.size() ? colorSpaces[plane] : 0;
    }
    bool isViewEnabled(uint32_t plane) const override { return plane < composited.size() && composited[plane]; }
    void bindView(IRenderDevice& device, uint32_t, int32_t loadAction) override
    {
        ++bound;
        device.getMainCommandBuffer()->setBackBufferTarget(loadAction, nullptr, 0, 0, 0, 0, m_width, m_height);
    }
    void endView(IRenderDevice&, uint32_t) override { ++ended; }

    std::vector<uint32_t> colorSpaces;
    std::vector<bool> composited;
    uint32_t bound = 0;
    uint32_t ended = 0;
};

// Serves "<file>:<variant>" with the given texture names (fragment units in order) and
// constant-buffer layout names, so that no program compiles.
inline FakeProgramObject* serveProgram(FakeShaderManager& shaders, const std::string& file, uint32_t variant,
                                       const std::vector<std::string>& textures,
                                       const std::vector<std::string>& buffers)
{
    std::vector<FakeProgramObject::Slot> slots;
    for (size_t i = 0; i < textures.size(); ++i)
        slots.push_back({textures[i], -1, static_cast<int32_t>(i)});
    std::vector<ConstantBufferLayout> layouts;
    for (const std::string& name : buffers)
        layouts.emplace_back(name);
    return shaders.addProgram(file + ":" + std::to_string(variant), std::move(slots), std::move(layouts));
}
} // namespace test
