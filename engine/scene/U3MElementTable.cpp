/*
 * Drives the scene reader as a state machine: a table row names an element, its handlers and the
 * ids allowed inside it, so the meaning of a tag depends on its parent. U3MLoad::parse asks
 * U3MElementHooks once per element for the handlers, which come from the table or, where a row has
 * none, from atomic slots filled by install. The handlers get expat's attribute list, alternating
 * names and values up to a null name, and can read it through the U3MAttributes functions. Those
 * leave the caller's preset values in place for absent attributes, while NameSet looks up many
 * names in a single pass.
 */
#include "engine/scene/U3MElementTable.h"

#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"
#include "base/xml/SAXAttributeUtil.h"
#include "engine/scene/U3MLoad.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
using H = U3MElementHandlers;
// The end mark equals the number of elements, one past the last id, so it cannot be mistaken for
// an element.
constexpr uint8_t E = U3MElementDesc::EndOfChildren;

// Eight ids fill the children array completely, so there is no end mark here or in the Material
// row; a walk over children has to stop at MaxChildren as well.
#define U3M_NODE_CHILDREN {42, 43, 44, 45, 46, 47, 49, 48}
} // namespace

// Elements whose handlers are not listed here are still known, so their children are read.
const U3MElementDesc U3MElementTable[U3MElementDesc::NumElements] = {
    {"", 0, nullptr, nullptr, {0, E}},
    {"", 1, nullptr, nullptr, {2, E}},
    {"u3M", 2, &H::startRoot, nullptr, {3, 5, 15, 37, 41, 59, 65, E}},
    {"Files", 3, nullptr, nullptr, {4, E}},
    {"File", 4, &H::startFile, nullptr, {E}},
    {"Materials", 5, nullptr, nullptr, {6, E}},
    {"Material", 6, &H::startMaterial, &H::endMaterial, {7, 8, 9, 10, 11, 12, 13, 14}},
    {"Texture", 7, &H::startTextureMap, nullptr, {E}},
    {"Normalmap", 8, &H::startTextureMap, nullptr, {E}},
    {"Glossmap", 9, &H::startTextureMap, nullptr, {E}},
    {"Emissivemap", 10, &H::startTextureMap, nullptr, {E}},
    {"Reflectionmap", 11, &H::startReflectionMap, nullptr, {E}},
    {"Refractionmap", 12, &H::startRefractionMap, nullptr, {E}},
    {"Custommap", 13, &H::startCustomMap, nullptr, {E}},
    {"CustomParameter", 14, &H::startCustomParameter, nullptr, {E}},
    {"Shapes", 15, &H::startShapes, nullptr, {16, 18, 27, 28, 33, E}},
    {"NurbsCurve", 16, &H::startNurbsCurve, &H::endNurbsCurve, {17, E}},
    {"cv", 17, &H::startCurveVertex, nullptr, {E}},
    {"IndexedTriangleSet", 18, &H::startTriangleSet, &H::endTriangleSet, {19, 21, 23, 25, E}},
    {"Vertices", 19, &H::startVertices, nullptr, {20, E}},
    {"v", 20, &H::startVertex, nullptr, {E}},
    {"Triangles", 21, &H::startTriangles, nullptr, {22, E}},
    {"t", 22, &H::startTriangle, nullptr, {E}},
    {"Subsets", 23, &H::startSubsets, nullptr, {24, E}},
    {"Subset", 24, &H::startSubset, nullptr, {E}},
    {"Attachments", 25, &H::startAttachments, nullptr, {26, E}},
    {"Attachment", 26, &H::startAttachment, nullptr, {E}},
    {"Precipitation", 27, &H::startPrecipitation, nullptr, {E}},
    {"NavigationMesh", 28, &H::startNavigationMesh, &H::endNavigationMesh, {29, 31, E}},
    {"Vertices", 29, nullptr, nullptr, {30, E}},
    {"v", 30, &H::startNavigationVertex, nullptr, {E}},
    {"Nodes", 31, nullptr, nullptr, {32, E}},
    {"Node", 32, &H::startNavigationNode, nullptr, {E}},
    {"PrefracturedMesh", 33, &H::startPrefracturedMesh, &H::endPrefracturedMesh, {34, E}},
    {"Chunks", 34, &H::startChunks, nullptr, {35, E}},
    {"c", 35, &H::startChunk, nullptr, {36, E}},
    {"v", 36, &H::startChunkVertex, nullptr, {E}},
    {"Dynamics", 37, nullptr, nullptr, {38, E}},
    {"ParticleSystem", 38, &H::startParticleSystem, &H::endParticleSystem, {39, 40, E}},
    {"Gravity", 39, &H::startGravity, nullptr, {E}},
    {"Air", 40, &H::startAir, nullptr, {E}},
    {"Scene", 41, &H::startScene, &H::endScene, U3M_NODE_CHILDREN},
    {"TransformGroup", 42, &H::startTransformGroup, &H::endNode, U3M_NODE_CHILDREN},
    {"Shape", 43, &H::startShape, &H::endNode, U3M_NODE_CHILDREN},
    {"Camera", 44, &H::startCamera, &H::endNode, U3M_NODE_CHILDREN},
    {"Light", 45, &H::startLight, &H::endNode, U3M_NODE_CHILDREN},
    {"Dynamic", 46, &H::startDynamic, &H::endNode, U3M_NODE_CHILDREN},
    {"AudioSource", 47, nullptr, nullptr, U3M_NODE_CHILDREN},
    {"NavigationMesh", 48, &H::startNavigationMeshNode, &H::endNode, U3M_NODE_CHILDREN},
    {"TerrainTransformGroup", 49, nullptr, nullptr, {50, E}},
    {"Layers", 50, nullptr, nullptr, {51, 52, 53, 55, 57, 58, E}},
    {"Layer", 51, nullptr, nullptr, {E}},
    {"CombinedLayer", 52, nullptr, nullptr, {E}},
    {"LayerCombiner", 53, nullptr, nullptr, {54, E}},
    {"LayerPair", 54, nullptr, nullptr, {E}},
    {"FoliageMultiLayer", 55, nullptr, nullptr, {56, E}},
    {"FoliageType", 56, nullptr, nullptr, {E}},
    {"DetailLayer", 57, nullptr, nullptr, {E}},
    {"InfoLayer", 58, nullptr, nullptr, {E}},
    {"Animation", 59, &H::startAnimation, nullptr, {60, E}},
    {"AnimationSets", 60, nullptr, nullptr, {61, E}},
    {"AnimationSet", 61, &H::startAnimationSet, &H::endAnimationSet, {62, E}},
    {"Clip", 62, &H::startClip, &H::endClip, {63, E}},
    {"Keyframes", 63, &H::startKeyframes, &H::endKeyframes, {64, E}},
    {"Keyframe", 64, &H::startKeyframe, nullptr, {E}},
    {"UserAttributes", 65, nullptr, nullptr, {66, E}},
    {"UserAttribute", 66, &H::startUserAttribute, nullptr, {67, E}},
    {"Attribute", 67, &H::startAttribute, nullptr, {E}},
};

#undef U3M_NODE_CHILDREN

namespace
{
// Atomic so that a load on a worker reads what start-up installed without a lock.
std::atomic<U3MElementDesc::StartHandler> g_hookStarts[U3MElementDesc::NumElements];
// Static storage starts these slots as null, which getEnd passes on as "no handler" for elements
// nobody installed.
std::atomic<U3MElementDesc::EndHandler> g_hookEnds[U3MElementDesc::NumElements];
} // namespace

// A second install for the same id replaces the first, and null clears a slot. The pair is
// published in two separate stores, and parse copies the slots into the loader when it begins, so
// a later install does not reach a parse already running.
void U3MElementHooks::install(uint32_t elementId, U3MElementDesc::StartHandler start, U3MElementDesc::EndHandler end)
{
    if (elementId >= U3MElementDesc::NumElements)
        return;
    // Release pairs with the acquire in getStart: a loading thread that sees the pointer also sees
    // what the installing thread wrote before it.
    g_hookStarts[elementId].store(start, std::memory_order_release);
    g_hookEnds[elementId].store(end, std::memory_order_release);
}

// The id is not checked here and must be below NumElements, as in parse's loop. A handler
// installed for Scene (41) has no effect because its row has one; for AudioSource (47) the
// installed one is used.
U3MElementDesc::StartHandler U3MElementHooks::getStart(uint32_t elementId)
{
    const U3MElementDesc::StartHandler own = U3MElementTable[elementId].start;
    return own != nullptr ? own : g_hookStarts[elementId].load(std::memory_order_acquire);
}

// Chosen independently of the start handler: File has its own start but no end in the table, so an
// installed end would still run for it.
U3MElementDesc::EndHandler U3MElementHooks::getEnd(uint32_t elementId)
{
    const U3MElementDesc::EndHandler own = U3MElementTable[elementId].end;
    return own != nullptr ? own : g_hookEnds[elementId].load(std::memory_order_acquire);
}

void U3MElementHandlers::startRoot(U3MLoad& loader, const char*, const char** attributes)
{
    const char* version = SAXAttributeUtil::getString("version", attributes);
    // The text is compared exactly, so "1.60" is refused just like a missing version.
    if (version == nullptr || std::strcmp(version, "1.6") != 0) {
        LogManager::getInstance().printError("Error: Incorrect U3M version in file '%s'. Version 1.6 required.\n",
                                             loader.m_fileName.c_str());
        // This does not interrupt expat. The remaining tags of the current chunk still arrive and
        // are only counted, then parse leaves its loop and reports failure.
        loader.m_stop = true;
    }
    const char* name = SAXAttributeUtil::getString("name", attributes);
    loader.m_sceneName = name != nullptr ? name : "";
}

namespace U3MAttributes
{
// An absent attribute reaches parseTriple as null and gives false with out untouched, so callers
// fill in their defaults first.
bool getTriple(const char* name, float out[3], const char** attributes)
{
    return parseTriple(SAXAttributeUtil::getString(name, attributes), out);
}

// True means that there was a text, not that three numbers were read: "5" sets out[0], leaves the
// other two and still returns true.
bool parseTriple(const char* p, float out[3])
{
    if (p == nullptr)
        return false;
    StringUtil::parseFloatsBlankSeparated(p, out, 3); // not a number: the rest keeps its defaults
    return true;
}

// The caller's array must have room for count floats; the result again tells only whether the
// attribute exists.
bool getSeparatedFloats(const char* name, float* out, uint32_t count, const char** attributes)
{
    return parseSeparatedFloats(SAXAttributeUtil::getString(name, attributes), out, count);
}

bool parseSeparatedFloats(const char* p, float* out, uint32_t count)
{
    if (p == nullptr)
        return false;
    StringUtil::parseFloatsSeparated(p, out, count);
    return true;
}

// Any text but "false" counts as set, so "0" and "no" give true, while an absent attribute gives
// false.
bool getFlagNotFalse(const char* name, const char** attributes)
{
    const char* value = SAXAttributeUtil::getString(name, attributes);
    return value != nullptr && strcasecmp(value, "false") != 0;
}

// The strict counterpart: "1" and "yes" give false here although getFlagNotFalse accepts them.
bool getFlagTrue(const char* name, const char** attributes)
{
    const char* value = SAXAttributeUtil::getString(name, attributes);
    return value != nullptr && strcasecmp(value, "true") == 0;
}

bool getAtoi(const char* name, int32_t& out, const char** attributes)
{
    const char* value = SAXAttributeUtil::getString(name, attributes);
    if (value == nullptr)
        return false;
    // atoi reports no errors: "12abc" gives 12 and a text without a number gives 0, both with a
    // result of true.
    out = std::atoi(value);
    return true;
}

// The by-value parameter is both default and result, so the caller's own variable is never
// changed.
float getFloatOr(const char* name, float value, const char** attributes)
{
    SAXAttributeUtil::tryGetFloat(name, value, attributes);
    return value;
}

uint32_t getUIntOr(const char* name, uint32_t value, const char** attributes)
{
    SAXAttributeUtil::tryGetUInt(name, value, attributes);
    return value;
}

// Only the pointers are kept, so the names must outlive the set; string literals do. A null or
// empty name takes no index, which moves the names after it down by one, and names beyond the 32
// bits of a mask are dropped.
NameSet::NameSet(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (m_count == MaxNames || name == nullptr || name[0] == '\0')
            continue;
        // For {"id", "name", "index"} the mask of 'i' becomes binary 101 and that of 'n' binary
        // 010. The cast keeps characters above 127 from becoming negative indices where char is
        // signed.
        m_byFirst[static_cast<unsigned char>(name[0])] |= 1u << m_count;
        m_names[m_count++] = name;
    }
}

int32_t NameSet::indexOf(const char* attribute) const
{
    // Clearing the lowest set bit visits the candidates in index order. With the masks above,
    // "index" tries 0 ("id", second letter differs), then 2, which matches. An empty attribute
    // finds an empty mask, since the constructor takes no empty names.
    for (uint32_t bits = m_byFirst[static_cast<unsigned char>(attribute[0])]; bits != 0; bits &= bits - 1) {
        const int32_t i = std::countr_zero(bits);
        const char* name = m_names[i];
        // Equal first letters, so both have a second character (perhaps the terminator).
        // The names are short: compared here rather than through a library call.
        if (name[1] != attribute[1])
            continue;
        const char* a = attribute + 1;
        const char* n = name + 1;
        // The loop stops at the first difference or at a shared terminator, so the characters are
        // equal afterwards only if both texts ended together. One-letter names stop at once on
        // their terminators.
        while (*n == *a && *n != '\0')
            ++n, ++a;
        if (*n == *a)
            return i;
    }
    return -1;
}

// The caller provides size() slots. They are reset first, so results of an earlier element cannot
// linger in a reused array.
void NameSet::find(const char** attributes, const char** values) const
{
    for (uint32_t i = 0; i < m_count; ++i)
        values[i] = nullptr;
    for (const char** a = attributes; a[0] != nullptr; a += 2) {
        const int32_t i = indexOf(a[0]);
        // The first attribute of a name wins, as in a lookup by name.
        if (i >= 0 && values[i] == nullptr)
            values[i] = a[1];
    }
}

// Writes nothing and stops at the first match, for callers that need to know only whether find
// would have something to give.
bool NameSet::any(const char** attributes) const
{
    for (const char** a = attributes; a[0] != nullptr; a += 2)
        if (a[1] != nullptr && indexOf(a[0]) >= 0)
            return true;
    return false;
}
} // namespace U3MAttributes
