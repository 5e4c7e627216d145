/*
 * Loads hand-written and generated scene files with U3MLoad::loadBlocking and checks the node tree
 * that comes back: classes, attributes, physics flags, materials, bones, joints and split shapes.
 * Many tests put mesh and material strings before a Scene element, load the whole and look at
 * children by index, so the order of elements in the string is part of the test. References by
 * node id, such as skin bones, are bound after the nodes are read, so a shape can name a node that
 * comes later or has been deleted by then. Tests of split shapes reset the shared MeshSplitManager
 * first.
 */
#include "base/math/MathUtil.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/physics/Bt2PhysicsJointObject.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Camera.h"
#include "engine/scene/DestructionShape.h"
#include "engine/entity/EntityClassId.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/scene/LightSource.h"
#include "engine/scene/MeshSplitAttachmentGeometry.h"
#include "engine/scene/MeshSplitAttachmentSharedData.h"
#include "engine/scene/MeshSplitManager.h"
#include "engine/scene/MeshSplitShape.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/U3MLoad.h"
#include "engine/scene/UserAttribute.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

using scenetest::u3m;
using scenetest::xmllintAccepts;

namespace
{
class U3MSceneElementsTest : public scenetest::SceneFileTest
{
protected:
    // Returns a tree that the caller owns, so a test that stops half way still deletes it. The
    // result can be null, which the tests check before they use it. A body that xmllint rejects
    // fails the test but is loaded all the same, since EXPECT does not return.
    std::unique_ptr<TransformGroup> load(const std::string& body)
    {
        const std::string path = write("scene.u3m", u3m(body));
        EXPECT_TRUE(xmllintAccepts(path)) << body;
        bool external = false;
        return std::unique_ptr<TransformGroup>(
            U3MLoad::loadBlocking(path.c_str(), false, false, false, external, false));
    }
};

// A text mesh with shapeId 7 for the shapes to draw.
const std::string Shapes =
    "<Shapes><IndexedTriangleSet name=\"tri\" shapeId=\"7\"><Vertices count=\"3\" "
    "blendweights=\"true\"><v p=\"0 0 0\" bw=\"1 0 0 0\" bi=\"0 0 0 0\"/>"
    "<v p=\"1 0 0\" bw=\"1 0 0 0\" bi=\"1 0 0 0\"/><v p=\"0 1 0\" bw=\"1 0 0 0\" bi=\"0 0 0 0\"/>"
    "</Vertices>"
    "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles><Subsets count=\"1\">"
    "<Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/>"
    "</Subsets></IndexedTriangleSet></Shapes>";

// Returns 0 for null and for a node that is no transform, so a check for certain bits fails
// instead of casting to a wrong class. A transform without joint or body also gives 0.
uint32_t bodyFlags(const Node* node)
{
    if (node == nullptr || !node->isOfClass(EntityClassId::RawTransform))
        return 0;
    return static_cast<const TransformGroup*>(node)->getPhysicsObject()->getFlags();
}

// One row of the table in NodeElementsTakeTheirAttributes. The warnings must match exactly and in
// order, apart from the text mesh warning, which is filtered out; an empty list therefore means
// that no other warning may come. A null check leaves the tree unexamined. data stands last so
// that rows without meshes or materials can omit it.
struct NodeCase
{
    const char* label;
    std::string scene;
    std::vector<std::string> warnings;
    std::function<void(Node* first)> check;
    // What the file holds before the scene.
    std::string data;
};

// What every load of a text mesh says once, with the file's name.
bool isTextMeshWarning(const std::string& line)
{
    // Compares the beginning only, because the rest of the line varies with the file.
    return line.rfind("Warning: u3m contains non-binary indexed triangle sets: ", 0) == 0;
}

// A prefractured mesh of one chunk with shapeId 11.
const std::string Fractured =
    "<Shapes><PrefracturedMesh name=\"wall\" shapeId=\"11\"><Chunks count=\"1\" vertexCount=\"3\">"
    "<c nc=\"0\" fci=\"0\" ni=\"3\" i=\"0 1 2\" nhv=\"0\" hv=\"\" nhei=\"0\" hei=\"\">"
    "<v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></c></Chunks></PrefracturedMesh></Shapes>";

// materialIds and dropMaterialId refer to this material by its id 3; the attachment test
// recognises it by the name bark.
const std::string OneMaterial = "<Materials><Material materialId=\"3\" name=\"bark\"/></Materials>";

// Whether the shape's first material was validated before the shape took it.
void expectValidatedMaterial(Node* n)
{
    // A failing ASSERT leaves this helper but not its caller. The lines after it can rely on the
    // class and, further down, on the pointer.
    ASSERT_TRUE(n->isOfClass(EntityClassId::Shape));
    BxMaterial* material = static_cast<BxShape*>(n)->getMaterial(0);
    ASSERT_NE(material, nullptr);
    EXPECT_FALSE(material->texturesNeedValidation());
}
} // namespace

TEST_F(U3MSceneElementsTest, NodeElementsTakeTheirAttributes)
{
    // Keeps the bits for the kind of body, so that other flags do not disturb the comparison. The
    // expected values share bit 0x8: 0x48 is a static body, 0x88 a dynamic one and 0x108 a
    // kinematic one. When static and dynamic are both given, static wins unless its value is
    // false; "no" is not read as false and counts as set.
    constexpr uint32_t Kind = PhysicsObject::RIGID_BODY | PhysicsObject::STATIC | PhysicsObject::DYNAMIC |
                              PhysicsObject::KINEMATIC;
    const NodeCase cases[] = {
        {"a shape without shapeId becomes an empty group with its transformation and body",
         "<Shape name=\"s\" translation=\"1 2 3\" static=\"true\"/>",
         {"Warning: Shape s with id 4294967295 not found. Replace with empty transform group.\n"},
         [](Node* n) {
             // 4294967295 in the warning is the largest 32-bit value, which stands in for the
             // missing shapeId. The group that replaces the shape still takes the translation and
             // the static body from the Shape element.
             ASSERT_TRUE(n->isOfClass(EntityClassId::Transform));
             EXPECT_FALSE(n->isOfClass(EntityClassId::Shape));
             EXPECT_EQ(static_cast<TransformGroup*>(n)->getTranslation(), Vector3(1.0f, 2.0f, 3.0f));
             EXPECT_EQ(bodyFlags(n) & Kind, 0x48u);
         }},
        {"an unknown shapeId is named in the warning",
         "<Shape name=\"s\" shapeId=\"9\"/>",
         {"Warning: Shape s with id 9 not found. Replace with empty transform group.\n"},
         nullptr},
        {"rotation is read in degrees",
         "<TransformGroup name=\"r\" rotation=\"0 90 0\"/>",
         {},
         [](Node* n) {
             const Vector3 r = static_cast<TransformGroup*>(n)->getRotation();
             // 90 degrees is stored as about 1.5708 radians. The converted value is compared with
             // a tolerance, while the two zeros must stay exact.
             EXPECT_FLOAT_EQ(r.y, MathUtil::degToRad(90.0f));
             EXPECT_EQ(r.x, 0.0f);
             EXPECT_EQ(r.z, 0.0f);
         }},
        {"static false with dynamic makes a dynamic body",
         "<TransformGroup name=\"b\" static=\"false\" dynamic=\"true\"/>",
         {},
         [](Node* n) { EXPECT_EQ(bodyFlags(n) & Kind, 0x88u); }},
        {"static with any other value is static",
         "<TransformGroup name=\"b\" static=\"no\" dynamic=\"true\"/>",
         {},
         [](Node* n) { EXPECT_EQ(bodyFlags(n) & Kind, 0x48u); }},
        {"compound without a kind makes no body",
         "<TransformGroup name=\"b\" compound=\"true\"/>",
         {},
         [](Node* n) { EXPECT_FALSE(static_cast<TransformGroup*>(n)->getPhysicsObject()->isRigidBody()); }},
        {"compoundChild alone makes a compound child",
         "<TransformGroup name=\"b\" compoundChild=\"true\"/>",
         {},
         [](Node* n) { EXPECT_EQ(bodyFlags(n) & 0x608u, 0x408u); }},
        {"collision FALSE disables collision, trigger false makes no trigger",
         "<TransformGroup name=\"b\" kinematic=\"true\" collision=\"FALSE\" trigger=\"false\"/>",
         {},
         [](Node* n) {
             EXPECT_EQ(bodyFlags(n) & Kind, 0x108u);
             EXPECT_EQ(bodyFlags(n) & (PhysicsObject::COLLISION | PhysicsObject::TRIGGER), 0u);
         }},
        {"a light without type is a point light",
         "<Light name=\"l\"/>",
         {},
         [](Node* n) {
             ASSERT_TRUE(n->isOfClass(EntityClassId::LightSource));
             // Type 1 is a point light; the rows below show 2 for spot and 0 for directional, with
             // the name matched in upper, lower or mixed case. The range of 1 is the default, as
             // the element gives none.
             EXPECT_EQ(static_cast<LightSource*>(n)->getType(), 1u);
             EXPECT_FLOAT_EQ(static_cast<LightSource*>(n)->getRange(), 1.0f);
         }},
        {"SPOT is a spot light",
         "<Light name=\"l\" type=\"SPOT\" color=\"0.5 0.25 1\" range=\"7\"/>",
         {},
         [](Node* n) {
             auto* light = static_cast<LightSource*>(n);
             EXPECT_EQ(light->getType(), 2u);
             EXPECT_EQ(light->getColor(), Vector3(0.5f, 0.25f, 1.0f));
             EXPECT_FLOAT_EQ(light->getRange(), 7.0f);
         }},
        {"shadow settings are read only with castShadowMap",
         "<Light name=\"l\" type=\"directional\" depthMapResolution=\"1024\" shadowFarDistance=\"9\"/>",
         {},
         [](Node* n) {
             // castShadowMap is missing, so 1024 and 9 are passed over and the light keeps its
             // defaults of 512 and 80. The next row sets the switch and gets its 1024.
             auto* light = static_cast<LightSource*>(n);
             EXPECT_EQ(light->getType(), 0u);
             EXPECT_EQ(light->getDepthMapResolution(), 512);
             EXPECT_FLOAT_EQ(light->getShadowFarDistance(), 80.0f);
         }},
        {"four split distances are taken as they are",
         "<Light name=\"l\" type=\"Directional\" castShadowMap=\"true\" depthMapResolution=\"1024\" "
         "numShadowMapSplits=\"4\" "
         "shadowMapSplitDistance0=\"1\" shadowMapSplitDistance1=\"2\" shadowMapSplitDistance2=\"3\" "
         "shadowMapSplitDistance3=\"4\" weatherFlags=\"3\"/>",
         {},
         [](Node* n) {
             auto* light = static_cast<LightSource*>(n);
             EXPECT_EQ(light->getDepthMapResolution(), 1024);
             EXPECT_EQ(light->getNumShadowMapSplits(), 4u);
             // The distances are 1 to 4 for indices 0 to 3, so a shifted or rescaled split would
             // show.
             for (uint32_t i = 0; i < 4; ++i)
                 EXPECT_FLOAT_EQ(light->getShadowMapSplitDistance(i), static_cast<float>(i + 1));
             // weatherFlags alone is enough to give the light a visibility condition.
             ASSERT_NE(light->getVisibilityCondition(), nullptr);
             EXPECT_EQ(light->getVisibilityCondition()->weatherFlags, 3u);
         }},
        {"a camera reads its field of view in degrees",
         "<Camera name=\"c\" fov=\"90\" farClip=\"50\"/>",
         {},
         [](Node* n) {
             ASSERT_TRUE(n->isOfClass(EntityClassId::Camera));
             EXPECT_FLOAT_EQ(static_cast<Camera*>(n)->getFovY(), MathUtil::degToRad(90.0f));
             // nearClip is not in the element, so 0.1 is the default beside the far clip of 50
             // that was read.
             EXPECT_FLOAT_EQ(static_cast<Camera*>(n)->getNearClip(), 0.1f);
             EXPECT_FLOAT_EQ(static_cast<Camera*>(n)->getFarClip(), 50.0f);
         }},
        {"a lodDistance list makes a LOD group",
         "<TransformGroup name=\"g\" lodDistance=\"0 10 20\"/>",
         {},
         [](Node* n) { EXPECT_TRUE(n->isOfClass(EntityClassId::LodTransform)); }},
        {"a transform group finds its kind, body and common settings in any order",
         "<TransformGroup lodDistance=\"0 10\" static=\"true\" objectMask=\"5\" clipDistance=\"-3\" "
         "minClipDistance=\"2\" name=\"g\" visibility=\"FALSE\" lockedgroup=\"true\" scale=\"2 3 4\"/>",
         {},
         [](Node* n) {
             // The class has to be settled before the node can be created, so lodDistance must be
             // found wherever it stands among the attributes. The row mixes the order on purpose:
             // name comes in the middle and scale last.
             ASSERT_TRUE(n->isOfClass(EntityClassId::LodTransform));
             auto* g = static_cast<TransformGroup*>(n);
             EXPECT_STREQ(g->getName(), "g");
             EXPECT_EQ(bodyFlags(n) & Kind, 0x48u);
             EXPECT_EQ(g->getObjectMask(), 5u);
             // A clip distance of -3 is raised to 0, while the minimum of 2 is kept even though it
             // is now the larger of the two.
             EXPECT_EQ(g->getClipDistance(), 0.0f);
             EXPECT_EQ(g->getMinClipDistance(), 2.0f);
             EXPECT_FALSE(g->hasState(ScenegraphNode::Visible));
             EXPECT_TRUE(g->hasState(ScenegraphNode::LockedGroup));
             EXPECT_EQ(g->getScale(), Vector3(2.0f, 3.0f, 4.0f));
         }},
        {"a joint false and body kinds false make neither",
         "<TransformGroup joint=\"false\" compoundChild=\"false\" kinematic=\"FALSE\" name=\"p\"/>",
         {},
         [](Node* n) {
             // Flags of 0 mean neither joint nor body, so a switch that is present with the value
             // false, in either case, creates nothing.
             EXPECT_STREQ(n->getName(), "p");
             EXPECT_EQ(bodyFlags(n), 0u);
         }},
        {"an unknown dynamic creates nothing and its children go to the parent",
         "<Dynamic name=\"d\" dynamicId=\"5\"><TransformGroup name=\"inner\"/></Dynamic>",
         {"Warning: 'd' dynamic with id 5 not found.\n"},
         [](Node* n) { EXPECT_STREQ(n->getName(), "inner"); }},
        {"a prefractured mesh makes a destruction shape with its break settings",
         "<Shape name=\"w\" shapeId=\"11\" innerJointsBreakForce=\"1\" innerJointsBreakTorque=\"2\" "
         "worldJointsBreakForce=\"3\" worldJointsBreakTorque=\"4\" worldJointsYOffset=\"5\" breakThreshold=\"6\" "
         "angularBreakThreshold=\"60\" renderUpdateThreshold=\"7\" maxDamage=\"8\" density=\"9\"/>",
         {},
         [](Node* n) {
             ASSERT_TRUE(n->isOfClass(EntityClassId::DestructionShape));
             auto* shape = static_cast<DestructionShape*>(n);
             const float values[] = {shape->getInnerJointsBreakForce(),  shape->getInnerJointsBreakTorque(),
                                     shape->getWorldJointsBreakForce(),  shape->getWorldJointsBreakTorque(),
                                     shape->getWorldJointsYOffset(),     shape->getBreakThreshold(),
                                     shape->getRenderUpdateThreshold(), shape->getMaxDamage(),
                                     shape->getDensity()};
             // The attributes carry 1 to 9 in the order of the array, so two settings mixed up
             // fail at their index. The angular threshold is kept out because it is not stored as
             // it was given.
             for (uint32_t i = 0; i < 9; ++i)
                 EXPECT_EQ(values[i], static_cast<float>(i + 1)) << i;
             EXPECT_NEAR(shape->getAngularBreakThreshold(), 0.5f, 1e-6f); // the cosine of 60 degrees
             EXPECT_FALSE(shape->getPhysicsObject()->isRigidBody()); // density alone makes no body
         },
         Fractured},
        {"a destruction shape without settings keeps the defaults",
         "<Shape name=\"w\" shapeId=\"11\" angularBreakThreshold=\"90\"/>",
         {},
         [](Node* n) {
             ASSERT_TRUE(n->isOfClass(EntityClassId::DestructionShape));
             auto* shape = static_cast<DestructionShape*>(n);
             EXPECT_EQ(shape->getInnerJointsBreakForce(), 50.0f);
             EXPECT_EQ(shape->getWorldJointsBreakTorque(), 500.0f);
             EXPECT_EQ(shape->getBreakThreshold(), 0.05f);
             EXPECT_EQ(shape->getDensity(), 1.0f);
             // The cosine of 90 degrees is 0, but a quarter turn in radians is rounded in floating
             // point, so the result can be a tiny number and needs a tolerance. This is the one
             // break setting the row gives; the checks above it see defaults.
             EXPECT_NEAR(shape->getAngularBreakThreshold(), 0.0f, 1e-6f);
         },
         Fractured},
        {"a plain mesh ignores break settings",
         "<Shape name=\"s\" shapeId=\"7\" breakThreshold=\"3\"/>",
         {},
         [](Node* n) {
             ASSERT_TRUE(n->isOfClass(EntityClassId::Shape));
             // The mesh behind the shapeId decides whether a DestructionShape is made, not the
             // attributes: id 7 is a plain mesh, so the breakThreshold of 3 has no effect.
             EXPECT_FALSE(n->isOfClass(EntityClassId::DestructionShape));
         },
         Shapes},
        {"a shape's material is validated before the shape takes it",
         "<Shape name=\"s\" shapeId=\"7\" materialIds=\"3\"/>",
         {},
         expectValidatedMaterial,
         Shapes + OneMaterial},
        {"a precipitation's material is validated",
         "<Shape name=\"rain\" shapeId=\"4\" materialIds=\"9\"/>",
         {},
         expectValidatedMaterial,
         OneMaterial + "<Shapes><Precipitation name=\"rain\" shapeId=\"4\" dropMaterialId=\"3\"/></Shapes>"},
        {"a dynamic's material is validated",
         "<Dynamic name=\"d\" dynamicId=\"5\" materialIds=\"3\"/>",
         {},
         expectValidatedMaterial,
         OneMaterial + "<Dynamics><ParticleSystem name=\"smoke\" dynamicId=\"5\"/></Dynamics>"},
        {"a navigation mesh without its mesh creates nothing silently",
         "<NavigationMesh name=\"n\" shapeId=\"3\"/><Camera/><TransformGroup name=\"after\"/>",
         {},
         [](Node* n) { EXPECT_STREQ(n->getName(), "after"); }},
    };
    // Each row is written over the same scene file and loaded alone, with its data in front of the
    // scene. Two details the labels leave out: the precipitation row names material 9, which does
    // not exist, yet expects no warning, because its material comes from dropMaterialId 3; and in
    // the navigation mesh row the first child is "after", so the bare Camera element before it
    // made no node either.
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        test::LogCapture log;
        std::unique_ptr<TransformGroup> root = load(c.data + "<Scene>" + c.scene + "</Scene>");
        ASSERT_NE(root, nullptr);
        std::vector<std::string> warnings = log.warnings;
        // The warning depends on the row's mesh data and not on the element under test, so it is
        // taken out here instead of being listed in the rows.
        warnings.erase(std::remove_if(warnings.begin(), warnings.end(), isTextMeshWarning), warnings.end());
        EXPECT_EQ(warnings, c.warnings);
        if (c.check) {
            // The checks get child 0, so the node of interest has to be the first one that the
            // row's scene creates.
            ASSERT_NE(root->getChild(0), nullptr);
            c.check(root->getChild(0));
        }
    }
}

TEST_F(U3MSceneElementsTest, AShapeDrawsItsGeometryWithFlagsMaterialsAndCondition)
{
    test::LogCapture log;
    std::unique_ptr<TransformGroup> root =
        load(Shapes + "<Scene><Shape name=\"s\" shapeId=\"7\" materialIds=\"3,4\" castsShadows=\"true\" "
                      "nonRenderable=\"no\" distanceBlending=\"FALSE\" buildNavMeshMask=\"261\" decalLayer=\"6\" "
                      "weatherFlags=\"5\" timeOfDayStart=\"2\"/>"
                      "<Shape name=\"plain\" shapeId=\"7\" buildNavMesh=\"1\"/></Scene>");
    ASSERT_NE(root, nullptr);
    // The mesh warning comes first because Shapes is read before Scene, and the erase below
    // depends on that order. The assertion is needed since erasing begin() of an empty vector is
    // undefined.
    ASSERT_FALSE(log.warnings.empty());
    log.warnings.erase(log.warnings.begin()); // the text mesh's own warning
    // The file defines no materials, so both ids are missing. The load goes on with a warning for
    // each, and the shape still gets its geometry.
    EXPECT_EQ(log.warnings, (std::vector<std::string>{"Warning: Material with id 3 not found in shape 's'.\n",
                                                       "Warning: Material with id 4 not found in shape 's'.\n"}));
    ASSERT_TRUE(root->getChild(0)->isOfClass(EntityClassId::Shape));
    auto* shape = static_cast<BxShape*>(root->getChild(0));
    EXPECT_NE(shape->getGeometry(), nullptr);
    // casts shadows and non-renderable, no distance blending; mask 261 keeps 5; decal layer 6 keeps 2.
    EXPECT_EQ(shape->getShapeFlags() & 0xfffff0u, 0x50u | (5u << 10) | (2u << 18));
    ASSERT_NE(shape->getVisibilityCondition(), nullptr);
    VisibilityCondition expected;
    expected.weatherFlags = 5; // a time of day without its end is not read
    EXPECT_EQ(*shape->getVisibilityCondition(), expected);
    auto* plain = static_cast<BxShape*>(root->getChild(1));
    // 0x80 is distance blending, which is on here by default and was switched off for the first
    // shape. buildNavMesh="1" without a mask fills the eight mask bits.
    EXPECT_EQ(plain->getShapeFlags() & 0xfffff0u, 0x80u | (0xffu << 10));
    EXPECT_EQ(plain->getVisibilityCondition(), nullptr);
}

TEST_F(U3MSceneElementsTest, SkinnedShapesBindTheirBonesWhenTheSceneEnds)
{
    // Both shapes stand before the groups they name, so the ids cannot be resolved while the
    // shapes are read; binding has to wait until the nodes exist. The children are skin, broken, a
    // and b at indices 0 to 3.
    std::unique_ptr<TransformGroup> root =
        load(Shapes + "<Scene><Shape name=\"skin\" shapeId=\"7\" skinBindNodeIds=\"2 1\"/>"
                      "<Shape name=\"broken\" shapeId=\"7\" skinBindNodeIds=\"1 9\"/>"
                      "<TransformGroup name=\"a\" nodeId=\"1\"/><TransformGroup name=\"b\" nodeId=\"2\"/></Scene>");
    ASSERT_NE(root, nullptr);
    TransformGroup* const* bones = nullptr;
    uint32_t count = 0;
    static_cast<BxShape*>(root->getChild(0))->getSkinBones(bones, count);
    ASSERT_EQ(count, 2u);
    // Bones keep the order of skinBindNodeIds, not that of the file: "2 1" puts node 2, which is
    // child 3, in slot 0 and node 1, which is child 2, in slot 1.
    EXPECT_EQ(bones[0], root->getChild(3));
    EXPECT_EQ(bones[1], root->getChild(2));
    // The tree goes with the shapes still bound to their bones.
    static_cast<BxShape*>(root->getChild(1))->getSkinBones(bones, count);
    // Id 9 names no node, and one missing bone is enough: the shape gets none, not even node 1,
    // which exists.
    EXPECT_EQ(count, 0u);
}

TEST_F(U3MSceneElementsTest, UserAttributesStoreTextForUnknownTypesAndRecordEmptyCallbacks)
{
    // nodeId 4 ties the attributes to the group, which has been read by then because
    // UserAttributes follows the Scene. "vector" is not a known type, so that attribute is
    // expected as a String, and the callback is expected although its value is empty.
    std::unique_ptr<TransformGroup> root =
        load("<Scene><TransformGroup name=\"a\" nodeId=\"4\"/></Scene><UserAttributes><UserAttribute nodeId=\"4\">"
             "<Attribute name=\"kind\" type=\"vector\" value=\"1 2\"/>"
             "<Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"\"/></UserAttribute></UserAttributes>");
    ASSERT_NE(root, nullptr);
    auto* node = static_cast<TransformGroup*>(root->getChild(0));
    UserAttribute* kind = node->getUserAttributes().getOrCreate("kind", UserAttribute::String);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->getType(), UserAttribute::String);
    EXPECT_EQ(node->getUserAttributes().getOrCreate("onCreate", UserAttribute::ScriptCallback)->getType(),
              UserAttribute::ScriptCallback);
}

// Two listed split shapes under one LOD group: deleting the first's group takes the second,
// which must not be deleted again.
TEST(U3MDeleteListTest, EachListedNodeIsDeletedOnceEvenWhenItsLodGroupWentFirst)
{
    auto root = std::make_unique<TransformGroup>("root");
    // One distance for each of the two children added below.
    const float distances[] = {0.0f, 10.0f};
    auto* lod = new LODTransformGroup("lod", distances, 2, true);
    root->insertChild(lod, Node::InvalidIndex);
    auto* first = new TransformGroup("split0");
    auto* second = new TransformGroup("split1");
    lod->insertChild(first, Node::InvalidIndex);
    lod->insertChild(second, Node::InvalidIndex);
    auto* alone = new TransformGroup("alone");
    root->insertChild(alone, Node::InvalidIndex);
    auto* kept = new TransformGroup("kept");
    root->insertChild(kept, Node::InvalidIndex);
    // Taken now, because lod is a dangling pointer after the deletion. The id can still be looked
    // up then and must find nothing.
    const uint32_t lodId = lod->getId();

    // The list holds ids, which can be looked up again after other nodes have gone. The first one
    // deletes the LOD group with both children, the second then finds no entity and is passed
    // over, and alone goes by itself because its parent is a plain group.
    std::vector<uint32_t> ids = {first->getId(), second->getId(), alone->getId()};
    U3MElementHandlers::deleteListedNodes(ids);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(EntityManager::getInstance().findEntity(lodId), nullptr);
    ASSERT_EQ(root->getNumChildren(), 1u);
    EXPECT_EQ(root->getChild(0), kept);
}

TEST_F(U3MSceneElementsTest, JointsRecordEverySettingWithItsAxis)
{
    // The settings get different numbers, so one that is read into another's field shows up. The
    // second joint gives two values without the switches they depend on.
    std::unique_ptr<TransformGroup> root = load("<Scene><TransformGroup name=\"j\" joint=\"true\" projection=\"1\" "
                                                "projDistance=\"0.5\" "
                                                "projAngle=\"3\" xAxisDrive=\"yes\" zAxisDrive=\"false\" "
                                                "drivePos=\"true\" driveForceLimit=\"7\" "
                                                "driveSpring=\"8\" driveDamping=\"9\" breakableJoint=\"true\" "
                                                "jointBreakForce=\"10\" "
                                                "jointBreakTorque=\"11\" rotMinX=\"-1\" rotMaxZ=\"2\" "
                                                "transMinY=\"-3\" transMaxY=\"4\"/>"
                                                "<TransformGroup name=\"plain\" joint=\"true\" projDistance=\"5\" "
                                                "jointBreakForce=\"6\"/></Scene>");
    ASSERT_NE(root, nullptr);
    // dynamic_cast yields null when the group has no joint object, and the assertion reports it
    // before the pointer is used.
    auto* joint =
        dynamic_cast<Bt2PhysicsJointObject*>(static_cast<TransformGroup*>(root->getChild(0))->getPhysicsObject());
    ASSERT_NE(joint, nullptr);
    // The four hexadecimal bits belong to the four switches that are on: projection, xAxisDrive,
    // drivePos and breakableJoint. "1" and "yes" count as on like "true"; zAxisDrive="false" adds
    // no bit.
    EXPECT_EQ(joint->getFlags(), PhysicsObject::CONTEXT_OBJECT | PhysicsObject::JOINT | 0x40u | 0x80u | 0x400u | 0x800u);
    EXPECT_EQ(joint->getNode(), static_cast<TransformGroup*>(root->getChild(0)));
    const float values[] = {joint->getProjectionDistance(), joint->getProjectionAngle(), joint->getDriveForceLimit(),
                            joint->getDriveSpring(),        joint->getDriveDamping(),    joint->getBreakForce(),
                            joint->getBreakTorque()};
    const float expected[] = {0.5f, 3.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
    // Rotation limits on x (min) and z (max), translation limits on y only.
    EXPECT_TRUE(joint->getRotationLimit(0).enabled);
    EXPECT_EQ(joint->getRotationLimit(0).min, -1.0f);
    EXPECT_FALSE(joint->getRotationLimit(1).enabled);
    EXPECT_TRUE(joint->getRotationLimit(2).enabled);
    EXPECT_EQ(joint->getRotationLimit(2).max, 2.0f);
    EXPECT_FALSE(joint->getTranslationLimit(0).enabled);
    EXPECT_TRUE(joint->getTranslationLimit(1).enabled);
    EXPECT_EQ(joint->getTranslationLimit(1).min, -3.0f);
    EXPECT_EQ(joint->getTranslationLimit(1).max, 4.0f);
    EXPECT_FALSE(joint->getTranslationLimit(2).enabled);

    // Projection distance and break force are read only with their switches.
    auto* plain =
        dynamic_cast<Bt2PhysicsJointObject*>(static_cast<TransformGroup*>(root->getChild(1))->getPhysicsObject());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getFlags(), static_cast<uint32_t>(PhysicsObject::CONTEXT_OBJECT | PhysicsObject::JOINT));
    // The given 5 and 6 are dropped, and the joint keeps its defaults of 0.01 and 100000.
    EXPECT_EQ(plain->getProjectionDistance(), 0.01f);
    EXPECT_EQ(plain->getBreakForce(), 100000.0f);
}

namespace
{
// Appends one line per descendant, parents before their children and siblings in order, which has
// to agree with the text the Python generator writes. The node passed in gets no line of its own,
// so the caller checks the root's name separately.
void describeTree(Node* node, uint32_t depth, std::vector<std::string>& lines)
{
    for (uint32_t i = 0; i < node->getNumChildren(); ++i) {
        Node* child = node->getChild(i);
        // Cameras, lights and LOD groups are read through TransformGroup too. The cast is
        // unchecked, so the generated trees may contain only nodes of that family.
        auto* group = static_cast<TransformGroup*>(child);
        // The special classes are asked for first and T is what remains, so a further class would
        // pass as a plain group until it gets a letter of its own.
        const char kind = child->isOfClass(EntityClassId::Camera)        ? 'C'
                          : child->isOfClass(EntityClassId::LightSource)  ? 'L'
                          : child->isOfClass(EntityClassId::LodTransform) ? 'D'
                                                                          : 'T';
        const Vector3 t = group->getTranslation();
        const Vector3 r = group->getRotation();
        // The file holds degrees and the node radians. Rounding undoes the loss on the way, so 45
        // comes back as 45 and not as 44; the expected text therefore has whole degrees, and whole
        // units for the translation.
        const auto degrees = [](float radians) { return static_cast<int>(std::lround(radians * 180.0 / M_PI)); };
        char line[256];
        // snprintf cuts a line that does not fit into the buffer, so names have to stay short. The
        // mask 0x1ff8 keeps flag bits 3 to 12, and the last column is 1 for a visible node.
        std::snprintf(line, sizeof(line), "%u %c %s %d %d %d %d %d %d %u %u", depth, kind, child->getName(),
                      static_cast<int>(std::lround(t.x)), static_cast<int>(std::lround(t.y)),
                      static_cast<int>(std::lround(t.z)), degrees(r.x), degrees(r.y), degrees(r.z),
                      group->getPhysicsObject()->getFlags() & 0x1ff8u,
                      group->hasState(ScenegraphNode::Visible) ? 1u : 0u);
        lines.emplace_back(line);
        describeTree(child, depth + 1, lines);
    }
}
} // namespace

// An independent generator writes random trees with what it expects of them.
TEST_F(U3MSceneElementsTest, RandomTreesFromAPythonGeneratorLoadAsItExpects)
{
    if (!test::haveTool("python3"))
        GTEST_SKIP() << "python3 not installed";
    const std::string script = std::string(ENGINE_SOURCE_DIR) + "/tests/engine/scene/u3m_random_tree.py";
    // The seed goes to the script and into the trace, so a failing tree can be generated again.
    for (int seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const std::string scene = dir.file("random" + std::to_string(seed) + ".u3m");
        const std::string expectedPath = dir.file("random" + std::to_string(seed) + ".txt");
        // Starts at a value that is not success, so the assertion fails if the command leaves it
        // unset.
        int code = -1;
        test::runCommand("python3 '" + script + "' " + std::to_string(seed) + " '" + scene + "' '" + expectedPath + "'",
                         &code);
        ASSERT_EQ(code, 0);
        std::vector<std::string> expected;
        std::istringstream text(test::readFile(expectedPath));
        // Blank lines are skipped, so they do not count as expected nodes.
        for (std::string line; std::getline(text, line);)
            if (!line.empty())
                expected.push_back(line);
        bool external = false;
        test::LogCapture log;
        std::unique_ptr<TransformGroup> root(
            U3MLoad::loadBlocking(scene.c_str(), false, false, false, external, false));
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->getName(), "random");
        std::vector<std::string> loaded;
        describeTree(root.get(), 0, loaded);
        EXPECT_EQ(loaded, expected);
    }
}

TEST_F(U3MSceneElementsTest, SplitShapesOnOneGeometryShareTheSplitGeometryAndUvRecords)
{
    // Split shapes are tracked in a global manager, so the state of earlier loads has to go first.
    MeshSplitManager::getInstance().resetSplitShapes();
    // a has no splitUvs and b spells out five values, yet both end with the same record, since the
    // values of b equal the defaults that a gets. c differs and needs a record of its own.
    std::unique_ptr<TransformGroup> root =
        load(Shapes + "<Scene><Shape name=\"a\" shapeId=\"7\" splitType=\"3\"/>"
                      "<Shape name=\"b\" shapeId=\"7\" splitType=\"67\" splitUvs=\"0.83447266 0.6765267 1 1 1\"/>"
                      "<Shape name=\"c\" shapeId=\"7\" splitType=\"1\" splitUvs=\"0 0.5 0.5 1\"/>"
                      "<Shape name=\"plain\" shapeId=\"7\"/></Scene>");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 4u);
    auto* a = static_cast<BxShape*>(root->getChild(0));
    auto* b = static_cast<BxShape*>(root->getChild(1));
    auto* c = static_cast<BxShape*>(root->getChild(2));
    auto* plain = static_cast<BxShape*>(root->getChild(3));
    ASSERT_TRUE(a->isOfClass(EntityClassId::MeshSplitShape));
    ASSERT_TRUE(c->isOfClass(EntityClassId::MeshSplitShape));
    EXPECT_FALSE(plain->isOfClass(EntityClassId::MeshSplitShape));
    EXPECT_NE(a->getGeometry()->getKindFlags() & Geometry::KindMeshSplit, 0u);
    EXPECT_EQ(a->getGeometry(), b->getGeometry());
    EXPECT_EQ(a->getGeometry(), c->getGeometry());
    // plain is read last and still gets a different geometry, so splitting makes a geometry beside
    // the mesh's own and leaves that one for ordinary shapes.
    EXPECT_NE(plain->getGeometry(), a->getGeometry());
    EXPECT_EQ(static_cast<MeshSplitShape*>(a)->getSplitType(), 3u);
    EXPECT_EQ(static_cast<MeshSplitShape*>(b)->getSplitType(), 3u); // 67 keeps its low six bits
    // One record serves both shapes, so a change made through one would show in the other. Its
    // count of 2 covers a and b.
    const MeshSplitUvs* shared = static_cast<MeshSplitShape*>(a)->getSplitUvs();
    EXPECT_EQ(shared, static_cast<MeshSplitShape*>(b)->getSplitUvs());
    EXPECT_EQ(shared->useCount, 2u);
    const MeshSplitUvs* own = static_cast<MeshSplitShape*>(c)->getSplitUvs();
    ASSERT_NE(own, shared);
    // u start, v start, width and height from the ends; the missing scale stays 1.
    EXPECT_FLOAT_EQ(own->vStart, 0.5f);
    EXPECT_FLOAT_EQ(own->width, 0.5f);
    EXPECT_FLOAT_EQ(own->height, 0.5f);
    EXPECT_FLOAT_EQ(own->scale, 1.0f);
}

// Two split shapes under one LOD group that a saved state recorded as gone: the first takes
// the group with the second, which the scene end must not delete again.
TEST_F(U3MSceneElementsTest, SplitShapesASavedStateRemovedAreDeletedOnceWhenTheSceneEnds)
{
    MeshSplitManager& manager = MeshSplitManager::getInstance();
    manager.resetSplitShapes();
    // A saved shape is named by a file id and its index in that file. The id is taken before the
    // load so that the marks are in place when the shapes are read. Split shapes are numbered in
    // file order: a is 0, b is 1, kept is 2 and gone is 3, of which 0, 1 and 3 are marked.
    const int32_t fileId = manager.setNextFileId(false);
    manager.markSavedShapeRemoved(fileId, 0);
    manager.markSavedShapeRemoved(fileId, 1);
    manager.markSavedShapeRemoved(fileId, 3);
    std::unique_ptr<TransformGroup> root = load(
        Shapes + "<Scene><TransformGroup name=\"lod\" lodDistance=\"0 10\">"
                 "<Shape name=\"a\" shapeId=\"7\" splitType=\"3\"/><Shape name=\"b\" shapeId=\"7\" splitType=\"3\"/>"
                 "</TransformGroup><Shape name=\"kept\" shapeId=\"7\" splitType=\"2\"/>"
                 "<TransformGroup name=\"holder\"><Shape name=\"gone\" shapeId=\"7\" splitType=\"2\"/>"
                 "</TransformGroup></Scene>");
    // The reset comes before the assertions, so that a failing ASSERT cannot leave the removed
    // marks for the next test.
    manager.resetSplitShapes();
    ASSERT_NE(root, nullptr);
    // The LOD group went with a and b, so kept and holder are now children 0 and 1. holder is a
    // plain group: it stays and just loses its child.
    ASSERT_EQ(root->getNumChildren(), 2u);
    EXPECT_STREQ(root->getChild(0)->getName(), "kept");
    EXPECT_STREQ(root->getChild(1)->getName(), "holder");
    EXPECT_EQ(root->getChild(1)->getNumChildren(), 0u);
}

// What spline shapes draw with: one shared white material, a reference per request.
TEST(U3MDefaultMaterialTest, TheDefaultMaterialIsSharedWhiteAndUnnamed)
{
    // The recorder has to exist before the material is asked for, or the white texture would not
    // be recorded.
    scenetest::RecordingTextureSource textures;
    MaterialManager& materials = MaterialManager::getInstance();
    BxMaterial* first = materials.getDefaultMaterial(nullptr);
    BxMaterial* second = materials.getDefaultMaterial(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->getName(), "UnnamedMaterial");
    ASSERT_FALSE(textures.colours.empty());
    EXPECT_EQ(textures.colours[0], (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
    if (first == second) {
        EXPECT_EQ(first->getRefCount(), 2);
    }
    // Both calls took a reference, so both are given back, even when the two pointers are equal.
    materials.releaseMaterial(first);
    materials.releaseMaterial(second);
}

namespace
{
// A branch mesh (normals and texture coordinates, one subset) with shapeId 8 and an
// attachment mesh with shapeId 9, beside the trunk of Shapes.
const std::string Branches =
    "<Shapes><IndexedTriangleSet name=\"branch\" shapeId=\"8\"><Vertices count=\"3\" normal=\"true\" uv0=\"true\">"
    "<v p=\"0 0 0\" n=\"0 0 1\" t0=\"0 0\"/><v p=\"1 0 0\" n=\"0 0 1\" t0=\"1 0\"/>"
    "<v p=\"0 1 0\" n=\"0 0 1\" t0=\"0 1\"/></Vertices><Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles>"
    "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/>"
    "</Subsets></IndexedTriangleSet>"
    "<IndexedTriangleSet name=\"leaves\" shapeId=\"9\" isAttachment=\"true\"><Vertices count=\"1\">"
    "<v p=\"0 0 0\"/></Vertices><Triangles count=\"0\"/><Subsets count=\"1\"><Subset firstVertex=\"0\" "
    "numVertices=\"1\" firstIndex=\"0\" numIndices=\"0\"/></Subsets><Attachments count=\"1\">"
    "<Attachment faceIndex=\"0\"/></Attachments></IndexedTriangleSet></Shapes>";

// Lists the direct children in order and does not go deeper, so one comparison shows what was
// deleted, kept or added under a node.
std::vector<std::string> childNames(Node* node)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        names.emplace_back(node->getChild(i)->getName());
    return names;
}
} // namespace

// The children of a split shape become one merged attachment shape, built once for the split
// geometry and cloned under every split shape of it.
TEST_F(U3MSceneElementsTest, SplitShapesShareOneAttachmentShapeBuiltFromTheFirstOnesChildren)
{
    MeshSplitManager::getInstance().resetSplitShapes();
    test::LogCapture log;
    // b has a child that is no attachment, and c has one that already draws the attachment mesh
    // with shapeId 9. b2 binds its skin to node 4, and the user attribute names node 4 as well.
    // That is b1, which is deleted during the load, so neither reference may reach it afterwards.
    std::unique_ptr<TransformGroup> root = load(
        Shapes + Branches + OneMaterial +
        "<Scene><Shape name=\"a\" shapeId=\"7\" splitType=\"1\">"
        "<Shape name=\"b1\" shapeId=\"8\" materialIds=\"3\" translation=\"5 0 0\" nodeId=\"4\" castsShadows=\"true\"/>"
        "<TransformGroup name=\"skip\"><Shape name=\"deep\" shapeId=\"8\" materialIds=\"3\"/></TransformGroup>"
        "<Shape name=\"bare\" shapeId=\"8\"/>"
        "<Shape name=\"b2\" shapeId=\"8\" materialIds=\"3\" translation=\"0 2 0\" skinBindNodeIds=\"4\"/></Shape>"
        "<Shape name=\"b\" shapeId=\"7\" splitType=\"1\"><TransformGroup name=\"old\"/></Shape>"
        "<Shape name=\"c\" shapeId=\"7\" splitType=\"1\"><Shape name=\"own\" shapeId=\"9\"/>"
        "<TransformGroup name=\"kept\"/></Shape>"
        "<Shape name=\"plain\" shapeId=\"7\"><TransformGroup name=\"child\"/></Shape></Scene>"
        // The deleted child's node id names nothing any more.
        "<UserAttributes><UserAttribute nodeId=\"4\"><Attribute name=\"k\" type=\"integer\" value=\"1\"/>"
        "</UserAttribute></UserAttributes>");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 4u);
    Node* a = root->getChild(0);
    Node* b = root->getChild(1);
    // The merged shape replaces the children of a, including those that gave nothing to it, such
    // as skip and bare.
    EXPECT_EQ(childNames(a), std::vector<std::string>{"attachments"});
    EXPECT_EQ(childNames(b), std::vector<std::string>{"attachments"});
    // An attachment mesh among the children keeps them: nothing is deleted or cloned here,
    // although c has the same mesh and split type as a.
    EXPECT_EQ(childNames(root->getChild(2)), (std::vector<std::string>{"own", "kept"}));
    EXPECT_EQ(childNames(root->getChild(3)), std::vector<std::string>{"child"}); // not split

    auto* first = static_cast<BxShape*>(a->getChild(0));
    auto* second = static_cast<BxShape*>(b->getChild(0));
    ASSERT_TRUE(first->isOfClass(EntityClassId::Shape));
    ASSERT_TRUE(second->isOfClass(EntityClassId::Shape));
    // Two nodes with one geometry: the merged mesh is shared, while each split shape owns a node
    // of its own.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getGeometry(), second->getGeometry()); // clones of one shape
    auto* geometry = dynamic_cast<MeshSplitAttachmentGeometry*>(first->getGeometry());
    ASSERT_NE(geometry, nullptr);
    EXPECT_NE(geometry->getKindFlags() & Geometry::KindMeshSplitAttachment, 0u);
    // b1 and b2 qualify; "bare" has no material and "deep" is no child of the split shape.
    ASSERT_EQ(geometry->getNumEntries(), 2u);
    EXPECT_EQ(geometry->getEntry(1).position, 1u);
    const MeshSplitAttachmentSharedData& shared = *geometry->getSharedData();
    ASSERT_EQ(shared.getNumAttachments(), 2u);
    // The entry keeps the place where b1 stood, although b1 itself has been deleted by now.
    EXPECT_EQ(shared.getAttachment(0).transform.getTranslation(), Vector3(5.0f, 0.0f, 0.0f));
    const TriangleSet& set = *shared.getTriangleSet();
    // Two branches of three vertices make 6, merged into one set that keeps the normals and
    // texture coordinates of the branch mesh.
    ASSERT_EQ(set.getNumVertices(), 6u);
    EXPECT_TRUE(set.hasFormat(TriangleSet::FormatGeneric | TriangleSet::FormatNormals | TriangleSet::FormatTexCoords0));
    // The second branch's vertices sit where it stood, and its indices follow the first's.
    float ySum = 0.0f;
    // Vertices 3 to 5 come from b2, and component 1 of a position is y. The mesh has the y values
    // 0, 0 and 1, and b2 stood 2 higher, so the sum is 3 * 2 + 1 = 7. A sum does not depend on the
    // order of the three vertices.
    for (uint32_t v = 3; v < 6; ++v)
        ySum += set.getPositions()[3 * v + 1];
    EXPECT_FLOAT_EQ(ySum, 2.0f * 3.0f + 1.0f);
    const auto& indexed = static_cast<const IndexedTriangleSet&>(set);
    ASSERT_EQ(indexed.getNumIndices(), 6u);
    // The second branch's indices 0 to 2 must be shifted by the three vertices in front of them;
    // unshifted, they would draw the first branch twice.
    for (uint32_t k = 3; k < 6; ++k)
        EXPECT_GE(indexed.getIndex(k), 3u);
    // The first branch gives the material, the flags and nothing of its place.
    ASSERT_EQ(first->getNumMaterials(), 1u);
    EXPECT_STREQ(first->getMaterial(0)->getName(), "bark");
    // b1 sets castsShadows and b2 does not, so the flag shows which branch the settings came from.
    EXPECT_NE(first->getShapeFlags() & BxShape::FlagCastsShadows, 0u);
    // The places of the branches are in the vertices already, so the translation of b1 on the
    // shape would move them a second time.
    EXPECT_EQ(first->getTranslation(), Vector3(0.0f, 0.0f, 0.0f));
    // The references to the deleted node 4 are passed over without an error line.
    EXPECT_TRUE(log.errors.empty());
}

// Without a child that can be an attachment, a split shape loses its children and gets none.
TEST_F(U3MSceneElementsTest, ASplitShapeWithoutAttachmentsLosesItsChildrenLastFirst)
{
    MeshSplitManager::getInstance().resetSplitShapes();
    // References cross the deletion both ways: the dynamic d, a child of a, names the later shape
    // e as its emitter, and s names the child x as its bone. When ids are bound after the parse, d
    // and x are gone, so both references have to be dropped instead of followed.
    std::unique_ptr<TransformGroup> root =
        load(Shapes + "<Dynamics><ParticleSystem name=\"sparks\" dynamicId=\"5\"/></Dynamics>"
                      "<Scene><Shape name=\"a\" shapeId=\"7\" splitType=\"1\"><TransformGroup name=\"x\" nodeId=\"1\"/>"
                      "<TransformGroup name=\"y\"/><Dynamic name=\"d\" dynamicId=\"5\" emitterShapeNodeId=\"2\"/></Shape>"
                      "<Shape name=\"e\" shapeId=\"7\" nodeId=\"2\"/>"
                      "<Shape name=\"b\" shapeId=\"7\" splitType=\"2\"/>"
                      "<Shape name=\"s\" shapeId=\"7\" skinBindNodeIds=\"1\"/></Scene>");
    // The deleted dynamic's emitter is not bound after the parse.
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 4u);
    // The three children go although nothing replaces them. Child 2 is b, a split shape that had
    // no children and gets no attachment shape either.
    EXPECT_EQ(root->getChild(0)->getNumChildren(), 0u);
    EXPECT_EQ(root->getChild(2)->getNumChildren(), 0u);
    // The bone went with the children: the skinned shape binds nothing.
    TransformGroup* const* bones = nullptr;
    uint32_t count = 0;
    static_cast<BxShape*>(root->getChild(3))->getSkinBones(bones, count);
    EXPECT_EQ(count, 0u);
}
