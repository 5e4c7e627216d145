// The sample game's scene: its shapes file and textures come from tools/sample_scene.py and
// are committed; these tests rebuild them, check them with outside tools and load the scene
// through the engine's own loader.
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/material/BxMaterial.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Camera.h"
#include "engine/scene/IndexedTriangleSetGeometry.h"
#include "engine/scene/LightSource.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MLoad.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// Ends in a slash because file names are appended to it directly.
const std::string SceneFolder = std::string(ENGINE_SOURCE_DIR) + "/sample/dataS/scenes/";
// The files the tool writes. The scene file sample.u3m is not among them, so the rebuild test does
// not cover it.
const char* const ToolFiles[] = {"sample.shapes", "checker.png", "bumps.png", "logo.png"};

// The pointers are borrowed from the loaded tree and are valid only until its root is deleted.
// Shapes are keyed by name, so of two with the same name only the one visited last would remain.
struct Counts
{
    // Counts every node that is not a shape, light or camera, whatever its class.
    uint32_t groups = 0;
    std::map<std::string, const BxShape*> shapes;
    std::vector<const LightSource*> lights;
    std::vector<const Camera*> cameras;
};

// Visits a node before its children and descends below every kind of node, so a shape under
// another shape is found too. The node must not be null.
void collect(const Node* node, Counts& counts)
{
    if (const auto* shape = dynamic_cast<const BxShape*>(node))
        counts.shapes[shape->getName()] = shape;
    else if (const auto* light = dynamic_cast<const LightSource*>(node))
        counts.lights.push_back(light);
    else if (const auto* camera = dynamic_cast<const Camera*>(node))
        counts.cameras.push_back(camera);
    else
        ++counts.groups;
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        collect(node->getChild(i), counts);
}

const IndexedTriangleSet* meshOf(const BxShape* shape)
{
    // A shape without geometry also ends up as null here, since dynamic_cast passes a null pointer
    // through.
    const auto* geometry = dynamic_cast<const IndexedTriangleSetGeometry*>(shape->getGeometry());
    return geometry != nullptr ? geometry->getIndexedTriangleSet() : nullptr;
}
} // namespace

TEST(SampleSceneTest, TheToolRebuildsTheCommittedFilesByteForByte)
{
    ASSERT_TRUE(test::haveTool("md5sum"));
    // The result is compared as a list, so a failure prints the names of the files that differ.
    EXPECT_EQ(test::filesRebuiltDifferently(std::string(ENGINE_SOURCE_DIR) + "/tools/sample_scene.py", SceneFolder,
                                            std::vector<std::string>(std::begin(ToolFiles), std::end(ToolFiles))),
              std::vector<std::string>{});
}

TEST(SampleSceneTest, OutsideToolsReadThePicturesAndTheSceneFile)
{
    ASSERT_TRUE(test::haveTool("identify"));
    ASSERT_TRUE(test::haveTool("xmllint"));
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        {"checker.png", "PNG 64 64 srgb"},
        {"bumps.png", "PNG 64 64 srgb"},
        {"logo.png", "PNG 32 32 srgba"},
    };
    for (const auto& c : cases) {
        // Starts at a failing value, so a code that was never filled in cannot pass for success.
        int code = -1;
        // The format gives file type, width, height and channels, so the trailing a in srgba
        // demands an alpha channel for the logo alone. Error output is merged in to show up in a
        // failed comparison.
        const std::string out = test::runCommand(
            "identify -format '%m %w %h %[channels]' '" + SceneFolder + c.name + "' 2>&1", &code);
        EXPECT_EQ(code, 0) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
    int code = -1;
    // Without a schema this checks only that the XML is well formed; the content is checked by
    // loading it below.
    test::runCommand("xmllint --noout '" + SceneFolder + "sample.u3m' 2>&1", &code);
    EXPECT_EQ(code, 0);
}

TEST(SampleSceneTest, TheSceneLoadsWithItsCameraSunGroundAndBoxes)
{
    // The recorders are set up before the load, because the requests and messages it causes are
    // checked afterwards.
    scenetest::ScopedNativeFiles files;
    scenetest::RecordingTextureSource textures;
    test::LogCapture log;
    StreamQueue queue;
    U3MLoad loader;
    ASSERT_TRUE(loader.load((SceneFolder + "sample.u3m").c_str(), &queue, false, false, false));
    // The load was handed this queue, so the queue is finished before the root is taken and
    // inspected.
    scenetest::finish(queue);
    TransformGroup* root = loader.takeRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(log.errors, std::vector<std::string>{});
    EXPECT_EQ(log.warnings, std::vector<std::string>{});

    Counts counts;
    collect(root, counts);
    // The file's root and the "sample" group.
    EXPECT_EQ(counts.groups, 2u);
    ASSERT_EQ(counts.cameras.size(), 1u);
    EXPECT_EQ(counts.cameras[0]->getName(), std::string("camera"));
    ASSERT_EQ(counts.lights.size(), 1u);
    EXPECT_EQ(counts.lights[0]->getType(), 0u);
    EXPECT_NE(counts.lights[0]->getLightFlags() & LightSource::CastShadowMap, 0u);
    EXPECT_EQ(counts.lights[0]->getDepthMapResolution(), 1024);

    // A box has 6 faces with 4 vertices each, 24 in all, and 6 * 2 triangles * 3 = 36 indices; the
    // ground is a single face with 4 and 6.
    const struct
    {
        const char* name;
        uint32_t indices;
        uint32_t vertices;
        bool tangents;
        bool castsShadows;
    } cases[] = {
        {"ground", 6, 4, false, false},
        {"boxRed", 36, 24, false, true},
        {"boxBlue", 36, 24, false, true},
        {"boxBumpy", 36, 24, true, true},
    };
    ASSERT_EQ(counts.shapes.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Checked before the lookup, because operator[] would insert a null shape for a missing
        // name.
        ASSERT_EQ(counts.shapes.count(c.name), 1u);
        const BxShape* shape = counts.shapes[c.name];
        const IndexedTriangleSet* mesh = meshOf(shape);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->getNumIndices(), c.indices);
        EXPECT_EQ(mesh->getNumVertices(), c.vertices);
        EXPECT_EQ(mesh->hasFormat(TriangleSet::FormatTangents), c.tangents);
        EXPECT_EQ((shape->getShapeFlags() & BxShape::FlagCastsShadows) != 0, c.castsShadows);
        EXPECT_NE(shape->getShapeFlags() & BxShape::FlagReceiveShadows, 0u);
        const BxMaterial* material = shape->getMaterial(0);
        ASSERT_NE(material, nullptr);
        // Tangents and a normal texture go together: only boxBumpy has either.
        EXPECT_EQ(material->getNormalTexture() != nullptr, c.tangents);
    }
    EXPECT_NE(counts.shapes["ground"]->getMaterial(0)->getAlbedoTexture(), nullptr);

    std::vector<std::string> asked;
    for (const auto& request : textures.requests)
        asked.push_back(request.path.substr(request.path.rfind('/') + 1));
    // Order and number count as well: each texture is asked for once, and logo.png not at all.
    EXPECT_EQ(asked, (std::vector<std::string>{"checker.png", "bumps.png"}));
    // takeRoot left the tree to the test, and the pointers in counts dangle from here on.
    delete root;
}
