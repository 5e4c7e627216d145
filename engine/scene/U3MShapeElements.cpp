// The shapes of scene files besides inline triangle sets: the binary shapes file, spline
// curves, precipitation volumes, navigation meshes and prefractured meshes. Counts and
// indices of prefractured meshes are checked against what the element really holds, so a
// broken mesh is refused with an error instead of reading or writing past its arrays.

#include "base/log/LogManager.h"
#include "base/math/CubicSpline.h"
#include "base/string/StringUtil.h"
#include "base/xml/SAXAttributeUtil.h"
#include "engine/ai/NavigationMesh.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/DestructionGeometry.h"
#include "engine/scene/Precipitation.h"
#include "engine/scene/ShapesFileReader.h"
#include "engine/scene/SplineGeometry.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/U3MLoad.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

namespace
{
// Larger counts cannot come from a real mesh and would only exhaust memory.
constexpr uint32_t MaxVertexCount = 1 << 24;
// Upper bound for the element counts of a list. readList sizes its vector from the count in the
// file before it parses any text, so the bound has to be tested ahead of that allocation.
constexpr uint32_t MaxListCount = 1 << 24;
// Longest corner list a navigation node may have; it also fixes the size of the stack arrays in
// startNavigationNode.
constexpr uint32_t MaxNodeCorners = 256;

// Enters the geometry with one reference; a taken id releases it.
void enterShape(std::map<uint32_t, Geometry*>& shapes, uint32_t shapeId, Geometry* geometry)
{
    // The reference is taken before the insertion so that both outcomes balance: on success the
    // map owns it, and on a taken id it is given back, which deletes a geometry nobody else holds.
    // Callers pass a fresh object and must not touch it afterwards, as it may be gone.
    geometry->addReference();
    if (!shapes.emplace(shapeId, geometry).second && geometry->removeReference() < 1)
        delete geometry;
}

// Accepts a null queue, so the shape handlers can call it without knowing whether the load runs
// with a stream queue.
void markEnd(StreamQueue* queue)
{
    if (queue != nullptr)
        queue->markEnd();
}

// Exactly count numbers of the list; false when the text holds fewer.
template <typename T, typename Parse>
bool readList(const char* name, uint32_t count, std::vector<T>& out, const char** attributes, Parse parse)
{
    // A missing attribute fails even when count is zero, while a present but empty text passes
    // with a count of zero. With count 3 and the text "4 5" the parser reports 2 and the result is
    // false.
    const char* text = SAXAttributeUtil::getString(name, attributes);
    if (text == nullptr || count > MaxListCount)
        return false;
    out.assign(count, T());
    return count == 0 || parse(text, out.data(), count, ' ') == count;
}

// Gives up the mesh being read. With fracturedSet null, the following startChunk and
// startChunkVertex calls return at once and endPrefracturedMesh enters nothing, so one bad chunk
// drops the whole mesh while the rest of the scene goes on loading. The format must take the name
// as %s and then the id as %u.
void fractureError(U3MLoad::InlineShapeState& shape, const char* format)
{
    LogManager::getInstance().printError(format, shape.name.c_str(), shape.shapeId);
    shape.fracturedSet.reset();
    shape.numVertices = 0;
    shape.chunks.clear();
}
} // namespace

// Merges the tables of the external file into the loader's own maps. Each pointer in the tables
// carries a reference, so this code adds none: it either hands the reference to the map or drops
// it when the id is taken.
void U3MElementHandlers::startShapes(U3MLoad& loader, const char*, const char** attributes)
{
    const char* fileName = SAXAttributeUtil::getString("externalShapesFile", attributes);
    if (fileName == nullptr)
        return;
    loader.m_externalData = true;
    ShapesFileReader::Tables tables;
    ShapesFileReader::loadFile(loader.m_baseDirectory, fileName, loader.m_loadQueue, tables);
    // The tables' references move over; ids the load has already keep their first entry.
    for (auto& [id, geometry] : tables.shapes)
        if (!loader.m_shapes.emplace(id, geometry).second && geometry->removeReference() < 1)
            delete geometry;
    for (auto& [id, mesh] : tables.navigationMeshes)
        if (!loader.m_navigationMeshes.emplace(id, mesh).second)
            NavigationMesh::release(mesh);
    // Every reference has been handed over or released by now, so the tables must not keep
    // pointers to these objects.
    tables.shapes.clear();
    tables.navigationMeshes.clear();
}

// Opens a curve: the vertices that follow collect in the shared inline state until endNurbsCurve
// builds the geometry.
void U3MElementHandlers::startNurbsCurve(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::InlineShapeState& shape = loader.m_inlineShape;
    // Zero marks a curve without a usable header. The state is shared between elements, so without
    // this reset a curve lacking a name or id would be entered under the id of an earlier shape.
    shape.shapeId = 0;
    const char* name = SAXAttributeUtil::getString("name", attributes);
    uint32_t shapeId = 0;
    if (name != nullptr && SAXAttributeUtil::tryGetUInt("shapeId", shapeId, attributes)) {
        shape.name = name;
        shape.shapeId = shapeId;
    }
    const char* form = SAXAttributeUtil::getString("form", attributes);
    // Curves are closed unless the form is exactly "open"; a missing form or a different spelling
    // such as "Open" gives a closed one.
    shape.closed = form == nullptr || std::strcmp(form, "open") != 0;
    shape.cvs.clear();
}

// A vertex without a complete triple is left out, and the curve is built from the remaining ones.
void U3MElementHandlers::startCurveVertex(U3MLoad& loader, const char*, const char** attributes)
{
    float c[3] = {0.0f, 0.0f, 0.0f};
    if (U3MAttributes::getTriple("c", c, attributes))
        loader.m_inlineShape.cvs.emplace_back(c[0], c[1], c[2]);
}

void U3MElementHandlers::endNurbsCurve(U3MLoad& loader)
{
    U3MLoad::InlineShapeState& shape = loader.m_inlineShape;
    // Fewer than two control vertices make no curve. The element is then dropped silently, without
    // a geometry and without an end mark in the queue.
    if (shape.cvs.size() >= 2 && shape.shapeId != 0) {
        auto spline = std::make_unique<CubicSpline>(shape.closed);
        spline->setCVs(static_cast<uint32_t>(shape.cvs.size()), shape.cvs.data());
        enterShape(loader.m_shapes, shape.shapeId,
                   new SplineGeometry(shape.name.c_str(), std::move(spline), loader.m_loadQueue));
        markEnd(loader.m_loadQueue);
    }
    shape.cvs.clear();
}

// Handles the element in a single call, as it needs no child elements. Name, shape id and drop
// material are required; the other attributes are optional, and the results of reading them are
// ignored on purpose.
void U3MElementHandlers::startPrecipitation(U3MLoad& loader, const char*, const char** attributes)
{
    uint32_t shapeId = 0, materialId = 0;
    const char* name = SAXAttributeUtil::getString("name", attributes);
    if (!SAXAttributeUtil::tryGetUInt("shapeId", shapeId, attributes) || name == nullptr ||
        !SAXAttributeUtil::tryGetUInt("dropMaterialId", materialId, attributes))
        return;
    // The material is looked up right away, so it has to be known to the loader before this
    // element is reached; otherwise the precipitation is skipped.
    BxMaterial* material = loader.findMaterial(materialId);
    if (material == nullptr || shapeId == 0)
        return;
    PrecipitationDesc desc;
    desc.name = name;
    SAXAttributeUtil::tryGetUInt("maxNumDrops", desc.maxNumDrops, attributes);
    SAXAttributeUtil::tryGetFloat("boundsWidth", desc.boundsWidth, attributes);
    SAXAttributeUtil::tryGetFloat("boundsHeight", desc.boundsHeight, attributes);
    SAXAttributeUtil::tryGetFloat("dropWidth", desc.dropWidth, attributes);
    SAXAttributeUtil::tryGetFloat("dropHeight", desc.dropHeight, attributes);
    SAXAttributeUtil::tryGetUInt("dropAtlasSize", desc.dropAtlasSize, attributes);
    SAXAttributeUtil::tryGetFloat("dropMinVelocity", desc.dropMinVelocity, attributes);
    SAXAttributeUtil::tryGetFloat("dropMaxVelocity", desc.dropMaxVelocity, attributes);
    // An inverted range is reported and collapsed to its maximum, and loading continues: a minimum
    // of 8 with a maximum of 5 becomes 5 and 5. The masses below are treated in the same way.
    if (desc.dropMinVelocity > desc.dropMaxVelocity) {
        desc.dropMinVelocity = desc.dropMaxVelocity;
        LogManager::getInstance().printError("Error: 'dropMinVelocity' is bigger than 'dropMaxVelocity'.\n");
    }
    SAXAttributeUtil::tryGetFloat("dropMinMass", desc.dropMinMass, attributes);
    SAXAttributeUtil::tryGetFloat("dropMaxMass", desc.dropMaxMass, attributes);
    if (desc.dropMinMass > desc.dropMaxMass) {
        desc.dropMinMass = desc.dropMaxMass;
        LogManager::getInstance().printError("Error: 'dropMinMass' is bigger than 'dropMaxMass'.\n");
    }
    U3MAttributes::getTriple("windVelocity", desc.windVelocity, attributes);
    desc.rotateWithCameraVelocity = U3MAttributes::getFlagTrue("rotateWithCameraVelocity", attributes);
    const char* aligned = SAXAttributeUtil::getString("useVelocityAlignedBillboards", attributes);
    // On by default; only "false", in upper or lower case, turns it off.
    desc.useVelocityAlignedBillboards = aligned == nullptr || strcasecmp(aligned, "false") != 0;
    enterShape(loader.m_shapes, shapeId, new Precipitation(desc));
    // The material is not stored in the description here; it is recorded separately under the same
    // shape id.
    loader.m_shapeMaterials.emplace(shapeId, material);
}

// Creates the mesh at once from the header, and the vertex and node handlers then fill it in
// place. All attributes are required, because the constructor needs the bounds, counts and cell
// sizes up front.
void U3MElementHandlers::startNavigationMesh(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::InlineShapeState& shape = loader.m_inlineShape;
    // Clears what an earlier element may have left before the header is tested. If the header is
    // incomplete the pointer stays null, and the child handlers and endNavigationMesh then do
    // nothing.
    shape.dropNavigationMesh();
    const char* name = SAXAttributeUtil::getString("name", attributes);
    uint32_t shapeId = 0, numVertices = 0, numNodes = 0, numEdges = 0;
    float cellSize = 0.0f, cellHeight = 0.0f;
    float minBound[3] = {0.0f, 0.0f, 0.0f}, maxBound[3] = {0.0f, 0.0f, 0.0f};
    if (name == nullptr || !SAXAttributeUtil::tryGetUInt("shapeId", shapeId, attributes) ||
        !SAXAttributeUtil::tryGetFloat("cellSize", cellSize, attributes) ||
        !SAXAttributeUtil::tryGetFloat("cellHeight", cellHeight, attributes) ||
        !U3MAttributes::getTriple("gridMinBound", minBound, attributes) ||
        !U3MAttributes::getTriple("gridMaxBound", maxBound, attributes) ||
        !SAXAttributeUtil::tryGetUInt("vertices", numVertices, attributes) ||
        !SAXAttributeUtil::tryGetUInt("nodes", numNodes, attributes) ||
        !SAXAttributeUtil::tryGetUInt("edges", numEdges, attributes))
        return;
    shape.name = name;
    shape.shapeId = shapeId;
    shape.navigationMesh = new NavigationMesh(Vector3(minBound[0], minBound[1], minBound[2]),
                                              Vector3(maxBound[0], maxBound[1], maxBound[2]), numVertices, numNodes,
                                              numEdges, cellSize, cellHeight);
    // This reference belongs to the inline state while the element is open; endNavigationMesh
    // passes it on.
    shape.navigationMesh->addReference();
}

void U3MElementHandlers::startNavigationVertex(U3MLoad& loader, const char*, const char** attributes)
{
    NavigationMesh* mesh = loader.m_inlineShape.navigationMesh;
    float p[3] = {0.0f, 0.0f, 0.0f};
    if (mesh != nullptr && U3MAttributes::getTriple("p", p, attributes))
        mesh->addVertex(p[0], p[1], p[2]);
}

// Adds one polygon from two parallel lists, vertex indices in "vi" and one connection per corner
// in "ci". A node whose lists differ in length is skipped.
void U3MElementHandlers::startNavigationNode(U3MLoad& loader, const char*, const char** attributes)
{
    NavigationMesh* mesh = loader.m_inlineShape.navigationMesh;
    const char* vi = SAXAttributeUtil::getString("vi", attributes);
    const char* ci = SAXAttributeUtil::getString("ci", attributes);
    if (mesh == nullptr || vi == nullptr || ci == nullptr)
        return;
    // One more than allowed, to see lists that are too long.
    uint16_t vertexIndices[MaxNodeCorners + 1];
    uint16_t connections[MaxNodeCorners + 1];
    // The spare slot tells a full list from an overlong one: 256 numbers give 256 and pass, while
    // 257 or more give 257 and are refused.
    const uint32_t count = StringUtil::parseUInt16List(vi, vertexIndices, MaxNodeCorners + 1, ' ');
    if (count > MaxNodeCorners || StringUtil::parseUInt16List(ci, connections, MaxNodeCorners + 1, ' ') != count)
        return;
    // The lists are parsed as unsigned but addNode takes signed values, so the bits are copied
    // unchanged: 65535 in the text arrives as -1, and 32768 as -32768. At most MaxNodeCorners
    // values reach these smaller arrays, thanks to the test above.
    int16_t v[MaxNodeCorners], c[MaxNodeCorners];
    std::memcpy(v, vertexIndices, count * sizeof(uint16_t));
    std::memcpy(c, connections, count * sizeof(uint16_t));
    mesh->addNode(count, v, c, 0.0f);
}

void U3MElementHandlers::endNavigationMesh(U3MLoad& loader)
{
    U3MLoad::InlineShapeState& shape = loader.m_inlineShape;
    NavigationMesh* mesh = shape.navigationMesh;
    if (mesh == nullptr)
        return;
    // Cleared before the insertion so that the inline state cannot release the mesh a second time
    // when the next navigation mesh starts.
    shape.navigationMesh = nullptr; // the element's reference moves into the table
    if (!loader.m_navigationMeshes.emplace(shape.shapeId, mesh).second)
        NavigationMesh::release(mesh);
}

// Resets the state for a new mesh. The set stays null until startChunks has accepted the counts,
// and that null pointer is what makes the chunk and vertex handlers ignore stray elements.
void U3MElementHandlers::startPrefracturedMesh(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::InlineShapeState& shape = loader.m_inlineShape;
    shape.fracturedSet.reset();
    shape.chunks.clear();
    shape.numVertices = 0;
    // Used when the chunks element gives no startLevel.
    shape.startLevel = 1;
    const char* name = SAXAttributeUtil::getString("name", attributes);
    uint32_t shapeId = 0;
    if (name != nullptr && SAXAttributeUtil::tryGetUInt("shapeId", shapeId, attributes)) {
        shape.name = name;
        shape.shapeId = shapeId;
    }
}

void U3MElementHandlers::startChunks(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::InlineShapeState& shape = loader.m_inlineShape;
    uint32_t count = 0, vertexCount = 0;
    if (!SAXAttributeUtil::tryGetUInt("count", count, attributes) ||
        !SAXAttributeUtil::tryGetUInt("vertexCount", vertexCount, attributes))
        return;
    // Tested before anything is allocated, since both numbers come straight from the file and size
    // memory below.
    if (vertexCount > MaxVertexCount || count > MaxListCount) {
        fractureError(shape, "Error: Invalid chunk counts in prefractured mesh '%s' (%u).\n");
        return;
    }
    SAXAttributeUtil::tryGetUInt("startLevel", shape.startLevel, attributes);
    shape.chunks.clear();
    // The count only reserves room; the real number of chunks is the number startChunk pushes.
    shape.chunks.reserve(count);
    shape.fracturedSet = std::make_unique<IndexedTriangleSet>();
    // All chunks share this one set, so it is allocated for their vertices together. numVertices
    // then counts how many slots have been filled.
    shape.fracturedSet->allocateVertices(vertexCount, readVertexFormat(attributes));
    shape.numVertices = 0;
}

// Reads one chunk's triangle indices and hull data. It has to run before the vertices of that
// chunk are read, because numVertices at this moment is the position of the chunk's first vertex
// in the shared set.
void U3MElementHandlers::startChunk(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::InlineShapeState& shape = loader.m_inlineShape;
    if (!shape.fracturedSet)
        return;
    uint32_t nc = 0, fci = 0, ni = 0, nhv = 0, nhei = 0;
    if (!SAXAttributeUtil::tryGetUInt("nc", nc, attributes) || !SAXAttributeUtil::tryGetUInt("fci", fci, attributes) ||
        !SAXAttributeUtil::tryGetUInt("ni", ni, attributes) || !SAXAttributeUtil::tryGetUInt("nhv", nhv, attributes) ||
        !SAXAttributeUtil::tryGetUInt("nhei", nhei, attributes) || SAXAttributeUtil::getString("i", attributes) == nullptr ||
        SAXAttributeUtil::getString("hv", attributes) == nullptr ||
        SAXAttributeUtil::getString("hei", attributes) == nullptr)
        return;
    std::vector<uint32_t> indices;
    std::vector<float> hullVertices;
    std::vector<uint16_t> hullEdges;
    // The division keeps nhv * 3 from wrapping in 32 bits: 1431655766 * 3 would come out as 2, and
    // a two-number list would pass for a huge hull. The largest nhv let through is 5592405, giving
    // 16777215 floats.
    if (nhv > MaxListCount / 3 || !readList("i", ni, indices, attributes, StringUtil::parseUIntList) ||
        !readList("hv", nhv * 3, hullVertices, attributes, StringUtil::parseFloatList) ||
        !readList("hei", nhei, hullEdges, attributes, StringUtil::parseUInt16List)) {
        fractureError(shape, "Error: Chunk counts past the given numbers in prefractured mesh '%s' (%u).\n");
        return;
    }
    // The chunk's indices count from its own first vertex, which follows the vertices read
    // so far; the sum must address a vertex of the set in 16 bits.
    const uint32_t limit = std::min<uint32_t>(shape.fracturedSet->getNumVertices(), 0x10000);
    std::vector<uint16_t> shifted(ni);
    for (uint32_t k = 0; k < ni; ++k) {
        // With 24 vertices already read, the chunk's index 3 becomes 27. The sum is made in 64
        // bits because in 32 bits an index of 4294967295 plus 24 would wrap to 23 and pass the
        // test.
        const uint64_t index = uint64_t(indices[k]) + shape.numVertices;
        if (index >= limit) {
            fractureError(shape, "Error: Chunk index out of range in prefractured mesh '%s' (%u).\n");
            return;
        }
        shifted[k] = static_cast<uint16_t>(index);
    }
    shape.chunks.push_back(std::make_unique<DestructionChunk>(shifted.data(), ni, hullVertices.data(), nhv,
                                                              hullEdges.data(), nhei, fci, 0.01f, nc));
}

void U3MElementHandlers::startChunkVertex(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::InlineShapeState& shape = loader.m_inlineShape;
    if (!shape.fracturedSet)
        return;
    if (SAXAttributeUtil::getString("p", attributes) == nullptr) {
        fractureError(shape, "Error: Missing position data in vertex in prefractured mesh '%s' (%u).\n");
        return;
    }
    // The set was allocated for the declared vertexCount, so one vertex more would be written past
    // its end.
    if (shape.numVertices >= shape.fracturedSet->getNumVertices()) {
        fractureError(shape, "Error: Too many vertices in prefractured mesh '%s' (%u).\n");
        return;
    }
    readVertex(*shape.fracturedSet, shape.numVertices, attributes);
    // Advancing only after a vertex is stored keeps numVertices both the next free slot and the
    // base for the next chunk's indices.
    ++shape.numVertices;
}

void U3MElementHandlers::endPrefracturedMesh(U3MLoad& loader)
{
    U3MLoad::InlineShapeState& shape = loader.m_inlineShape;
    // The mesh is entered only if it has an id, its set survived all checks and at least one chunk
    // was accepted. After fractureError the set is null, so a refused mesh ends here without a
    // second message.
    if (shape.shapeId != 0 && shape.fracturedSet && !shape.chunks.empty()) {
        auto shared = std::make_shared<DestructionGeometryShared>(std::move(shape.fracturedSet), shape.startLevel,
                                                                  std::move(shape.chunks), loader.m_loadQueue);
        enterShape(loader.m_shapes, shape.shapeId, new DestructionGeometry(shape.name.c_str(), std::move(shared)));
        markEnd(loader.m_loadQueue);
    }
    // Cleared on both paths: a mesh that was not entered frees its data here, and after the moves
    // above the chunk list is brought back to a known empty state.
    shape.fracturedSet.reset();
    shape.chunks.clear();
    shape.numVertices = 0;
}
