/*
 * Checks how a shape keeps its derived state in step with its materials, geometry, bones and place
 * in the scene: state bits, shader parameter overrides, culling grid entries, skinning data and
 * per-draw constants. The base fixture sizes the shared culling world and supplies a scene root.
 * Changes to a shape are queued, so tests call refresh before they look at the grid. The skinning
 * tests hang bones under that root and compare the results with glm, and a recording writer stands
 * in for the constant buffers so that the written floats can be read back.
 */
#include "engine/material/PerDrawConstantWriter.h"
#include "engine/scene/BxShape.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/scene/ParticleSystem.h"
#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/engine/scene/ShapeTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/dual_quaternion.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace scenetest;

namespace
{
// The grid belongs to a shared instance, so entries are counted relative to a starting value.
CullingGrid2D& grid() { return CullingWorld::getInstance().getShapeGrid(); }

// Grid entries and world bounds are brought up to date here; before this call the tests may still
// see the old ones.
void refresh() { CullingWorld::getInstance().processQueuedUpdates(); }

class BxShapeTest : public ::testing::Test
{
protected:
    void SetUp() override { sizeCullingWorld(); }
    // TearDown runs before the fixture's members are destroyed, so pending updates are handled
    // while the root still exists.
    void TearDown() override { refresh(); }

    TransformGroup root{"root"};
    // Declared after root, so it is destroyed first and does not outlive the node it points to.
    ScopedSceneRoot scene{&root};
};

struct MaterialCase
{
    const char* name;
    bool refraction;
    bool reflection;
    bool alphaTested;
    uint32_t state;
};
// Each flag is tried alone, then together and not at all, so a bit set by the wrong property shows
// up.
const MaterialCase MaterialCases[] = {
    {"alpha tested only", false, false, true, BxShape::HasAlphaTestedMaterial},
    {"refraction map", true, false, false, BxShape::HasRefractionMap},
    {"reflection map", false, true, false, BxShape::HasReflectionMap},
    {"all three", true, true, true, BxShape::MaterialStateBits},
    {"plain", false, false, false, 0},
};

TEST_F(BxShapeTest, MaterialsSetTheirStateBitsAndRemovalRecomputesThem)
{
    for (const MaterialCase& c : MaterialCases) {
        SCOPED_TRACE(c.name);
        MaterialDesc desc;
        desc.hasRefractionMap = c.refraction;
        desc.hasReflectionMap = c.reflection;
        HeldMaterial material(desc, c.alphaTested);
        HeldMaterial plain(MaterialDesc{});
        BxShape shape("s", nullptr);
        shape.addMaterial(material.get());
        EXPECT_EQ(shape.getState() & BxShape::MaterialStateBits, c.state);
        // One reference is the holder's, the other the shape's.
        EXPECT_EQ(material.get()->getRefCount(), 2);
        shape.addMaterial(plain.get());
        shape.removeMaterial(0);
        // The plain material moved to index 0 and is the only one left, so the bits must come from
        // the remaining materials and not from what was once added.
        EXPECT_EQ(shape.getState() & BxShape::MaterialStateBits, 0u);
        EXPECT_EQ(material.get()->getRefCount(), 1);
        // Replacing the plain material gives its reference back, which leaves the holder's one.
        shape.setMaterial(material.get(), 0);
        EXPECT_EQ(shape.getState() & BxShape::MaterialStateBits, c.state);
        EXPECT_EQ(plain.get()->getRefCount(), 1);
        shape.setMaterial(plain.get(), 1); // past the end: nothing
        EXPECT_EQ(shape.getNumMaterials(), 1u);
        shape.removeMaterial(0);
        EXPECT_EQ(shape.getState() & BxShape::MaterialStateBits, 0u);
    }
}

class ShaderParameterTest : public BxShapeTest
{
protected:
    ShaderParameterTest()
    {
        desc.customShader = makeShader();
        desc.customShaderVariation = 1;
        // Of the two parameters the tests use, colorScale has index 0 and offset index 1. The
        // material gives a value for offset only.
        desc.customParameters[0] = {"offset", {0.5f, 0.0f, 0.0f, 0.0f}};
        desc.customParameterCount = 1;
        material = std::make_unique<HeldMaterial>(desc);
        other = std::make_unique<HeldMaterial>(desc);
        // The materials hold the shader now.
        MaterialManager::getInstance().releaseCustomShader(desc.customShader);
        shape.addMaterial(material->get());
    }

    MaterialDesc desc;
    std::unique_ptr<HeldMaterial> material;
    std::unique_ptr<HeldMaterial> other;
    // Declared last and so destroyed first, while the holders of its materials still exist.
    BxShape shape{"s", nullptr};
};

const float Twos[4] = {2.0f, 2.0f, 2.0f, 2.0f};
const float Ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Matches the material's own offset, as Ones matches its colorScale; setting either one therefore
// removes an override. Twos differs from both.
const float OwnOffset[4] = {0.5f, 0.0f, 0.0f, 0.0f};

TEST_F(ShaderParameterTest, AnOverrideEqualToTheMaterialsValueGoesAndTheArrayWithTheLastOne)
{
    struct Step
    {
        const char* name;
        const float* value;
        bool colorScaleSet;
        bool offsetSet;
        bool array;
    };
    // The steps build on each other. Two overrides are set, then colorScale returns to its own
    // value while offset keeps the array alive. Once offset returns too, the array goes. Repeating
    // that changes nothing, and the last step creates the array anew.
    const Step steps[] = {
        {"colorScale", Twos, true, false, true},   {"offset", Twos, true, true, true},
        {"colorScale", Ones, false, true, true},   {"offset", OwnOffset, false, false, false},
        {"offset", OwnOffset, false, false, false}, {"colorScale", Twos, true, false, true},
    };
    for (const Step& step : steps) {
        // Setting the material's own value still counts as success, although no override is
        // stored.
        ASSERT_TRUE(shape.setShaderParameter(step.name, step.value));
        EXPECT_EQ(shape.getShaderParameterOverride(0, material->get()) != nullptr, step.colorScaleSet);
        EXPECT_EQ(shape.getShaderParameterOverride(1, material->get()) != nullptr, step.offsetSet);
        EXPECT_EQ(shape.hasShaderParameterOverrides(), step.array);
    }
    // Only the first material has overrides, and reads go through them.
    EXPECT_EQ(shape.getShaderParameterOverride(0, other->get()), nullptr);
    // After the last step colorScale reads 2 from its override, while offset has none and reads
    // 0.5 from the material.
    float out[4];
    ASSERT_TRUE(shape.getShaderParameter("colorScale", out));
    EXPECT_EQ(out[0], 2.0f);
    ASSERT_TRUE(shape.getShaderParameter("offset", out));
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_FALSE(shape.setShaderParameter("missing", Twos));
    EXPECT_FALSE(shape.getShaderParameter("missing", out));
}

TEST_F(ShaderParameterTest, AnIndexPastTheVariationsParametersDoesNothing)
{
    // The variation has two parameters, so 2 is the first index past the end. The largest uint32_t
    // follows to catch a bound check that overflows.
    shape.setShaderParameterByIndex(2, Twos);
    shape.setShaderParameterByIndex(0xffffffffu, Twos);
    EXPECT_FALSE(shape.hasShaderParameterOverrides());
    shape.setShaderParameterByIndex(1, Twos);
    // The same check with the array already present, where a stray index could write past it.
    shape.setShaderParameterByIndex(7, OwnOffset);
    EXPECT_NE(shape.getShaderParameterOverride(1, material->get()), nullptr);
    EXPECT_EQ(shape.getShaderParameterOverride(7, material->get()), nullptr);
}

TEST_F(ShaderParameterTest, ReplacingOrRemovingMaterialZeroDropsTheOverrides)
{
    shape.addMaterial(other->get());
    shape.setShaderParameter("colorScale", Twos);
    // Overrides belong to the material at index 0, so replacing or removing the one at index 1
    // leaves them in place.
    shape.setMaterial(other->get(), 1);
    EXPECT_TRUE(shape.hasShaderParameterOverrides());
    shape.setMaterial(other->get(), 0);
    EXPECT_FALSE(shape.hasShaderParameterOverrides());
    shape.setShaderParameter("colorScale", Twos);
    shape.removeMaterial(1);
    EXPECT_TRUE(shape.hasShaderParameterOverrides());
    shape.removeMaterial(0);
    EXPECT_FALSE(shape.hasShaderParameterOverrides());
    // With no material left there is no shader to look the name up in.
    EXPECT_FALSE(shape.setShaderParameter("colorScale", Twos));
}

TEST_F(BxShapeTest, AShapeWithoutACustomShaderHasNoParameters)
{
    HeldMaterial plain{MaterialDesc{}};
    BxShape shape("s", nullptr);
    EXPECT_FALSE(shape.setShaderParameter("colorScale", Twos));
    // A material alone is not enough: without a custom shader the result is the same as with no
    // material.
    shape.addMaterial(plain.get());
    EXPECT_FALSE(shape.setShaderParameter("colorScale", Twos));
    shape.setShaderParameterByIndex(0, Twos);
    EXPECT_FALSE(shape.hasShaderParameterOverrides());
}

struct GridCase
{
    const char* name;
    float radius;
    uint32_t flags;
    bool hide;
    bool enteredAfterAdd;
    bool enteredAfterHide;
};
// An occluder stays in the grid even if it is non-renderable, while a plain shape leaves it when
// hidden or non-renderable. Radius 0 keeps a shape out whether it is visible or not.
const GridCase GridCases[] = {
    {"visible shape", 1.0f, 0, false, true, true},
    {"hidden non-occluder", 1.0f, 0, true, true, false},
    {"non-renderable", 1.0f, BxShape::FlagNonRenderable, false, false, false},
    {"non-renderable occluder", 1.0f, BxShape::FlagNonRenderable | BxShape::FlagOccluder, false, true, true},
    {"radius 0", 0.0f, 0, false, false, false},
    {"hidden radius 0", 0.0f, 0, true, false, false},
};

TEST_F(BxShapeTest, GridMembershipFollowsVisibilityFlagsAndRadius)
{
    for (const GridCase& c : GridCases) {
        SCOPED_TRACE(c.name);
        // Taken afresh for each case, so that the count does not depend on what else is in the
        // grid.
        const uint32_t before = countEntries(grid());
        auto* shape = new BxShape("s", new StubGeometry(c.radius));
        shape->setShapeFlags(c.flags);
        root.insertChild(shape, Node::InvalidIndex);
        refresh();
        EXPECT_EQ(shape->hasState(ScenegraphNode::InCullingGrid), c.enteredAfterAdd);
        EXPECT_EQ(countEntries(grid()), before + (c.enteredAfterAdd ? 1u : 0u));
        if (c.hide)
            shape->setVisibility(false);
        refresh();
        EXPECT_EQ(shape->hasState(ScenegraphNode::InCullingGrid), c.enteredAfterHide);
        delete shape;
        // There is no refresh before this check: deleting a shape must take its entry out at once,
        // or the grid would hold a dangling pointer.
        EXPECT_EQ(countEntries(grid()), before);
    }
}

TEST_F(BxShapeTest, TheGridEntryFollowsTheTransformAndALodGroupsBand)
{
    auto* shape = new BxShape("s", new StubGeometry(2.0f));
    shape->addShapeFlags(BxShape::FlagDistanceBlending);
    root.insertChild(shape, Node::InvalidIndex);
    shape->setTranslation(Vector3(100.0f, 0.0f, 50.0f));
    refresh();
    const CullingGrid2D::Entry* entry = grid().findEntry(shape);
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(entry->centre.x, 100.0f);
    EXPECT_FLOAT_EQ(entry->extra, 5.0f);

    const float distances[] = {0.0f, 30.0f};
    auto* lod = new LODTransformGroup("lod", distances, 2, true);
    root.insertChild(lod, Node::InvalidIndex);
    // Fills index 0, so the shape becomes child 1 and its band starts at distances[1], which is
    // 30.
    lod->insertChild(new TransformGroup("near"), Node::InvalidIndex);
    lod->insertChild(shape, Node::InvalidIndex);
    refresh();
    // Looked up again, since the pointer from before the refresh need not be valid any more.
    entry = grid().findEntry(shape);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(shape->getLodGroup(), lod);
    EXPECT_EQ(shape->getLodIndex(), 1u);
    EXPECT_FLOAT_EQ(entry->extra, -1.5f);
    EXPECT_FLOAT_EQ(entry->minDistance, 30.0f);
}

TEST(BxShapeFlags, DescriptionsListTheGeometryBitsInOrder)
{
    const struct
    {
        uint32_t flags;
        const char* text;
    } cases[] = {
        {0x0, ""},
        {0x5, "- FLAG_SKINNING\n- FLAG_PARTICLE_SYSTEM\n"},
        {0x8, "- FLAG_INSTANCING\n"},
        {0xff, "- FLAG_SKINNING\n- FLAG_SKINNING_SINGLE_WEIGHT\n- FLAG_PARTICLE_SYSTEM\n- FLAG_INSTANCING\n"},
    };
    for (const auto& c : cases) {
        char text[BxShape::FlagsDescriptionSize];
        // With the buffer full of 'x', a missing terminator cannot go unnoticed, not even for
        // flags 0, where the text must be empty. In the last case the bits 0x10 to 0x80 add no
        // text.
        std::memset(text, 'x', sizeof(text));
        BxShape::getFlagsDescription(c.flags, text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(BxShapeFlags, GeometryDecidesSkinningParticlesAndInstancing)
{
    BxShape plain("plain", new StubGeometry(1.0f));
    // The geometry has the last word: a request for instancing is dropped because this geometry
    // does not support it, while the shadow flag passes.
    plain.addShapeFlags(BxShape::FlagInstancing | BxShape::FlagCastsShadows);
    EXPECT_EQ(plain.getShapeFlags(), BxShape::FlagCastsShadows);
    BxShape instanced("instanced", new StubGeometry(1.0f, 0, true));
    instanced.addShapeFlags(BxShape::FlagInstancing);
    EXPECT_EQ(instanced.getShapeFlags(), BxShape::FlagInstancing);

    BxShape skinned("skinned", new StubGeometry(1.0f, FourWeights));
    EXPECT_EQ(skinned.getShapeFlags(), BxShape::FlagSkinning);
    BxShape single("single", new StubGeometry(1.0f, FourWeights | TriangleSet::FormatSingleWeight));
    EXPECT_EQ(single.getShapeFlags(), BxShape::FlagSkinning | BxShape::FlagSkinningSingleWeight);
    // New geometry means new flags: both skinning bits came from the old geometry and must not
    // survive it.
    single.setGeometry(new StubGeometry(1.0f));
    EXPECT_EQ(single.getShapeFlags(), 0u);

    auto* occluderGeometry = new StubGeometry(1.0f, TriangleSet::FormatNormals);
    BxShape occluder("occluder", occluderGeometry);
    occluder.addShapeFlags(BxShape::FlagOccluder);
    // The occluder flag is also passed on to the triangle set, not just kept on the shape.
    EXPECT_NE(occluderGeometry->getTriangleSet()->getFlags() & TriangleSet::FlagOccluder, 0u);
}

// Bones along x, each turned about a different axis, under a moved shape.
class SkinningTest : public BxShapeTest
{
protected:
    void makeBones(uint32_t count)
    {
        // The fixed seed gives the same skeleton on each run, so a failure can be repeated.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
        std::uniform_real_distribution<float> offset(-5.0f, 5.0f);
        TransformGroup* parent = &root;
        for (uint32_t i = 0; i < count; ++i) {
            auto* bone = new TransformGroup(("bone" + std::to_string(i)).c_str());
            bone->setTransformation(Vector3(offset(rng), offset(rng), offset(rng)),
                                    Vector3(angle(rng), angle(rng), angle(rng)), Vector3(1.0f, 1.0f, 1.0f));
            parent->insertChild(bone, Node::InvalidIndex);
            bones.push_back(bone);
            // Makes chains of three: bone 1 hangs from bone 0 and bone 2 from bone 1, then bone 3
            // starts again at the root. The results thus depend on inherited transforms as well as
            // on a bone's own.
            parent = (i % 3 == 2) ? &root : bone;
        }
    }

    BxShape* makeShape()
    {
        auto* shape = new BxShape("skinned", new StubGeometry(1.0f, FourWeights));
        root.insertChild(shape, Node::InvalidIndex);
        // Away from the origin and turned, so that leaving the shape's own transform out of the
        // skin matrix would give wrong results.
        shape->setTransformation(Vector3(1.0f, 2.0f, 3.0f), Vector3(0.3f, -0.2f, 0.9f), Vector3(1.0f, 1.0f, 1.0f));
        return shape;
    }

    std::vector<TransformGroup*> bones;
};

glm::mat4 toGlm(RawTransformGroup& node)
{
    // The world matrix is brought up to date first, because a change to the node or its parent may
    // not have reached it yet.
    node.updateWorldTransformation();
    return glm::make_mat4(node.getWorldMatrix().m);
}

// Equal up to the sign that a quaternion and its negation share.
void expectSameDualQuaternion(const float* ours, const glm::dualquat& reference)
{
    // The layout is four floats for the real part, then four for the dual part, with w first in
    // both.
    const float theirs[8] = {reference.real.w, reference.real.x, reference.real.y, reference.real.z,
                             reference.dual.w, reference.dual.x, reference.dual.y, reference.dual.z};
    float dot = 0.0f;
    for (int i = 0; i < 4; ++i)
        dot += ours[i] * theirs[i];
    // One sign, taken from the real part, is used for all eight floats. If ours starts with -1 and
    // theirs with 1, the dot product is negative and theirs is negated as a whole. A sign chosen
    // per float would hide real errors.
    const float sign = dot < 0.0f ? -1.0f : 1.0f;
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(ours[i], sign * theirs[i], 2e-4f) << "component " << i;
}

TEST_F(SkinningTest, DualQuaternionsMatchGlmOfTheSameMatrices)
{
    makeBones(12);
    BxShape* shape = makeShape();
    std::vector<glm::mat4> bindPose;
    for (TransformGroup* bone : bones)
        bindPose.push_back(toGlm(*bone));
    // Taken at binding time, like the bind pose. inverse(bind) * shapeWorld equals the inverse of
    // (inverse(shapeWorld) * bind), which is the bone relative to the shape.
    const glm::mat4 shapeWorld = toGlm(*shape);
    shape->setSkinBones(bones.data(), static_cast<uint32_t>(bones.size()));
    // The skeleton moves after binding.
    bones[0]->setRotation(Vector3(0.5f, 1.0f, -0.25f));
    // Bone 4 hangs from bone 3 and carries bone 5, while bone 0 carries bones 1 and 2. The others
    // keep their bind pose, so moved and unmoved bones are both compared.
    bones[4]->setTranslation(Vector3(3.0f, -1.0f, 2.0f));

    std::vector<float> ours(8 * bones.size());
    // The limit of 100 is above the 12 bones, so the count returned is that of the bones.
    ASSERT_EQ(shape->computeSkinningMatrices(ours.data(), 100), bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        SCOPED_TRACE(i);
        // Column vectors: the skin matrix is bone now x (bone at binding relative to the shape)^-1.
        const glm::mat4 skin = toGlm(*bones[i]) * glm::inverse(bindPose[i]) * shapeWorld;
        // Scales are 1 throughout, so the upper 3x3 part is a pure rotation, as quat_cast needs.
        // Column 3 is the translation.
        const glm::quat rotation = glm::quat_cast(glm::mat3(skin));
        expectSameDualQuaternion(&ours[8 * i], glm::dualquat(rotation, glm::vec3(skin[3])));
    }
}

TEST_F(SkinningTest, MoreThanSixtyBonesWarnAndAreAllBound)
{
    makeBones(61);
    BxShape* shape = makeShape();
    test::LogCapture log;
    // One more than the maximum: the limit causes a warning but does not shorten the list.
    shape->setSkinBones(bones.data(), 61);
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "Warning: Max bones per skinned mesh limit exceeded. Maximum is 60.\n");
    TransformGroup* const* bound = nullptr;
    uint32_t count = 0;
    shape->getSkinBones(bound, count);
    EXPECT_EQ(count, 61u);
    EXPECT_EQ(bones[0]->getNumWorldTransformationDirtyListeners(), 1u);
}

TEST_F(SkinningTest, ANullBoneLeavesTheShapeUnskinned)
{
    makeBones(3);
    BxShape* shape = makeShape();
    // The gap sits between two valid bones, so a check of the first entry alone would miss it.
    TransformGroup* list[3] = {bones[0], nullptr, bones[2]};
    shape->setSkinBones(list, 3);
    EXPECT_EQ(shape->getShapeFlags() & BxShape::FlagSkinning, 0u);
    TransformGroup* const* bound = nullptr;
    // Starts at 5 so that the 0 below must come from getSkinBones.
    uint32_t count = 5;
    shape->getSkinBones(bound, count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(bound, nullptr);
}

TEST_F(SkinningTest, MovingTheFirstBoneRequeuesTheBoundsAndASkeletonMayDieFirst)
{
    makeBones(2);
    BxShape* shape = makeShape();
    shape->setSkinBones(bones.data(), 2);
    refresh();
    const Vector3 before = shape->getWorldBoundingSphere().getCenter();
    bones[0]->setTranslation(Vector3(40.0f, 0.0f, 0.0f));
    // The shape itself was not touched; the bone's change reached it through the listener
    // registered by setSkinBones.
    EXPECT_TRUE(shape->hasState(ScenegraphNode::CullingQueued));
    refresh();
    EXPECT_NE(shape->getWorldBoundingSphere().getCenter().x, before.x);
    delete bones[0]; // the shape keeps listening to a bone that is gone
    // Dropping the geometry must not reach for the old skeleton. Bone 1 hung from bone 0 and went
    // with it.
    shape->setGeometry(nullptr);
}

TEST_F(SkinningTest, AShapeDeletedWithItsTreeBeforeItsBonesLeavesThemAlone)
{
    // The shape goes first, while its bones still hang under the half-destroyed root.
    auto* tree = new TransformGroup("tree");
    auto* shape = new BxShape("skinned", new StubGeometry(1.0f, FourWeights));
    // Inserted before the arm, so the shape is destroyed before its bones. The insertion order is
    // what this test depends on.
    tree->insertChild(shape, Node::InvalidIndex);
    auto* arm = new TransformGroup("arm");
    tree->insertChild(arm, Node::InvalidIndex);
    auto* hand = new TransformGroup("hand");
    arm->insertChild(hand, Node::InvalidIndex);
    // The hand is listed first, although it is the deeper node, and so it is the bone that gets
    // the listener.
    TransformGroup* list[2] = {hand, arm};
    shape->setSkinBones(list, 2);
    EXPECT_EQ(hand->getNumWorldTransformationDirtyListeners(), 1u);
    // Read before the tree is deleted, as the pointer is useless afterwards. The lookup by id then
    // shows that the hand was destroyed with its parents.
    const uint32_t handId = hand->getId();
    delete tree;
    EXPECT_EQ(EntityManager::getInstance().findEntity(handId), nullptr);
}

// Records the blocks asked for and hands out a guarded buffer.
class RecordingWriter : public IPerDrawConstantWriter
{
public:
    // Room for 64 bones of 8 floats, four more than the block in the test below, so that a write
    // past the block still lands in memory that can be checked.
    static constexpr size_t BufferFloats = 8 * 64;

    void* map(uint32_t slot, void* argument) override
    {
        calls.push_back("map " + std::to_string(slot));
        arguments.push_back(argument);
        return buffer.data();
    }
    void unmap(uint32_t slot, void* argument) override
    {
        calls.push_back("unmap " + std::to_string(slot));
        arguments.push_back(argument);
    }

    // The value -7 marks floats that nobody has written.
    std::vector<float> buffer = std::vector<float>(BufferFloats, -7.0f);
    std::vector<std::string> calls;
    std::vector<void*> arguments;
};

TEST_F(SkinningTest, InstanceDataNeverWritesPastTheSkinningBlock)
{
    makeBones(61);
    BxShape* shape = makeShape();
    shape->setSkinBones(bones.data(), 61);
    PerDrawConstantLayout layout;
    layout.skinningSlot = 3;
    // Sixty bones of 8 floats, at 4 bytes each, make 1920 bytes. The shape has 61 bones, so the
    // last one does not fit.
    layout.skinningBlockSize = 60 * 32;
    layout.particleSlot = 4;
    RecordingWriter writer;
    int skinning = 0;
    int particles = 0;
    shape->fillInstanceData(writer, layout, &skinning, &particles);
    // The particle slot is set as well but is not mapped, because this shape has no particle
    // geometry.
    EXPECT_EQ(writer.calls, (std::vector<std::string>{"map 3", "unmap 3"}));
    EXPECT_EQ(writer.arguments, (std::vector<void*>{&skinning, &skinning}));
    // The first float of bone 59, the last one that fits. From float 480 on the marker must be
    // intact.
    EXPECT_NE(writer.buffer[8 * 59], -7.0f);
    for (size_t i = 8 * 60; i < RecordingWriter::BufferFloats; ++i)
        ASSERT_EQ(writer.buffer[i], -7.0f) << "float " << i;
}

TEST_F(BxShapeTest, ParticleShapesWriteTheParticleBlockAndFollowVisibility)
{
    ParticleSystemDesc desc;
    desc.textureAtlasSizeX = 4;
    desc.spriteScaleXGain = 0.002f;
    desc.randomInitRotation = true;
    auto* particles = new ParticleSystem(desc, nullptr, true);
    auto* shape = new BxShape("sparks", particles);
    EXPECT_EQ(shape->getShapeFlags(), BxShape::FlagParticleSystem);
    EXPECT_EQ(particles->getOwnerShape(), shape);
    // A particle system is updated only while its shape is in the scene and visible, so creating
    // the shape is not enough.
    EXPECT_FALSE(particles->isUpdateActive());
    root.insertChild(shape, Node::InvalidIndex);
    EXPECT_TRUE(particles->isUpdateActive());
    shape->setVisibility(false);
    EXPECT_FALSE(particles->isUpdateActive());

    PerDrawConstantLayout layout;
    layout.particleSlot = 5;
    RecordingWriter writer;
    int argument = 0;
    // The shape is hidden at this point, but its block is still written. The skinning argument can
    // be null as no skinning block is mapped.
    shape->fillInstanceData(writer, layout, nullptr, &argument);
    EXPECT_EQ(writer.calls, (std::vector<std::string>{"map 5", "unmap 5"}));
    // The block is exactly these twelve floats, and the check after the loop makes sure that the
    // thirteenth is untouched. 6.2831855 is two pi, a full turn.
    const float expected[12] = {0.25f, 1.0f, 0.25f, 0.25f, 1.0f, 0.0f, 0.35f, 0.2f, 0.8f, 6.2831855f, 0.0f, 0.0f};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(writer.buffer[i], expected[i]) << i;
    EXPECT_EQ(writer.buffer[12], -7.0f);

    // Without a block for particles, neither map nor unmap may be called.
    layout.particleSlot = PerDrawConstantLayout::NoBlock;
    writer.calls.clear();
    shape->fillInstanceData(writer, layout, nullptr, &argument);
    EXPECT_TRUE(writer.calls.empty());

    // This reference keeps the particle system alive when the shape lets go of it, so that its
    // owner and update state can still be read.
    particles->addReference();
    shape->setGeometry(nullptr);
    EXPECT_EQ(particles->getOwnerShape(), nullptr);
    EXPECT_FALSE(particles->isUpdateActive());
    particles->removeReference();
    delete particles;
    delete shape;
}

TEST_F(BxShapeTest, StaticClonesShareTheGeometryParticleClonesGetTheirOwn)
{
    HeldMaterial material{MaterialDesc{}};
    auto* geometry = new StubGeometry(1.0f);
    BxShape shape("static", geometry);
    shape.addMaterial(material.get());
    shape.addShapeFlags(BxShape::FlagCastsShadows);
    std::unique_ptr<BxShape> copy = shape.clone("copy", nullptr, 0, nullptr);
    EXPECT_EQ(copy->getGeometry(), geometry);
    // The original and the copy hold one reference each; destroying the copy gives its own back.
    EXPECT_EQ(geometry->getRefCount(), 2);
    EXPECT_EQ(copy->getShapeFlags(), BxShape::FlagCastsShadows);
    EXPECT_EQ(copy->getMaterial(0), material.get());
    EXPECT_STREQ(copy->getName(), "copy");
    copy.reset();
    EXPECT_EQ(geometry->getRefCount(), 1);

    auto* particles = new ParticleSystem(ParticleSystemDesc{}, nullptr, true);
    BxShape sparks("sparks", particles);
    std::unique_ptr<BxShape> sparksCopy = sparks.clone("sparks", nullptr, 0, nullptr);
    // A particle system records a single owner shape, so sharing it would make the copy and the
    // original compete for that place. The copy gets a new one, and the original keeps both its
    // owner and its count of 1.
    ASSERT_NE(sparksCopy->getGeometry(), particles);
    EXPECT_TRUE(sparksCopy->getGeometry()->isOfClass(EntityClassId::ParticleSystemGeometry));
    EXPECT_EQ(static_cast<ParticleSystem*>(sparksCopy->getGeometry())->getOwnerShape(), sparksCopy.get());
    EXPECT_EQ(particles->getOwnerShape(), &sparks);
    EXPECT_EQ(particles->getRefCount(), 1);
}
} // namespace
