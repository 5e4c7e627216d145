#pragma once

#include "base/math/Spline.h"
#include "engine/resource/Streamable.h"
#include "engine/scene/VertexBufferGeometry.h"

#include <memory>

class BoundingSphere;

// A spline shown as a line strip of 32 samples per segment, made on the main thread by one
// stream step.
class SplineGeometry : public VertexBufferGeometry, public Streamable
{
public:
    static constexpr uint32_t SamplesPerSegment = 32;
    static constexpr uint32_t VertexStride = 24;
    static constexpr uint32_t NormalWord = 0x007FFF7F;
    static constexpr uint32_t ColorWord = 0xB2FF0000; // blue, alpha 178
    static constexpr int32_t AttributeMask = 45;

    SplineGeometry(const char* name, std::unique_ptr<Spline> spline, StreamQueue* queue);
    ~SplineGeometry() override;

    // Whether the line strip exists; built once, on the first call with state 0.
    virtual bool createRenderResources(IRenderDevice* device);
    std::unique_ptr<SplineGeometry> clone(StreamQueue* queue) const;
    Spline* getSpline() const { return m_spline.get(); }

    // Around the control vertices (a closed spline's first one counted again at the end):
    // the middle of their box, 1.2 x the distance to its maximum corner.
    static std::unique_ptr<BoundingSphere> computeBoundingVolume(const Spline& spline);

    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) override;

private:
    std::unique_ptr<Spline> m_spline;
};
