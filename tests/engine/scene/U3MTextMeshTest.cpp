/*
 * Feeds small hand-written scenes with text-form triangle sets to the loader and checks the
 * geometry registered under each shape id, along with the exact log text. The mesh helper builds a
 * valid one-triangle set in which a test replaces just the part it is about. Single-scene tests go
 * through the fixture's parse and its shared queue and loader, while the table-driven ones give
 * each case its own log, queue and loader so that nothing carries over. A broken mesh is expected
 * to cost only itself: the load still succeeds, but the shape id finds nothing.
 */
#include "base/math/MathUtil.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/IndexedTriangleSetGeometry.h"
#include "engine/scene/MeshSplitAttachmentGeometry.h"
#include "engine/scene/MeshSplitAttachmentSharedData.h"
#include "engine/scene/U3MLoad.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>

using scenetest::finish;
using scenetest::u3m;
using scenetest::xmllintAccepts;

namespace
{
class U3MTextMeshTest : public scenetest::SceneFileTest
{
protected:
    // xmllint has to be installed, since its check keeps a typing slip in a fixture from passing
    // for loader behaviour. That check doesn't stop the test; the result returned is the loader's
    // alone.
    bool parse(const std::string& shapes)
    {
        const std::string path = write("mesh.u3m", u3m("<Shapes>" + shapes + "</Shapes>"));
        EXPECT_TRUE(xmllintAccepts(path)) << shapes;
        return loader.load(path.c_str(), &queue, false, false, false);
    }
    // Runs after a failed ASSERT too. The queue is worked off while the loader and its scene still
    // exist, and only then is the root taken over and deleted.
    void TearDown() override
    {
        finish(queue);
        delete loader.takeRoot();
    }
    // Null both when the id is unknown and when the geometry is of another kind.
    const IndexedTriangleSet* meshOf(uint32_t shapeId) const
    {
        auto* geometry = dynamic_cast<IndexedTriangleSetGeometry*>(loader.findGeometry(shapeId));
        return geometry != nullptr ? geometry->getIndexedTriangleSet() : nullptr;
    }

    StreamQueue queue;
    U3MLoad loader;
};

// One triangle over three vertices with a uv set; an empty part takes this default.
std::string mesh(std::string vertices = "", std::string triangles = "", std::string subsets = "", uint32_t shapeId = 7)
{
    // An empty string means the default part, so a test that wants no triangles or subsets has to
    // pass an element with count 0. The subsets come last, which lets a test put other elements,
    // such as attachments, in their place.
    if (vertices.empty())
        vertices = "<Vertices count=\"3\" uv0=\"true\" normal=\"true\"><v p=\"0 0 0\" n=\"0 0 1\" t0=\"0 0\"/>"
                   "<v p=\"1 0 0\" t0=\"1 0\"/><v p=\"0 1 0\" t0=\"0 1\"/></Vertices>";
    if (triangles.empty())
        triangles = "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles>";
    if (subsets.empty())
        subsets = "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" "
                  "numIndices=\"3\" uvDensity0=\"2.5\"/></Subsets>";
    return "<IndexedTriangleSet name=\"tri\" shapeId=\"" + std::to_string(shapeId) + "\">" + vertices + triangles +
           subsets + "</IndexedTriangleSet>";
}
} // namespace

TEST_F(U3MTextMeshTest, AWholeMeshIsRegisteredWithOneWarningPerLoad)
{
    test::LogCapture log;
    // Two text meshes, ids 7 and 8, in one file: a warning per mesh would make the list below two
    // entries long.
    ASSERT_TRUE(parse(mesh() + mesh("", "", "", 8)));
    EXPECT_EQ(log.warnings, std::vector<std::string>{"Warning: u3m contains non-binary indexed triangle sets: " +
                                                     loader.getFileName() + "\n"});
    EXPECT_TRUE(log.errors.empty());
    const IndexedTriangleSet* set = meshOf(7);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->getNumVertices(), 3u);
    EXPECT_EQ(set->getNumIndices(), 3u);
    ASSERT_EQ(set->getNumSubsets(), 1u);
    EXPECT_FLOAT_EQ(set->getSubset(0).uvDensities[0], 2.5f);
    EXPECT_EQ(set->getIndex(2), 2u);
    // Two floats per vertex: element 3 is the second coordinate of vertex 1 (\"1 0\", so 0) and
    // element 5 that of vertex 2 (\"0 1\", so 1).
    EXPECT_EQ(set->getTexCoords(0)[3], 0.0f);
    EXPECT_EQ(set->getTexCoords(0)[5], 1.0f);
    EXPECT_EQ(set->getNormals()[2], 1.0f);
}

TEST_F(U3MTextMeshTest, UvsMustLieAboveMinusEightAndUpToEight)
{
    // The lower bound is excluded and the upper one included: -8 is an error and -7.99 is not,
    // while 8 passes and 8.01 does not.
    const struct
    {
        const char* uv;
        bool error;
    } cases[] = {{"-8 0", true}, {"8 0", false}, {"0 8.01", true}, {"-7.99 0", false}};
    for (const auto& c : cases) {
        test::LogCapture log;
        StreamQueue caseQueue;
        U3MLoad caseLoader;
        const std::string path =
            write("uv.u3m", u3m("<Shapes>" +
                                mesh("<Vertices count=\"3\" uv0=\"true\"><v p=\"0 0 0\" t0=\"" + std::string(c.uv) +
                                     "\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>") +
                                "</Shapes>"));
        ASSERT_TRUE(caseLoader.load(path.c_str(), &caseQueue, false, false, false));
        if (c.error)
            EXPECT_EQ(log.errors, std::vector<std::string>{"Error: UVs out of range [-8, 8] 'tri'.\n"}) << c.uv;
        else
            EXPECT_TRUE(log.errors.empty()) << c.uv;
        EXPECT_NE(caseLoader.findGeometry(7), nullptr) << c.uv; // used all the same
        // Worked off inside the loop, before the case's loader and queue are destroyed at the end
        // of the pass.
        finish(caseQueue);
    }
}

TEST_F(U3MTextMeshTest, BrokenMeshesAreDroppedWithAnErrorAndNothingOutsideTheArrays)
{
    const std::string v3 = "<v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/>";
    // Fits the default triangle exactly, so in the surplus case the second copy is the only thing
    // wrong.
    const std::string okSubset = "<Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/>";
    // Two cases use numbers that wrap in 32 bits. A first index of 4294967295 plus 2 indices gives
    // 1, which would look as if it lay within the 3 indices. A count of 1431655766 triangles times
    // 3 gives 2, a harmless-looking index count. The other range cases sit just past the limit:
    // index 3 with 3 vertices, or a subset covering vertices 1 to 3 when the last one is 2.
    const struct
    {
        const char* what;
        std::string shapes;
        std::string error;
    } cases[] = {
        {"surplus subset", mesh("", "", "<Subsets count=\"1\">" + okSubset + okSubset + "</Subsets>"),
         "Error: Too many subsets in triangle set 'tri' (7).\n"},
        {"vertex past the count", mesh("<Vertices count=\"2\">" + v3 + "</Vertices>", "<Triangles count=\"0\"/>"),
         "Error: Too many vertices in triangle set 'tri' (7).\n"},
        {"triangle past the count",
         mesh("<Vertices count=\"3\">" + v3 + "</Vertices>", "<Triangles count=\"1\"><t vi=\"0 1 2\"/><t vi=\"2 1 0\"/></Triangles>"),
         "Error: Too many triangles in triangle set 'tri' (7).\n"},
        {"index at the vertex count",
         mesh("<Vertices count=\"3\">" + v3 + "</Vertices>", "<Triangles count=\"1\"><t vi=\"0 1 3\"/></Triangles>"),
         "Error: Vertex index out of range in triangle set 'tri' (7).\n"},
        {"subset past the vertices",
         mesh("", "", "<Subsets count=\"1\"><Subset firstVertex=\"1\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/></Subsets>"),
         "Error: Subset out of range in triangle set 'tri' (7).\n"},
        {"subset past the indices",
         mesh("", "", "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"4294967295\" numIndices=\"2\"/></Subsets>"),
         "Error: Subset out of range in triangle set 'tri' (7).\n"},
        {"negative vertex count", mesh("<Vertices count=\"-1\"/>"),
         "Error: Invalid vertices count attribute in triangle set 'tri' (7).\n"},
        {"huge vertex count", mesh("<Vertices count=\"2000000000\"/>"),
         "Error: Invalid vertices count attribute in triangle set 'tri' (7).\n"},
        {"huge triangle count", mesh("", "<Triangles count=\"1431655766\"/>"),
         "Error: Invalid indices count attribute in triangle set 'tri' (7).\n"},
        {"negative subset count", mesh("", "", "<Subsets count=\"-3\"/>"),
         "Error: Invalid subset count attribute in triangle set 'tri' (7).\n"},
        {"missing vertex count", mesh("<Vertices/>"), "Error: Missing vertices count attribute in triangle set 'tri' (7).\n"},
        {"missing position", mesh("<Vertices count=\"1\"><v n=\"0 0 1\"/></Vertices>"),
         "Error: Missing position data in vertex in triangle set 'tri' (7).\n"},
        {"missing subset attribute", mesh("", "", "<Subsets count=\"1\"><Subset firstVertex=\"0\"/></Subsets>"),
         "Error: Missing attribute in subset in triangle set 'tri' (7).\n"},
        {"attachments on a plain mesh", mesh("", "", "<Attachments count=\"1\"/>"),
         "Error: Unexpected attachments in triangle set 'tri' (7).\n"},
    };
    for (const auto& c : cases) {
        const std::string& shapes = c.shapes;
        test::LogCapture log;
        StreamQueue caseQueue;
        U3MLoad caseLoader;
        const std::string path = write("broken.u3m", u3m("<Shapes>" + shapes + "</Shapes>"));
        EXPECT_TRUE(xmllintAccepts(path)) << c.what;
        ASSERT_TRUE(caseLoader.load(path.c_str(), &caseQueue, false, false, false)) << c.what;
        // Exactly one error per mesh, even where the first leads to others. After the vertex count
        // of -1 the default triangle still follows, and its indices 0, 1 and 2 have no vertices to
        // refer to, yet no second message may appear.
        EXPECT_EQ(log.errors, std::vector<std::string>{c.error}) << c.what;
        EXPECT_EQ(caseLoader.findGeometry(7), nullptr) << c.what;
        finish(caseQueue);
    }
}

TEST_F(U3MTextMeshTest, ShortTriplesAndPartialColoursKeepTheirDefaults)
{
    ASSERT_TRUE(parse(mesh("<Vertices count=\"2\" color=\"true\" generic=\"true\" blendweights=\"true\">"
                           "<v p=\"1 2\" c=\"0.5 0.25 0.125\" bw=\"1 3\" bi=\"4 5\"/>"
                           "<v p=\"3\" c=\"1 1 1 0.5\" g=\"2.5\"/></Vertices>",
                           "<Triangles count=\"0\"/>", "<Subsets count=\"0\"/>")));
    const IndexedTriangleSet* set = meshOf(7);
    ASSERT_NE(set, nullptr);
    const float* p = set->getPositions();
    // Missing coordinates become 0: \"1 2\" reads as 1 2 0 and \"3\" as 3 0 0.
    EXPECT_EQ(std::vector<float>(p, p + 6), (std::vector<float>{1, 2, 0, 3, 0, 0}));
    const float* c = set->getColors();
    // A colour with three numbers gets alpha 1; the second vertex gives its own, 0.5.
    EXPECT_EQ(std::vector<float>(c, c + 8), (std::vector<float>{0.5f, 0.25f, 0.125f, 1, 1, 1, 1, 0.5f}));
    const float* w = set->getBlendWeights();
    // Weights are scaled to a sum of 1: \"1 3\" adds up to 4, giving 0.25 and 0.75, and the two
    // left out stay 0.
    EXPECT_EQ(std::vector<float>(w, w + 4), (std::vector<float>{0.25f, 0.75f, 0, 0}));
    EXPECT_EQ(set->getBlendIndices()[1], 5u);
    EXPECT_EQ(set->getGeneric()[1], 2.5f);
}

TEST_F(U3MTextMeshTest, EachVertexAttributeIsReadByItsExactName)
{
    // Every texture set from its own attribute; names that share a first letter or two with
    // a vertex attribute are not taken for it.
    ASSERT_TRUE(parse(mesh("<Vertices count=\"1\" normal=\"true\" uv0=\"true\" uv1=\"true\" uv2=\"true\" "
                           "uv3=\"true\" color=\"true\" generic=\"true\">"
                           "<v pp=\"9 9 9\" p=\"1 2 3\" nn=\"9 9 9\" t=\"7 7\" t4=\"7 7\" t00=\"7 7\" "
                           "t3=\"3.5 4\" t1=\"1.5 2\" t0=\"0.5 1\" t2=\"2.5 3\" n=\"0 1 0\" cc=\"9 9 9 9\" "
                           "c=\"0.5 0.25 0.125 1\" gg=\"9\" g=\"1.5\" b=\"9\" bww=\"9\"/></Vertices>",
                           "<Triangles count=\"0\"/>", "<Subsets count=\"0\"/>")));
    const IndexedTriangleSet* set = meshOf(7);
    ASSERT_NE(set, nullptr);
    // The lookalike attributes carry only 7s and 9s, which occur in none of the expected values,
    // so one that ends up in an array shows at once.
    const float* p = set->getPositions();
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1, 2, 3}));
    const float* n = set->getNormals();
    EXPECT_EQ(std::vector<float>(n, n + 3), (std::vector<float>{0, 1, 0}));
    // Set k was written as k + 0.5 and k + 1, so t3 holds 3.5 and 4. The file lists them as t3,
    // t1, t0, t2, so reading by position would mix them up.
    for (uint32_t k = 0; k < TriangleSet::NumTexCoordSets; ++k) {
        const float* uv = set->getTexCoords(k);
        ASSERT_NE(uv, nullptr) << k;
        EXPECT_EQ(uv[0], 0.5f + static_cast<float>(k)) << k;
        EXPECT_EQ(uv[1], 1.0f + static_cast<float>(k)) << k;
    }
    const float* c = set->getColors();
    EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{0.5f, 0.25f, 0.125f, 1}));
    EXPECT_EQ(set->getGeneric()[0], 1.5f);
}

TEST_F(U3MTextMeshTest, AttachmentMeshesKeepTheirFacesAndPlacements)
{
    const std::string vertices = "<Vertices count=\"4\"><v p=\"0 0 0\"/><v p=\"2 0 0\"/><v p=\"5 5 5\"/>"
                                 "<v p=\"5 6 5\"/></Vertices>";
    // Subset i belongs to attachment i and supplies its bounding sphere unless the attachment
    // brings its own. Neither subset has indices, so the sphere has to come from the vertex range.
    const std::string subsets = "<Subsets count=\"2\"><Subset firstVertex=\"0\" numVertices=\"2\" firstIndex=\"0\" "
                                "numIndices=\"0\"/><Subset firstVertex=\"2\" numVertices=\"2\" firstIndex=\"0\" "
                                "numIndices=\"0\"/></Subsets>";
    const std::string shapes =
        "<IndexedTriangleSet name=\"att\" shapeId=\"3\" isAttachment=\"true\">" + vertices +
        "<Triangles count=\"0\"/>" + subsets +
        "<Attachments count=\"2\"><Attachment faceIndex=\"70000\" translation=\"1 2 3\" rotation=\"0 0 90\" "
        "scale=\"2\"/><Attachment faceIndex=\"4\" bvCenter=\"9 9 9\" bvRadius=\"0.5\" translation=\"4 5 6\" "
        "rotation=\"30 40 50\" scale=\"1 2 3\"/></Attachments>"
        "</IndexedTriangleSet>";
    test::LogCapture log;
    ASSERT_TRUE(parse(shapes));
    EXPECT_TRUE(log.errors.empty());
    auto* geometry = dynamic_cast<MeshSplitAttachmentGeometry*>(loader.findGeometry(3));
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->getKindFlags() & Geometry::KindMeshSplitAttachment, Geometry::KindMeshSplitAttachment);
    ASSERT_EQ(geometry->getNumEntries(), 2u);
    // Only the low 16 bits of the face index are kept: 70000 - 65536 = 4464.
    EXPECT_EQ(geometry->getEntry(0).attachmentId, 70000 & 0xffff);
    EXPECT_EQ(geometry->getEntry(0).position, 0u);
    EXPECT_EQ(geometry->getEntry(1).attachmentId, 4u);
    EXPECT_EQ(geometry->getEntry(1).position, 1u);
    const MeshSplitAttachmentSharedData* shared = geometry->getSharedData();
    ASSERT_EQ(shared->getNumAttachments(), 2u);
    // The radius is stored as the raw bits of a float in the value field; memcpy reads them back
    // without converting the number.
    auto radiusOf = [](const MeshSplitAttachmentSharedData::Attachment& record) {
        float radius;
        std::memcpy(&radius, &record.value, sizeof(radius));
        return radius;
    };
    // Scale 2 (y and z keep 1), then 90 degrees about z, then the translation.
    const float* m = shared->getAttachment(0).transform.m;
    // Elements 0 to 2 are where the x axis ends up: scaled to (2, 0, 0), then turned to (0, 2, 0).
    // Element 4 belongs to the y axis, turned to (-1, 0, 0). Rotating before scaling would give 1
    // in element 1 and -2 in element 4 instead.
    EXPECT_NEAR(m[0], 0.0f, 1e-6f);
    EXPECT_NEAR(m[1], 2.0f, 1e-6f);
    EXPECT_NEAR(m[4], -1.0f, 1e-6f);
    EXPECT_NEAR(m[10], 1.0f, 1e-6f);
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[14], 3.0f);
    EXPECT_EQ(m[15], 1.0f);
    // Around the first subset's two points.
    EXPECT_NEAR(shared->getAttachment(0).values[0], 1.0f, 1e-4f);
    // The sphere is in the mesh's own space. Points (0, 0, 0) and (2, 0, 0) give a radius of 1;
    // after the attachment's scale of 2 it would be 2.
    EXPECT_NEAR(radiusOf(shared->getAttachment(0)), 1.0f, 1e-3f);
    // The same order of transforms as a transform group's local matrix.
    TransformGroup reference("reference");
    // The file gives angles in degrees, the group takes radians. Three different angles and an
    // uneven scale make a changed order of rotation or scaling visible in the matrix.
    reference.setTransformation(Vector3(4, 5, 6), Vector3(MathUtil::degToRad(30), MathUtil::degToRad(40),
                                                          MathUtil::degToRad(50)), Vector3(1, 2, 3));
    reference.updateLocalMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(shared->getAttachment(1).transform.m[i], reference.getLocalMatrix().m[i], 1e-5f) << i;
    // The given centre and radius win over the second subset's points, whose middle would be (5,
    // 5.5, 5).
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(shared->getAttachment(1).values[i], 9.0f);
    EXPECT_EQ(radiusOf(shared->getAttachment(1)), 0.5f);
}

TEST_F(U3MTextMeshTest, AttachmentErrorsDropTheMesh)
{
    // Valid up to this point, with a single subset, so each error comes from the attachments added
    // behind it. An attachment count of 2 is refused before any attachment is read, because one
    // subset can't serve two.
    const std::string head = "<IndexedTriangleSet name=\"att\" shapeId=\"3\" isAttachment=\"true\">"
                             "<Vertices count=\"1\"><v p=\"0 0 0\"/></Vertices><Triangles count=\"0\"/>"
                             "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"1\" firstIndex=\"0\" "
                             "numIndices=\"0\"/></Subsets>";
    const struct
    {
        std::string attachments;
        std::string error;
    } cases[] = {
        {"<Attachments count=\"2\"/>", "Error: Not enough subsets for the attachments in triangle set 'att' (3).\n"},
        {"<Attachments/>", "Error: Missing attachments count attribute in triangle set 'att' (3).\n"},
        {"<Attachments count=\"1\"><Attachment faceIndex=\"1\"/><Attachment faceIndex=\"2\"/></Attachments>",
         "Error: Too many attachments in triangle set 'att' (3).\n"},
        {"<Attachments count=\"1\"><Attachment/></Attachments>",
         "Error: Missing faceIndex in attachment in triangle set 'att' (3).\n"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        StreamQueue caseQueue;
        U3MLoad caseLoader;
        const std::string path =
            write("attachments.u3m", u3m("<Shapes>" + head + c.attachments + "</IndexedTriangleSet></Shapes>"));
        EXPECT_TRUE(xmllintAccepts(path));
        ASSERT_TRUE(caseLoader.load(path.c_str(), &caseQueue, false, false, false));
        EXPECT_EQ(log.errors, std::vector<std::string>{c.error}) << c.attachments;
        // One bad attachment drops the whole mesh, including any attachment read correctly before
        // it, as in the case with one too many.
        EXPECT_EQ(caseLoader.findGeometry(3), nullptr) << c.attachments;
        finish(caseQueue);
    }
}
