/*
 * Checks how U3MLoad turns the children of a Shapes element into curves, precipitation, navigation
 * meshes and prefractured meshes. Each test builds its XML as a string, sends it through the
 * fixture's parse(), and then asks the loader for the result by shapeId. A shape that is refused
 * does not make the load fail, so refusal shows up as a null lookup, in some cases with a captured
 * log error. Tests that run a table of cases call reload() before each parse, because the fixture
 * holds one loader and one queue at a time.
 */
#include "engine/ai/NavigationMesh.h"
#include "engine/scene/DestructionGeometry.h"
#include "engine/scene/Precipitation.h"
#include "engine/scene/SplineGeometry.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MLoad.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using scenetest::finish;
using scenetest::u3m;
using scenetest::xmllintAccepts;

namespace
{
class U3MShapeElementsTest : public scenetest::SceneFileTest
{
protected:
    bool parse(const std::string& shapes, const std::string& materials = "")
    {
        // Materials go in front of the Shapes element, so a shape can refer to a materialId
        // declared earlier in the document.
        const std::string path = write("shapes.u3m", u3m(materials + "<Shapes>" + shapes + "</Shapes>"));
        // This expectation is not fatal: a document that xmllint rejects fails the test, but the
        // load still runs and its result is returned.
        EXPECT_TRUE(xmllintAccepts(path)) << shapes;
        return loader->load(path.c_str(), &queue, false, false, false);
    }
    void TearDown() override
    {
        // The queue was handed to load(), so it is finished before the scene root goes away.
        // takeRoot() passes ownership to the caller, hence the delete here.
        finish(queue);
        delete loader->takeRoot();
    }

    StreamQueue queue;
    // A fresh loader for each case of a table.
    void reload()
    {
        // gtest calls TearDown() again after the test body, for the last loader. It therefore has
        // to work repeatedly on the same queue, and also on a loader that has not loaded anything
        // yet, as in the first round of a table.
        TearDown();
        loader = std::make_unique<U3MLoad>();
    }

    std::unique_ptr<U3MLoad> loader = std::make_unique<U3MLoad>();
};

std::string curve(const std::string& attributes, uint32_t cvs)
{
    // The shapeId is fixed at 3, which is the id the curve test looks up. Control vertex k lies at
    // (k, 0, 1).
    std::string text = "<NurbsCurve name=\"road\" shapeId=\"3\" " + attributes + ">";
    for (uint32_t k = 0; k < cvs; ++k)
        text += "<cv c=\"" + std::to_string(k) + " 0 1\"/>";
    return text + "</NurbsCurve>";
}
} // namespace

TEST_F(U3MShapeElementsTest, CurvesNeedTwoControlVerticesAndAreClosedUnlessOpen)
{
    // Only the exact lower-case "open" opens a curve: "Open" still gives a closed one, as does
    // leaving the attribute out.
    const struct
    {
        std::string attributes;
        uint32_t cvs;
        bool made;
        bool closed;
    } cases[] = {
        {"", 1, false, false},
        {"", 2, true, true},
        {"form=\"closed\"", 3, true, true},
        {"form=\"Open\"", 3, true, true},
        {"form=\"open\"", 3, true, false},
    };
    for (const auto& c : cases) {
        reload();
        ASSERT_TRUE(parse(curve(c.attributes, c.cvs)));
        auto* spline = dynamic_cast<SplineGeometry*>(loader->findGeometry(3));
        ASSERT_EQ(spline != nullptr, c.made) << c.attributes << " " << c.cvs;
        // Reached with null only when the case expects no curve, since the assertion above ends
        // the test otherwise.
        if (spline == nullptr)
            continue;
        EXPECT_EQ(spline->getSpline()->isClosed(), c.closed) << c.attributes;
        EXPECT_EQ(spline->getSpline()->getNumCVs(), c.cvs);
    }
}

TEST_F(U3MShapeElementsTest, PrecipitationTakesDefaultsAndCorrectsMinimumsAboveMaximums)
{
    // Must exist before parse() to receive the errors logged during loading.
    test::LogCapture log;
    const std::string materials = "<Materials><Material materialId=\"1\" name=\"drop\"/></Materials>";
    ASSERT_TRUE(parse("<Precipitation name=\"rain\" shapeId=\"4\" dropMaterialId=\"1\" boundsHeight=\"20\" "
                      "dropMinVelocity=\"0.3\" dropMaxVelocity=\"0.2\" useVelocityAlignedBillboards=\"FALSE\"/>"
                      "<Precipitation name=\"snow\" shapeId=\"5\" dropMaterialId=\"1\" dropMinMass=\"2\" "
                      "dropMaxMass=\"1\" rotateWithCameraVelocity=\"True\"/>"
                      "<Precipitation name=\"none\" shapeId=\"6\" dropMaterialId=\"9\"/>"
                      "<Precipitation name=\"zero\" shapeId=\"0\" dropMaterialId=\"1\"/>",
                      materials));
    // The whole list is compared, so the order counts and shapes 6 and 0 must be dropped without
    // an error of their own.
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: 'dropMinVelocity' is bigger than 'dropMaxVelocity'.\n",
                                                    "Error: 'dropMinMass' is bigger than 'dropMaxMass'.\n"}));
    auto* rain = dynamic_cast<Precipitation*>(loader->findGeometry(4));
    ASSERT_NE(rain, nullptr);
    EXPECT_EQ(rain->getDesc().name, "rain");
    // boundsWidth is not in the XML, so 80 is the default.
    EXPECT_FLOAT_EQ(rain->getDesc().boundsWidth, 80.0f);
    EXPECT_FLOAT_EQ(rain->getDesc().boundsHeight, 20.0f);
    // The minimum is lowered to the maximum, not the other way round: 0.3 against 0.2 gives 0.2
    // for both.
    EXPECT_FLOAT_EQ(rain->getDesc().dropMinVelocity, 0.2f);
    EXPECT_FLOAT_EQ(rain->getDesc().dropMaxVelocity, 0.2f);
    EXPECT_FALSE(rain->getDesc().useVelocityAlignedBillboards);
    EXPECT_FALSE(rain->getDesc().rotateWithCameraVelocity);
    EXPECT_NE(loader->findShapeMaterial(4), nullptr);
    auto* snow = dynamic_cast<Precipitation*>(loader->findGeometry(5));
    ASSERT_NE(snow, nullptr);
    EXPECT_FLOAT_EQ(snow->getDesc().dropMinMass, 1.0f);
    EXPECT_TRUE(snow->getDesc().rotateWithCameraVelocity);
    // Not set for the snow, so this shows the default is true and that the rain's "FALSE" really
    // changed it.
    EXPECT_TRUE(snow->getDesc().useVelocityAlignedBillboards);
    // Shape 6 names material 9, which is not declared. Shape 0 has a valid material, so its id
    // alone keeps it from being found.
    EXPECT_EQ(loader->findGeometry(6), nullptr);
    EXPECT_EQ(loader->findGeometry(0), nullptr);
}

TEST_F(U3MShapeElementsTest, NavigationMeshNodesNeedMatchingIndexCounts)
{
    ASSERT_TRUE(parse("<NavigationMesh name=\"nav\" shapeId=\"8\" cellSize=\"0.5\" cellHeight=\"0.2\" "
                      "gridMinBound=\"0 0 0\" gridMaxBound=\"10 2 10\" vertices=\"4\" nodes=\"3\" edges=\"20\">"
                      "<Vertices><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"1 0 1\"/><v p=\"0 0 1\"/></Vertices>"
                      "<Nodes><Node vi=\"0 1 2 3 0\" ci=\"1 2 3 4\"/><Node vi=\"0 1 2\" ci=\"65535 65535 1\"/>"
                      "<Node vi=\"0 2 3\"/></Nodes></NavigationMesh>"
                      "<NavigationMesh name=\"partial\" shapeId=\"9\" cellSize=\"0.5\"/>"));
    NavigationMesh* mesh = loader->findNavigationMesh(8);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getNumVertices(), 4u);
    // Of the three nodes, the first has five vi against four ci and the last has no ci at all.
    // Only the middle one, with three of each, is kept, and it moves up to index 0 despite
    // nodes="3".
    ASSERT_EQ(mesh->getNumNodes(), 1u);
    EXPECT_EQ(mesh->getNode(0)->getCount(), 3u);
    EXPECT_EQ(mesh->getNode(0)->getVertexIndices()[2], 2);
    // The cast makes the comparison unsigned, so that 65535 from the XML matches whatever the
    // signedness of the stored type.
    EXPECT_EQ(static_cast<uint16_t>(mesh->getNode(0)->getConnections()[0]), NavigationMesh::NoConnection);
    EXPECT_FLOAT_EQ(mesh->getCellSize(), 0.5f);
    EXPECT_EQ(loader->findNavigationMesh(9), nullptr);
}

namespace
{
// Two chunks of one triangle each over three vertices each.
std::string fractured(uint32_t shapeId, const std::string& secondIndices = "0 1 2", uint32_t vertexCount = 6,
                      const std::string& secondCount = "3")
{
    std::string vertices;
    for (int k = 0; k < 3; ++k)
        vertices += "<v p=\"" + std::to_string(k) + " 0 0\"/>";
    // secondCount is written as given and not derived from secondIndices, so a test can make the
    // two disagree. The default vertexCount of 6 is the two chunks times three vertices.
    return "<PrefracturedMesh name=\"wall\" shapeId=\"" + std::to_string(shapeId) +
           "\"><Chunks count=\"2\" vertexCount=\"" + std::to_string(vertexCount) +
           "\" startLevel=\"2\">"
           "<c nc=\"0\" fci=\"1\" ni=\"3\" i=\"0 1 2\" nhv=\"1\" hv=\"0 0 0\" nhei=\"2\" hei=\"0 1\">" +
           vertices + "</c><c nc=\"0\" fci=\"0\" ni=\"" + secondCount + "\" i=\"" + secondIndices +
           "\" nhv=\"0\" hv=\"\" nhei=\"0\" hei=\"\">" + vertices + "</c></Chunks></PrefracturedMesh>";
}
} // namespace

TEST_F(U3MShapeElementsTest, ChunkIndicesFollowTheVerticesOfEarlierChunks)
{
    test::LogCapture log;
    ASSERT_TRUE(parse(fractured(11) + fractured(0)));
    EXPECT_TRUE(log.errors.empty());
    auto* geometry = dynamic_cast<DestructionGeometry*>(loader->findGeometry(11));
    ASSERT_NE(geometry, nullptr);
    const DestructionGeometryShared& shared = *geometry->getShared();
    EXPECT_EQ(shared.getStartLevel(), 2u);
    ASSERT_EQ(shared.getNumChunks(), 2u);
    EXPECT_EQ(shared.getChunk(0).getIndices(), (std::vector<uint16_t>{0, 1, 2}));
    // The XML gives 0 1 2 for this chunk as well; the three vertices of chunk 0 are added to each
    // index.
    EXPECT_EQ(shared.getChunk(1).getIndices(), (std::vector<uint16_t>{3, 4, 5}));
    EXPECT_EQ(shared.getChunk(0).getHullEdgeIndices(), (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(shared.getChunk(0).getFirstChildIndex(), 1u);
    // Positions are three floats per vertex, so element 12 is the x of vertex 4, the second vertex
    // of chunk 1, written as "1 0 0".
    EXPECT_EQ(shared.getTriangleSet()->getPositions()[3 * 4], 1.0f);
    EXPECT_EQ(loader->findGeometry(0), nullptr);
}

TEST_F(U3MShapeElementsTest, BrokenPrefracturedMeshesAreRefusedWithAnError)
{
    // Each case breaks one rule. In the first, five vertices leave room for two in the second
    // chunk, and the indices 0 1 1 stay within those two. In the third, index 3 is one past the
    // chunk's own vertices 0 to 2, although the mesh has six.
    const struct
    {
        std::string what;
        std::string shape;
        std::string error;
    } cases[] = {
        {"vertex past vertexCount", fractured(12, "0 1 1", 5),
         "Error: Too many vertices in prefractured mesh 'wall' (12).\n"},
        {"count past the numbers", fractured(12, "0 1", 6, "3"),
         "Error: Chunk counts past the given numbers in prefractured mesh 'wall' (12).\n"},
        {"index past the vertices", fractured(12, "0 1 3"),
         "Error: Chunk index out of range in prefractured mesh 'wall' (12).\n"},
        {"vertex without position",
         "<PrefracturedMesh name=\"wall\" shapeId=\"12\"><Chunks count=\"1\" vertexCount=\"1\">"
         "<c nc=\"0\" fci=\"0\" ni=\"0\" i=\"\" nhv=\"0\" hv=\"\" nhei=\"0\" hei=\"\"><v n=\"0 1 0\"/></c>"
         "</Chunks></PrefracturedMesh>",
         "Error: Missing position data in vertex in prefractured mesh 'wall' (12).\n"},
    };
    for (const auto& c : cases) {
        reload();
        // Created anew in each round, so the list holds the errors of this case only and must
        // contain exactly one.
        test::LogCapture log;
        ASSERT_TRUE(parse(c.shape)) << c.what;
        EXPECT_EQ(log.errors, std::vector<std::string>{c.error}) << c.what;
        EXPECT_EQ(loader->findGeometry(12), nullptr) << c.what;
    }
}
