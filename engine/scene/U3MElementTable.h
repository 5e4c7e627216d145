#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

class BxShape;
class IndexedTriangleSet;
class Node;
class TransformGroup;
class U3MLoad;

// One entry of the scene file's element table: the element's name, its id (its index),
// its handlers and the ids of the elements allowed inside it, up to EndOfChildren.
struct U3MElementDesc
{
    using StartHandler = void (*)(U3MLoad& loader, const char* name, const char** attributes);
    using EndHandler = void (*)(U3MLoad& loader);

    static constexpr uint32_t NumElements = 68;
    static constexpr uint8_t EndOfChildren = 68;
    static constexpr uint32_t MaxChildren = 8;
    // The state of a skipped element, and the document around the root element.
    static constexpr uint32_t Skipped = 0;
    static constexpr uint32_t Document = 1;

    const char* name;
    uint32_t id;
    StartHandler start;
    EndHandler end;
    uint8_t children[MaxChildren];
};

// Indexed by element id.
extern const U3MElementDesc U3MElementTable[U3MElementDesc::NumElements];

// Handlers of elements whose nodes are built by folders above the scene graph (audio sources,
// terrains). Those folders install them once at start-up, before any load; a handler in the
// table itself always wins.
struct U3MElementHooks
{
    static void install(uint32_t elementId, U3MElementDesc::StartHandler start, U3MElementDesc::EndHandler end);
    static U3MElementDesc::StartHandler getStart(uint32_t elementId);
    static U3MElementDesc::EndHandler getEnd(uint32_t elementId);
};

// The element handlers; they work on the loader's tables and element states directly.
struct U3MElementHandlers
{
    // The expat callbacks, into the loader's element dispatch.
    static void forwardStart(U3MLoad& loader, const char* name, const char** attributes);
    static void forwardEnd(U3MLoad& loader);

    static void startRoot(U3MLoad& loader, const char* name, const char** attributes);

    static void startFile(U3MLoad& loader, const char* name, const char** attributes);
    static void startMaterial(U3MLoad& loader, const char* name, const char** attributes);
    static void endMaterial(U3MLoad& loader);
    static void startTextureMap(U3MLoad& loader, const char* name, const char** attributes);
    static void startReflectionMap(U3MLoad& loader, const char* name, const char** attributes);
    static void startRefractionMap(U3MLoad& loader, const char* name, const char** attributes);
    static void startCustomMap(U3MLoad& loader, const char* name, const char** attributes);
    static void startCustomParameter(U3MLoad& loader, const char* name, const char** attributes);

    static void startTriangleSet(U3MLoad& loader, const char* name, const char** attributes);
    static void endTriangleSet(U3MLoad& loader);
    static void startVertices(U3MLoad& loader, const char* name, const char** attributes);
    static void startVertex(U3MLoad& loader, const char* name, const char** attributes);
    static void startTriangles(U3MLoad& loader, const char* name, const char** attributes);
    static void startTriangle(U3MLoad& loader, const char* name, const char** attributes);
    static void startSubsets(U3MLoad& loader, const char* name, const char** attributes);
    static void startSubset(U3MLoad& loader, const char* name, const char** attributes);
    static void startAttachments(U3MLoad& loader, const char* name, const char** attributes);
    static void startAttachment(U3MLoad& loader, const char* name, const char** attributes);

    static void startScene(U3MLoad& loader, const char* name, const char** attributes);
    static void endScene(U3MLoad& loader);
    static void startTransformGroup(U3MLoad& loader, const char* name, const char** attributes);
    static void endNode(U3MLoad& loader);
    static void startShape(U3MLoad& loader, const char* name, const char** attributes);
    static void startCamera(U3MLoad& loader, const char* name, const char** attributes);
    static void startLight(U3MLoad& loader, const char* name, const char** attributes);
    static void startDynamic(U3MLoad& loader, const char* name, const char** attributes);
    static void startNavigationMeshNode(U3MLoad& loader, const char* name, const char** attributes);
    // Deletes the listed nodes, each looked up by entity id so that one that went with an
    // earlier entry's LOD parent is not deleted twice; a node under a LOD group takes the
    // group with it. Empties the list.
    static void deleteListedNodes(std::vector<uint32_t>& entityIds);
    // Merges a split shape's attachment children into one shape that replaces them.
    static void replaceAttachments(U3MLoad& loader, BxShape& shape);
    // Drops the loader's node ids, bone bindings and emitters of a subtree before it goes.
    static void forgetSubtree(U3MLoad& loader, Node* root);
    static void startUserAttribute(U3MLoad& loader, const char* name, const char** attributes);
    static void startAttribute(U3MLoad& loader, const char* name, const char** attributes);

    static void startShapes(U3MLoad& loader, const char* name, const char** attributes);
    static void startNurbsCurve(U3MLoad& loader, const char* name, const char** attributes);
    static void endNurbsCurve(U3MLoad& loader);
    static void startCurveVertex(U3MLoad& loader, const char* name, const char** attributes);
    static void startPrecipitation(U3MLoad& loader, const char* name, const char** attributes);
    static void startNavigationMesh(U3MLoad& loader, const char* name, const char** attributes);
    static void endNavigationMesh(U3MLoad& loader);
    static void startNavigationVertex(U3MLoad& loader, const char* name, const char** attributes);
    static void startNavigationNode(U3MLoad& loader, const char* name, const char** attributes);
    static void startPrefracturedMesh(U3MLoad& loader, const char* name, const char** attributes);
    static void endPrefracturedMesh(U3MLoad& loader);
    static void startChunks(U3MLoad& loader, const char* name, const char** attributes);
    static void startChunk(U3MLoad& loader, const char* name, const char** attributes);
    static void startChunkVertex(U3MLoad& loader, const char* name, const char** attributes);

    static void startAnimation(U3MLoad& loader, const char* name, const char** attributes);
    static void startAnimationSet(U3MLoad& loader, const char* name, const char** attributes);
    static void endAnimationSet(U3MLoad& loader);
    static void startClip(U3MLoad& loader, const char* name, const char** attributes);
    static void endClip(U3MLoad& loader);
    static void startKeyframes(U3MLoad& loader, const char* name, const char** attributes);
    static void endKeyframes(U3MLoad& loader);
    static void startKeyframe(U3MLoad& loader, const char* name, const char** attributes);
    static void startParticleSystem(U3MLoad& loader, const char* name, const char** attributes);
    static void endParticleSystem(U3MLoad& loader);
    static void startGravity(U3MLoad& loader, const char* name, const char** attributes);
    static void startAir(U3MLoad& loader, const char* name, const char** attributes);

    // The vertex format named by a vertices element's flags.
    static uint32_t readVertexFormat(const char** attributes);
    // One vertex of an allocated set; false, writing nothing, without a position.
    static bool readVertex(IndexedTriangleSet& set, uint32_t index, const char** attributes);

    // Drops the text mesh being built after an error.
    static void dropMesh(U3MLoad& loader);
    // Inserts the node as last child of the current parent and makes it the current parent;
    // a null node leaves the current parent for the element's children.
    static void attachNode(U3MLoad& loader, TransformGroup* node);

    // The attribute groups of node elements, for the handlers installed from above too.
    // Common: transformation, visibility, clip range, object mask and, when registerId is set,
    // the node id (first wins).
    static void readCommonAttributes(U3MLoad& loader, TransformGroup& node, const char** attributes,
                                     bool registerId);
    static void readPhysicsAttributes(TransformGroup& node, const char** attributes);
    static void readVisibilityCondition(TransformGroup& node, const char** attributes);
    // Enters a node in the node table; the first node of an id wins.
    static void registerNode(U3MLoad& loader, uint32_t nodeId, Node* node);
    static Node* getCurrentParent(const U3MLoad& loader);
};

// Readers of the attribute forms of scene files.
namespace U3MAttributes
{
// Up to three floats one after the other, each skipping leading blanks; numbers the text
// does not hold keep their value in out. True when the attribute is present.
bool getTriple(const char* name, float out[3], const char** attributes);
// The same from an attribute's value; false for null.
bool parseTriple(const char* value, float out[3]);
// Three floats each followed by one separator character; missing ones keep their value.
bool getSeparatedFloats(const char* name, float* out, uint32_t count, const char** attributes);
bool parseSeparatedFloats(const char* value, float* out, uint32_t count);
// Present and not "false" in any case.
bool getFlagNotFalse(const char* name, const char** attributes);
// Exactly "true" in any case.
bool getFlagTrue(const char* name, const char** attributes);
// atoi of the attribute; false when absent.
bool getAtoi(const char* name, int32_t& out, const char** attributes);
// The attribute's number, or value when it is absent.
float getFloatOr(const char* name, float value, const char** attributes);
uint32_t getUIntOr(const char* name, uint32_t value, const char** attributes);

// A fixed set of up to 32 attribute names, found in one walk over an element's attributes:
// for readers that ask for many names an element seldom has. Each attribute is checked only
// against the names that share its first two letters.
class NameSet
{
public:
    NameSet(std::initializer_list<const char*> names);
    uint32_t size() const { return m_count; }
    // values[i] = the first attribute named names[i], or null.
    void find(const char** attributes, const char** values) const;
    // Whether any of the names is present.
    bool any(const char** attributes) const;

private:
    // The index of the name an attribute is, or -1.
    int32_t indexOf(const char* attribute) const;

    static constexpr uint32_t MaxNames = 32;
    const char* m_names[MaxNames] = {};
    uint32_t m_count = 0;
    // Per first letter, one bit per name that starts with it.
    uint32_t m_byFirst[256] = {};
};
} // namespace U3MAttributes
