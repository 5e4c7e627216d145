// Skinning dual quaternions of a shape with 60 bones (inverse bind matrix x bone world,
// rotation to a quaternion, then the dual part), against glm doing the same three steps
// on the same matrices.
#include "base/math/Matrix44.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Geometry.h"

#include <benchmark/benchmark.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/dual_quaternion.hpp>

#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr uint32_t BoneCount = 60;

class SkinnedGeometry : public Geometry
{
public:
    // Three vertices with blend weights and a draw that does nothing are enough, as the work
    // counted here is per bone and nothing is rendered.
    SkinnedGeometry() : Geometry("skinned", false)
    {
        auto set = std::make_unique<TriangleSet>();
        set->allocateVertices(3, TriangleSet::FormatBlendWeights);
        setTriangleSet(std::move(set));
    }
    void draw(const GeometryDrawArgs&) override {}
};

struct Rig
{
    std::unique_ptr<TransformGroup> root = std::make_unique<TransformGroup>("root");
    // Plain pointers, as shape is, to nodes inserted under root; root is the only owner held here.
    std::vector<TransformGroup*> bones;
    BxShape* shape = nullptr;
    // The same products for glm: bone world and inverse bind, column vectors.
    std::vector<glm::mat4> boneWorlds;
    std::vector<glm::mat4> inverseBinds;
};

Rig& rig()
{
    static Rig r = [] {
        Rig s;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> d(-2.0f, 2.0f);
        TransformGroup* parent = s.root.get();
        // Each bone is the child of the one before, so the last world matrix carries the
        // transforms of all 60. The fixed seed keeps the rig the same from run to run.
        for (uint32_t i = 0; i < BoneCount; ++i) {
            auto* bone = new TransformGroup("bone");
            bone->setTransformation(Vector3(d(rng), d(rng), d(rng)), Vector3(d(rng), d(rng), d(rng)),
                                    Vector3(1.0f, 1.0f, 1.0f));
            parent->insertChild(bone, Node::InvalidIndex);
            s.bones.push_back(bone);
            parent = bone;
        }
        s.shape = new BxShape("body", new SkinnedGeometry());
        s.root->insertChild(s.shape, Node::InvalidIndex);
        s.shape->setTranslation(Vector3(1.0f, 0.0f, 2.0f));
        s.shape->setSkinBones(s.bones.data(), BoneCount);
        s.shape->updateWorldTransformation();
        const glm::mat4 shapeWorld = glm::make_mat4(s.shape->getWorldMatrix().m);
        for (TransformGroup* bone : s.bones) {
            // Goes from the first bone to the last, so a parent is updated before its child.
            bone->updateWorldTransformation();
            const glm::mat4 world = glm::make_mat4(bone->getWorldMatrix().m);
            s.boneWorlds.push_back(world);
            // Takes a point from the shape's space to the world and then into the bone's space.
            // Multiplied by the bone's world matrix this gives shapeWorld again, up to rounding,
            // because both use the same pose.
            s.inverseBinds.push_back(glm::inverse(world) * shapeWorld);
        }
        return s;
    }();
    return r;
}

void BM_ShapeSkinningMatrices(benchmark::State& state)
{
    Rig& r = rig();
    // Eight floats per bone, the real and the dual quaternion: 480 in all.
    std::vector<float> out(8 * BoneCount);
    for (auto _ : state) {
        r.shape->computeSkinningMatrices(out.data(), BoneCount);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BoneCount);
}
BENCHMARK(BM_ShapeSkinningMatrices);

void BM_GlmSkinningMatrices(benchmark::State& state)
{
    Rig& r = rig();
    std::vector<glm::dualquat> out(BoneCount);
    for (auto _ : state) {
        for (uint32_t i = 0; i < BoneCount; ++i) {
            const glm::mat4 skin = r.boneWorlds[i] * r.inverseBinds[i];
            // quat_cast needs a pure rotation, which holds because the bones have scale 1. skin[3]
            // is the translation column, from which the constructor derives the dual part.
            out[i] = glm::dualquat(glm::quat_cast(glm::mat3(skin)), glm::vec3(skin[3]));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BoneCount);
}
BENCHMARK(BM_GlmSkinningMatrices);
} // namespace
