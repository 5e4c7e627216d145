#pragma once

// Geometries, materials and custom shaders for the shape tests.

#include "base/math/BoundingSphere.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Geometry.h"
#include "tests/engine/scene/U3MTestSupport.h"

#include <memory>

namespace scenetest
{
// A geometry with a bounding sphere and, for skinning, a CPU triangle set of the format.
class StubGeometry : public Geometry
{
public:
    explicit StubGeometry(float radius, uint32_t format = 0, bool instancing = false)
        : Geometry("stub", true), m_instancing(instancing)
    {
        setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(), radius));
        if (format != 0) {
            auto set = std::make_unique<TriangleSet>();
            set->allocateVertices(3, format);
            setTriangleSet(std::move(set));
        }
    }
    void draw(const GeometryDrawArgs&) override {}
    bool supportsInstancing() const override { return m_instancing; }

private:
    bool m_instancing;
};

constexpr uint32_t FourWeights = TriangleSet::FormatBlendWeights;

// A material that the test holds one reference to for as long as the object lives.
class HeldMaterial
{
public:
    // An alpha-tested material gets an albedo map with alpha, seen through a texture source
    // installed while its words are computed.
    explicit HeldMaterial(const MaterialDesc& desc, bool alphaTested = false)
    {
        MaterialManager& manager = MaterialManager::getInstance();
        ITextureSource* previous = manager.getTextureSource();
        {
            RecordingTextureSource source;
            MaterialDesc withAlpha = desc;
            FakeTexture* albedo = nullptr;
            if (alphaTested) {
                albedo = new FakeTexture("alpha.png");
                albedo->alpha = true;
                albedo->addReference();
                withAlpha.albedoMap = albedo;
            }
            m_material = new BxMaterial(withAlpha);
            m_material->updateMaterialAttributes();
            MaterialManager::releaseTexture(albedo); // the material holds its own
        }
        manager.setTextureSource(previous);
        m_material->addReference();
    }
    ~HeldMaterial() { MaterialManager::getInstance().releaseMaterial(m_material); }
    HeldMaterial(const HeldMaterial&) = delete;
    HeldMaterial& operator=(const HeldMaterial&) = delete;
    BxMaterial* get() const { return m_material; }

private:
    BxMaterial* m_material;
};

// A shader whose variation 1 has "colorScale" (default 1, 1, 1, 1) and "offset" (0s),
// with one reference for the caller, as a loaded shader comes.
inline CustomShader* makeShader()
{
    auto* shader = new CustomShader("shaders/test.xml");
    shader->addVariation({"base", {}, {}});
    CustomShader::Variation tinted{"tinted", {{"albedo", "white.png", true, true}}, {}};
    tinted.parameters.push_back({"colorScale", {1.0f, 1.0f, 1.0f, 1.0f}});
    tinted.parameters.push_back({"offset", {0.0f, 0.0f, 0.0f, 0.0f}});
    shader->addVariation(tinted);
    shader->addReference();
    return shader;
}
} // namespace scenetest
