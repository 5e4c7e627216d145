/*
 * Checks that shapes and animation kept in separate files are read during the load and joined with
 * what the scene file itself holds. A test writes the external file beside a small scene that
 * names it, parses the scene, and then looks into the loader's tables or its tree. The assertions
 * see the state right after load; the queue is worked off later, in TearDown.
 */
#include "engine/animation/CharacterSet.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MLoad.h"
#include "tests/engine/scene/ShapesFileTestSupport.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using scenetest::finish;
using scenetest::u3m;

namespace
{
class U3MExternalFilesTest : public scenetest::SceneFileTest
{
protected:
    bool parse(const std::string& body)
    {
        const std::string path = write("scene.u3m", u3m(body));
        return loader.load(path.c_str(), &queue, false, false, false);
    }
    // The loader is still queued after load, so the queue is finished before the tree is taken.
    // The taken root belongs to the caller and is deleted here; a null root does no harm.
    void TearDown() override
    {
        finish(queue);
        delete loader.takeRoot();
    }

    // Declared before the loader, so the loader is destroyed first, while the queue it was given
    // to still exists.
    StreamQueue queue;
    U3MLoad loader;
};

// Uses shape id 2 on purpose, the same id as the second record of the shapes file in the first
// test.
const std::string InlineMesh =
    "<IndexedTriangleSet name=\"inline\" shapeId=\"2\"><Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/>"
    "<v p=\"0 1 0\"/></Vertices><Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles></IndexedTriangleSet>";
} // namespace

TEST_F(U3MExternalFilesTest, TheShapesFileFillsTheShapeTableBeforeInlineShapes)
{
    write("shapes.bin", shapestest::shapesFile(6, {shapestest::record(1, shapestest::triangleMesh("one", 1)),
                                                   shapestest::record(1, shapestest::triangleMesh("two", 2))}));
    ASSERT_TRUE(parse("<Shapes externalShapesFile=\"shapes.bin\">" + InlineMesh + "</Shapes>"));
    EXPECT_TRUE(loader.hasExternalData());
    ASSERT_NE(loader.findGeometry(1), nullptr);
    ASSERT_NE(loader.findGeometry(2), nullptr);
    // The file's record came first and keeps the id.
    EXPECT_EQ(loader.findGeometry(2)->getName(), std::string("two"));
}

TEST_F(U3MExternalFilesTest, AMissingShapesFileIsAnErrorLineAndTheLoadGoesOn)
{
    test::LogCapture log;
    ASSERT_TRUE(parse("<Shapes externalShapesFile=\"none.bin\">" + InlineMesh + "</Shapes>"));
    // The name appears in the message as the scene wrote it, without the directory. With no record
    // loaded, id 2 is free and the inline mesh takes it.
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Failed to open shapes file 'none.bin'.\n"});
    ASSERT_NE(loader.findGeometry(2), nullptr);
    EXPECT_EQ(loader.findGeometry(2)->getName(), std::string("inline"));
}

TEST_F(U3MExternalFilesTest, TheAnimationFileBindsItsSetsToTheScenesNodes)
{
    // One set "walk" with one clip of one track for node 7: one keyframe with translation,
    // rotation and the visible bit.
    shapestest::Bytes b;
    // The length 4 is passed so that the string keeps its three zero bytes; built from the literal
    // alone it would end after the c.
    b.u32(6).u32(1).u32(4).raw("walk").u32(1).u32(1).raw(std::string("c\0\0\0", 4)).f32({2.0f}).u32(1);
    // The flags 0x8003 are followed by six floats, three for the translation and three for the
    // rotation.
    b.u32(7).u32(1).f32({0.0f}).u32(0x8003).f32({1, 2, 3, 0, 0, 0});
    write("walk.anim", b.data);
    ASSERT_TRUE(parse("<Scene><TransformGroup name=\"a\" nodeId=\"7\"/></Scene>"
                      "<Animation externalAnimFile=\"walk.anim\"/>"));
    EXPECT_TRUE(loader.hasExternalData());
    auto* node = static_cast<TransformGroup*>(loader.getRoot()->getChild(0));
    CharacterSet* set = node->getCharacterSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->getName(), std::string("walk"));
    ASSERT_EQ(set->getNumClips(), 1u);
    const AnimationKeyframe& keyframe = set->getClip(0)->getTrack(0)->getKeyframe(0);
    EXPECT_EQ(keyframe.flags, 0x8003u);
    EXPECT_TRUE(keyframe.isVisible());
}
