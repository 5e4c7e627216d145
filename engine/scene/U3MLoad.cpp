/*
 * Loads a scene file in two phases. load() parses it under a mutex shared by all loaders: expat's
 * callbacks move a stack of element ids, and the handlers fill tables keyed by file ids and build
 * the node tree. The loader then enters a stream queue, whose calls to stream() release the
 * tables, add the nodes to physics and run the creation callbacks in short steps. References to
 * other scene files are loaded by nested loaders that share one cache. After a success the tree
 * has to be fetched with takeRoot, as the destructor deletes it only after a failure.
 */
#include "engine/scene/U3MLoad.h"

#include "engine/scene/MeshSplitShape.h"

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "base/os/PathUtil.h"
#include "base/os/Stopwatch.h"
#include "base/os/TimeUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/thread/Thread.h"
#include "base/xml/SAXAttributeUtil.h"
#include "engine/ai/NavigationMesh.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/BxShape.h"
#include "engine/entity/EntityClassId.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/ScenegraphUtil.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/UserAttribute.h"

#include <expat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>

namespace
{
// One flag for the whole process: it stops any load at its next start or end tag and stays set
// until setAbortFlag(false).
std::atomic<bool> g_abortLoads{false};

// The finishing steps of a load; callbacks are numbered from StepPhysicsQueue on.
constexpr uint32_t StepRelease = 0;
constexpr uint32_t StepStartPhysics = 1;
constexpr uint32_t StepPhysicsQueue = 2;

// How long a nested reference load may wait on its queue without progress (100 us a try).
constexpr uint32_t MaxIdleReferenceSteps = 50000;

// Built on first use, so it also works when called during static initialisation. The map has no
// lock of its own; callers hold getLoaderMutex.
std::map<std::string, std::string>& replacedCustomShaders()
{
    static std::map<std::string, std::string> map;
    return map;
}

// Element names are short and mostly settled by their first letter: compared here rather
// than through a library call per element.
inline bool sameName(const char* a, const char* b)
{
    // Case matters here, so "scene" does not match "Scene". A name that is only the beginning of
    // the other one fails at its terminator.
    while (*a == *b) {
        if (*a == '\0')
            return true;
        ++a;
        ++b;
    }
    return false;
}

void XMLCALL onStartElement(void* userData, const XML_Char* name, const XML_Char** attributes);
void XMLCALL onEndElement(void* userData, const XML_Char* name);
} // namespace

namespace
{
void XMLCALL onStartElement(void* userData, const XML_Char* name, const XML_Char** attributes)
{
    U3MElementHandlers::forwardStart(*static_cast<U3MLoad*>(userData), name, attributes);
}

// The name is not needed: expat accepts only properly nested tags, so the top of the element stack
// already tells which element ends.
void XMLCALL onEndElement(void* userData, const XML_Char*)
{
    U3MElementHandlers::forwardEnd(*static_cast<U3MLoad*>(userData));
}
} // namespace

void U3MElementHandlers::forwardStart(U3MLoad& loader, const char* name, const char** attributes)
{
    loader.startElement(name, attributes);
}

void U3MElementHandlers::forwardEnd(U3MLoad& loader) { loader.endElement(); }

// The stack starts with the Document entry, which gives the root tag a parent to be looked up in.
U3MLoad::U3MLoad() : Streamable(nullptr), m_elementStack{U3MElementDesc::Document} {}

U3MLoad::~U3MLoad()
{
    // Leaving the queue comes first, because the lines below take apart the state that stream()
    // works on.
    enterStreamQueue(nullptr);
    // A loader dropped before its finishing steps still lets go of what it holds.
    releaseTables();
    // A parse that stopped inside a material may have left textures or a shader in m_material.
    releaseMaterialState();
    if (!m_success) {
        delete m_root;
        m_root = nullptr;
    }
}

void U3MLoad::releaseMaterialState()
{
    MaterialDesc& desc = m_material.desc;
    for (Resource* texture : {desc.albedoMap, desc.normalMap, desc.glossMap, desc.emissiveMap})
        MaterialManager::releaseTexture(texture);
    for (Resource* texture : desc.customTextures)
        MaterialManager::releaseTexture(texture);
    MaterialManager::getInstance().releaseCustomShader(desc.customShader);
    // Replacing the whole state forgets the pointers just released, so a later call does not
    // release them again.
    m_material = MaterialState();
}

// Keys are compared by address, not by content, so an owner has to pass the same pointer it used
// in addExtension.
U3MLoadExtension* U3MLoad::findExtension(const void* key) const
{
    for (const auto& [owner, extension] : m_extensions)
        if (owner == key)
            return extension.get();
    return nullptr;
}

// Duplicates are not checked: with two extensions under one key, findExtension returns the first.
// The returned reference is to the heap object, so it stays valid when more extensions are added.
U3MLoadExtension& U3MLoad::addExtension(const void* key, std::unique_ptr<U3MLoadExtension> extension)
{
    m_extensions.emplace_back(key, std::move(extension));
    return *m_extensions.back().second;
}

// load() holds this for the whole parse, and a reference met while parsing calls load() on a
// nested loader in the same thread. The mutex therefore has to allow its owner to lock it again.
Mutex& U3MLoad::getLoaderMutex()
{
    static Mutex mutex;
    return mutex;
}

void U3MLoad::setAbortFlag(bool abort) { g_abortLoads.store(abort); }

bool U3MLoad::isAbortFlagSet() { return g_abortLoads.load(); }

// A later call for the same name overwrites the entry. A null replacement is also recorded, so
// findReplacedCustomShader returns non-null for that name.
void U3MLoad::addReplacedCustomShader(const char* name, const char* replacement)
{
    if (name == nullptr)
        return;
    std::lock_guard<Mutex> lock(getLoaderMutex());
    replacedCustomShaders()[name] = replacement != nullptr ? replacement : "";
}

const char* U3MLoad::findReplacedCustomShader(const char* name)
{
    if (name == nullptr)
        return nullptr;
    std::lock_guard<Mutex> lock(getLoaderMutex());
    auto found = replacedCustomShaders().find(name);
    // The text belongs to the map entry and stays valid after the lock is gone, until the same
    // name is given another replacement.
    return found != replacedCustomShaders().end() ? found->second.c_str() : nullptr;
}

// Hands the tree over to the caller. A second call gives null, and a physics step that comes
// afterwards finds no root and adds nothing.
TransformGroup* U3MLoad::takeRoot()
{
    TransformGroup* root = m_root;
    m_root = nullptr;
    return root;
}

// The pointer leads into m_files and goes stale when releaseTables clears it, so a text needed for
// longer must be copied.
const char* U3MLoad::findFilePath(uint32_t fileId) const
{
    auto found = m_files.find(fileId);
    return found != m_files.end() ? found->second.path.c_str() : nullptr;
}

const char* U3MLoad::findFile(uint32_t fileId, uint32_t& colorProfile) const
{
    auto found = m_files.find(fileId);
    if (found == m_files.end())
        return nullptr;
    // A file entry without a profile of its own leaves the caller's value, which thus serves as
    // default.
    if (found->second.colorProfile != 0)
        colorProfile = found->second.colorProfile;
    return found->second.path.c_str();
}

// The result is borrowed: releaseTables gives up the table's hold on the material, so whoever
// keeps it longer needs a hold of its own.
BxMaterial* U3MLoad::findMaterial(uint32_t materialId) const
{
    auto found = m_materials.find(materialId);
    return found != m_materials.end() ? found->second : nullptr;
}

Geometry* U3MLoad::findGeometry(uint32_t shapeId) const
{
    auto found = m_shapes.find(shapeId);
    return found != m_shapes.end() ? found->second : nullptr;
}

BxMaterial* U3MLoad::findShapeMaterial(uint32_t shapeId) const
{
    auto found = m_shapeMaterials.find(shapeId);
    return found != m_shapeMaterials.end() ? found->second : nullptr;
}

BxShape* U3MLoad::findDynamic(const char* idText) const
{
    if (idText == nullptr)
        return nullptr;
    // atoi turns a text without a number into 0, so such a text looks up id 0 instead of failing.
    auto found = m_dynamics.find(static_cast<uint32_t>(std::atoi(idText)));
    return found != m_dynamics.end() ? found->second : nullptr;
}

NavigationMesh* U3MLoad::findNavigationMesh(uint32_t shapeId) const
{
    auto found = m_navigationMeshes.find(shapeId);
    return found != m_navigationMeshes.end() ? found->second : nullptr;
}

bool U3MLoad::load(const char* fileName, StreamQueue* queue, bool verbose, bool addPhysics, bool callOnCreate)
{
    const char* name = fileName != nullptr ? fileName : "";
    {
        std::lock_guard<Mutex> lock(getLoaderMutex());
        // The loader leaves its old queue before its fields are overwritten, since a queued loader
        // can have stream() called on it.
        enterStreamQueue(nullptr);
        // The loader is entered in the new queue only at the end; the handlers queue into it.
        m_loadQueue = queue;
        m_verbose = verbose;
        m_addPhysics = addPhysics;
        m_callOnCreate = callOnCreate;
        m_fileName = PathUtil::convertToForwardSlashesCopy(name);
        m_baseDirectory.clear();
        PathUtil::getDirectory(m_fileName, m_baseDirectory);
        Stopwatch stopwatch;
        stopwatch.start();
        m_success = false;

        std::unique_ptr<File> file(FileManager::getInstance().openFile(name, FileAccessMode::Read));
        if (file == nullptr) {
            LogManager::getInstance().printError("Error: u3m  '%s' could not be found.\n", name);
        } else {
            m_success = parse(*file);
            file.reset();
        }
        // Emitters are bound after the whole file is read, because a particle system names its
        // shape by node id and that node may come later in the file.
        if (m_success)
            bindEmitters();

        stopwatch.stop();
        if (m_success && m_verbose)
            LogManager::getInstance().printInfo("%s (%.2f ms)\n", name, stopwatch.getElapsedMs());
    }
    // The step is reset before the loader enters the queue, as stream() may run from then on. A
    // failed load is queued too: its release step deletes the partial tree and sets StateFailed.
    m_step = 0;
    enterStreamQueue(queue);
    return m_success;
}

bool U3MLoad::parse(File& file)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) {
        LogManager::getInstance().printError("Error: Could not allocate memory for u3m xml parser.\n");
        return false;
    }
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &onStartElement, &onEndElement);

    // All parse state is reset here, so a loader can be used for another file after a stopped or
    // broken parse.
    m_readError = false;
    m_stop = false;
    m_depth = 0;
    m_elementStack.assign(1, U3MElementDesc::Document);
    m_referenceSkipDepth = 0;
    // Hooks are installed at start-up: each element's handlers are looked up once per parse.
    for (uint32_t i = 0; i < U3MElementDesc::NumElements; ++i) {
        // The copies in the loader spare an atomic read per tag and keep the handlers the same
        // throughout the parse.
        m_startHandlers[i] = U3MElementHooks::getStart(i);
        m_endHandlers[i] = U3MElementHooks::getEnd(i);
    }

    // Each chunk is read straight into the parser's own buffer: XML_Parse would copy it there.
    bool last = false;
    do {
        // The buffer has to be requested anew for each chunk, since expat may move or reuse it
        // after XML_ParseBuffer.
        void* buffer = XML_GetBuffer(parser, static_cast<int>(ReadChunkSize));
        if (buffer == nullptr) {
            LogManager::getInstance().printError("Error: Could not allocate memory for u3m xml parser.\n");
            m_readError = true;
            break;
        }
        const int32_t count = file.read(buffer, ReadChunkSize);
        if (count < 0) {
            LogManager::getInstance().printError("Error: Failed to read '%s'.\n", m_fileName.c_str());
            m_readError = true;
            break;
        }
        // The end is tested after reading, so an empty last chunk is valid: it reaches expat with
        // count 0 and the final flag, which is when expat reports elements left open.
        last = file.isEof();
        if (XML_ParseBuffer(parser, count, last ? 1 : 0) == XML_STATUS_ERROR) {
            LogManager::getInstance().printError("Error: Parse error in '%s' at line %d. %s.\n", m_fileName.c_str(),
                                                 static_cast<int>(XML_GetCurrentLineNumber(parser)),
                                                 XML_ErrorString(XML_GetErrorCode(parser)));
            m_readError = true;
        }
    } while (!last && !m_readError && !m_stop);

    XML_ParserFree(parser);
    // A stop is a failure even if the XML is well formed, so an aborted load or a wrong version
    // never passes for a finished one.
    return !m_readError && !m_stop;
}

// Each tag pushes one id, so the stack stays one longer than m_depth. For the root, the stack {1}
// gives Document as parent, u3M is found as 2, and the result is {1, 2} at depth 1.
void U3MLoad::startElement(const char* name, const char** attributes)
{
    if (isAbortFlagSet())
        m_stop = true;
    // After a stop only the depth is kept, as endElement does too; the stack is left as it was
    // until the next parse.
    if (m_stop) {
        ++m_depth;
        return;
    }
    const U3MElementDesc& parent = U3MElementTable[m_elementStack.back()];
    uint32_t id = U3MElementDesc::Skipped;
    // Everything inside a skipped element is skipped, references included.
    if (parent.id != U3MElementDesc::Skipped && m_referenceSkipDepth == 0) {
        uint32_t referenceId = 0;
        // A reference stands for any child element, whatever its name.
        if (parent.children[0] != U3MElementDesc::EndOfChildren && m_resolveReferences &&
            SAXAttributeUtil::tryGetUInt("referenceId", referenceId, attributes)) {
            // The id stays Skipped, so the referencing element's own start handler does not run
            // and its place is taken by the root node of the other file.
            resolveReference(referenceId, attributes);
        } else {
            startChild(parent, name, attributes, id);
        }
    }
    // Unknown elements are pushed as well, as Skipped, so that their end tag pops the right entry
    // and their contents find no children to match.
    m_elementStack.push_back(id);
    ++m_depth;
}

// Names are searched only among the parent's children, which separates equal names: "v" is 20
// inside Vertices 19, 30 inside Vertices 29 and 36 inside "c". Without a match id keeps the
// caller's Skipped.
void U3MLoad::startChild(const U3MElementDesc& parent, const char* name, const char** attributes, uint32_t& id)
{
    for (uint32_t i = 0; i < U3MElementDesc::MaxChildren; ++i) {
        const uint8_t childId = parent.children[i];
        if (childId == U3MElementDesc::EndOfChildren)
            return;
        const U3MElementDesc& child = U3MElementTable[childId];
        if (sameName(child.name, name)) {
            // The handler runs before the id is pushed, so the top of the element stack is still
            // the parent during the call.
            if (const U3MElementDesc::StartHandler start = m_startHandlers[childId])
                start(*this, name, attributes);
            id = child.id;
            return;
        }
    }
}

void U3MLoad::endElement()
{
    if (isAbortFlagSet())
        m_stop = true;
    if (m_stop || m_elementStack.size() < 2) {
        if (m_depth > 0)
            --m_depth;
        return;
    }
    // Tells the end of the reference itself from ends inside it. A reference met at depth 2 stores
    // 2 and raises the depth to 3. A child's end arrives at depth 4, and 2 < 3 only pops; the
    // reference's end arrives at 3, and 2 < 2 fails, which ends the skipping.
    if (m_referenceSkipDepth > 0) {
        if (m_referenceSkipDepth < m_depth - 1) {
            m_elementStack.pop_back();
            --m_depth;
            return;
        }
        m_referenceSkipDepth = 0;
    }
    // The end handler runs before the pop, so the ending element is still on top of the stack.
    if (const U3MElementDesc::EndHandler end = m_endHandlers[m_elementStack.back()])
        end(*this);
    m_elementStack.pop_back();
    --m_depth;
}

void U3MLoad::resolveReference(uint32_t referenceId, const char** attributes)
{
    // Set before the early returns, so the contents of a reference are ignored even if it cannot
    // be resolved.
    m_referenceSkipDepth = m_depth;
    const char* path = findFilePath(referenceId);
    if (path == nullptr || m_referenceCache == nullptr)
        return;
    const std::string key(path);
    // The entry is made before the file is loaded. That is how a cycle shows: if b refers to c and
    // c back to b, the second b finds its entry present but not yet loaded.
    auto inserted = m_referenceCache->emplace(key, ReferenceEntry());
    ReferenceEntry& entry = inserted.first->second;
    if (inserted.second) {
        if (TransformGroup* node = loadReference(key, entry))
            placeReference(node, key, attributes);
        return;
    }
    if (!entry.loaded) {
        LogManager::getInstance().printError("Error: Cyclical reference found '%s' while loading '%s'\n",
                                             key.c_str(), m_fileName.c_str());
        return;
    }
    // A null root means that the earlier attempt gave no node; that was reported then, so later
    // references to the file are passed over quietly. Otherwise the node placed first serves as
    // the pattern for the copy.
    if (entry.root != nullptr) {
        std::unique_ptr<TransformGroup> copy = ScenegraphUtil::cloneNode(entry.root, false, 0);
        if (copy)
            placeReference(copy.release(), key, attributes);
    }
}

TransformGroup* U3MLoad::loadReference(const std::string& path, ReferenceEntry& entry)
{
    // Without a queue of its own the nested load is finished through a local one.
    std::unique_ptr<StreamQueue> localQueue;
    StreamQueue* queue = m_loadQueue;
    if (queue == nullptr) {
        localQueue = std::make_unique<StreamQueue>(StreamQueue::BlockingLoadCapacity);
        queue = localQueue.get();
    }
    auto nested = std::make_unique<U3MLoad>();
    nested->setResolveReferences(true, m_referenceCache);
    // The nested load adds no physics: its node moves into the outer tree and is covered by that
    // load's own steps.
    const bool loaded = nested->load(path.c_str(), queue, false, false, false);
    // Set for failures too, since it means "no longer in progress"; otherwise the next reference
    // to a broken file would be reported as a cycle.
    entry.loaded = true;
    if (!loaded) {
        LogManager::getInstance().printError("Error: Could not load u3m reference '%s'.\n", path.c_str());
        return nullptr;
    }

    queue->markEnd();
    const ResourceManager::StreamDevices devices = ResourceManager::getStreamDevices();
    uint32_t idleSteps = 0;
    // The nested loader finishes only through its queue, so this thread works the queue itself.
    // Idle tries add up over the whole wait: 50000 of them at 100 us are at least 5 seconds of
    // sleep.
    while (nested->getStreamingState() < StateFinished && idleSteps < MaxIdleReferenceSteps) {
        bool didWork = false;
        if (!queue->processNext(devices.renderDevice, devices.audioDevice, devices.scriptSystem, didWork))
            break;
        if (!didWork) {
            ++idleSteps;
            Thread::sleepMicroseconds(100);
        }
    }
    // Passed upwards, so that the outermost load reports external data found at any level of
    // reference.
    m_externalData = m_externalData || nested->m_externalData;

    TransformGroup* nestedRoot = nested->getRoot();
    if (nested->getStreamingState() != StateFinished || nestedRoot == nullptr) {
        LogManager::getInstance().printError("Error: Could not load u3m reference '%s'.\n", path.c_str());
        return nullptr;
    }
    const uint32_t count = nestedRoot->getNumChildren();
    if (count > 1)
        LogManager::getInstance().printWarning(
            "Warning: Reference u3m '%s' has more than one root node. All but the first node are ignored.\n",
            path.c_str());
    else if (count == 0)
        LogManager::getInstance().printWarning("Warning: Empty reference u3m '%s'.\n", path.c_str());
    Node* first = nestedRoot->getChild(0);
    TransformGroup* kept = nullptr;
    if (first != nullptr && first->isOfClass(EntityClassId::Transform)) {
        // The node is taken out of the nested root because that root is deleted below, with
        // whatever other children it has.
        first->unlink(0);
        kept = static_cast<TransformGroup*>(first);
        // The cache only points to the node and does not own it; ownership goes to the caller with
        // the return value.
        entry.root = kept;
    } else if (count != 0) {
        LogManager::getInstance().printError("Error: Could not load u3m reference '%s'.\n", path.c_str());
    }
    delete nested->takeRoot();
    return kept;
}

// Takes over the node. The referencing element decides its placement: an absent attribute means no
// translation, no rotation or scale 1, not the values stored in the referenced file.
void U3MLoad::placeReference(TransformGroup* node, const std::string& path, const char** attributes)
{
    float translation[3] = {0.0f, 0.0f, 0.0f};
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    U3MAttributes::getTriple("translation", translation, attributes);
    U3MAttributes::getTriple("rotation", rotation, attributes);
    U3MAttributes::getTriple("scale", scale, attributes);
    const char* visibility = SAXAttributeUtil::getString("visibility", attributes);
    // Files give angles in degrees and nodes take radians, so "0 90 0" becomes about 1.5708 around
    // the second axis.
    node->setTransformation(Vector3(translation[0], translation[1], translation[2]),
                            Vector3(MathUtil::degToRad(rotation[0]), MathUtil::degToRad(rotation[1]),
                                    MathUtil::degToRad(rotation[2])),
                            Vector3(scale[0], scale[1], scale[2]));
    // An absent attribute means visible, unlike in getFlagNotFalse, where it would give false.
    node->setVisibility(visibility == nullptr || strcasecmp(visibility, "false") != 0);
    node->setReferenceFilename(path);
    if (m_scene.currentParent != nullptr)
        m_scene.currentParent->insertChild(node, Node::InvalidIndex);
    else
        delete node; // a reference outside the scene tree has nowhere to go
}

// Low ids live in an array and outlying ones in a map. The map never holds an id below the array's
// size, so one comparison tells where an id belongs.
void U3MLoad::NodeTable::insert(uint32_t id, Node* node)
{
    if (id >= m_dense.size()) {
        // The array reaches as far as a dense numbering of the nodes so far could: memory
        // stays in proportion to the count whatever ids a file names.
        const size_t bound = DenseBase + 4 * m_count;
        if (id < bound) {
            // Doubling keeps repeated growth cheap, within the bound: at size 1000, id 1000 asks
            // for max(1001, 2000), so 2000 if the bound allows it. Adding a size_t keeps the
            // largest 32-bit id from wrapping to 0.
            const size_t size = std::min(bound, std::max<size_t>(id + size_t{1}, 2 * m_dense.size()));
            m_dense.resize(size, nullptr);
            // Entries that the map held below the new size move into the array.
            for (auto it = m_sparse.begin(); it != m_sparse.end() && it->first < size;) {
                m_dense[it->first] = it->second;
                it = m_sparse.erase(it);
            }
        }
    }
    if (id < m_dense.size()) {
        // The first node of an id stays; a later one is neither stored nor counted, and emplace
        // gives the map the same rule.
        if (m_dense[id] == nullptr) {
            m_dense[id] = node;
            ++m_count;
        }
    } else if (m_sparse.emplace(id, node).second) {
        ++m_count;
    }
}

void U3MLoad::NodeTable::clear()
{
    m_dense = {};
    m_sparse.clear();
    // The count goes back too, because it sets how far the array may grow for the next file.
    m_count = 0;
}

// Needs m_nodes, so it has to run before releaseTables. An id that is unknown or belongs to
// something other than a shape leaves the particle system as it is.
void U3MLoad::bindEmitters()
{
    for (const auto& [system, nodeId] : m_scene.emitters) {
        Node* found = m_nodes.find(nodeId);
        if (found != nullptr && found->isOfClass(EntityClassId::Shape))
            system->setEmitterShape(static_cast<TransformGroup*>(found), true);
    }
}

// Gives up the loader's own share: a geometry is deleted only if no other reference remains, so
// those in use by the scene survive. The tables are emptied as well, so the destructor can call
// this again after the release step.
void U3MLoad::releaseTables()
{
    for (auto& entry : m_shapes)
        if (entry.second->removeReference() < 1)
            delete entry.second;
    m_shapes.clear();
    for (auto& entry : m_navigationMeshes)
        NavigationMesh::release(entry.second);
    m_navigationMeshes.clear();
    // Cleared without releasing anything: these pointers hold no share of their own in the
    // materials.
    m_shapeMaterials.clear();
    // Dynamics have no count here: one that is still in the table belongs to it and is deleted
    // outright.
    for (auto& entry : m_dynamics)
        delete entry.second;
    m_dynamics.clear();
    for (auto& entry : m_materials)
        MaterialManager::getInstance().releaseMaterial(entry.second);
    m_materials.clear();
    m_nodes.clear();
    m_files.clear();
    m_scene.skinBinds.clear();
    m_scene.deleteList.clear();
    for (auto& entry : m_splitGeometries)
        if (entry.second->removeReference() < 1)
            delete entry.second;
    m_splitGeometries.clear();
    m_splitUvs.clear();
    m_attachmentShapes.clear();
}

// Does one step per call so that the work spreads over several calls. True means only that nothing
// failed; whether the load is done is told by the streaming state.
bool U3MLoad::stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem* scriptSystem)
{
    const int32_t state = getStreamingState();
    if (state == StateFinished)
        return true;
    if (state == StateNotStarted) {
        m_step = StepRelease;
        setStreamingState(StateInProgress);
    } else if (state != StateInProgress) {
        return false;
    }

    if (m_step == StepRelease) {
        if (!m_success) {
            delete m_root;
            m_root = nullptr;
        }
        // The id tables are gone from here on. Extensions finish in the next step and can no
        // longer look up files or materials by id, so they must have done so while parsing.
        releaseTables();
        if (!m_success) {
            setStreamingState(StateFailed);
            return false;
        }
        m_step = StepStartPhysics;
        return true;
    }
    if (m_step == StepStartPhysics) {
        // The foliage layers of terrains are built here, each loading a scene file of its own.
        for (auto& entry : m_extensions)
            entry.second->finish(*this);
        if (m_addPhysics && m_root != nullptr) {
            Bt2ScenegraphPhysicsContext* context = PhysicsManager::getInstance().getContext();
            // During a simulation step the whole tree is handed over in one call. Otherwise only
            // the root is added now and its children are queued for addQueuedPhysics.
            if (context->isSimulating()) {
                context->addToPhysics(m_root);
            } else {
                context->addNode(m_root);
                for (uint32_t i = 0; i < m_root->getNumChildren(); ++i) {
                    Node* child = m_root->getChild(i);
                    if (child->isOfClass(EntityClassId::Transform))
                        m_physicsQueue.push_back(static_cast<TransformGroup*>(child));
                }
            }
        }
        m_step = StepPhysicsQueue;
        return true;
    }
    // An unfinished queue ends this call with the step unchanged, so the next call continues it.
    // The creation callbacks thus start only after the last node has been added.
    if (!addQueuedPhysics())
        return true;
    if (m_callOnCreate && !runOnCreateCallbacks(scriptSystem))
        return true;
    setStreamingState(StateFinished);
    return true;
}

// True when the queue is empty, false when the time budget ran out first. What is left stays in
// the queue for the next call.
bool U3MLoad::addQueuedPhysics()
{
    if (m_physicsQueue.empty())
        return true;
    Bt2ScenegraphPhysicsContext* context = PhysicsManager::getInstance().getContext();
    Stopwatch stopwatch;
    stopwatch.start();
    while (!m_physicsQueue.empty()) {
        TransformGroup* node = m_physicsQueue.front();
        m_physicsQueue.pop_front();
        // While a step runs the whole subtree is queued at once; else node by node.
        if (context->isSimulating()) {
            context->addToPhysics(node);
        } else {
            context->addNode(node);
            // Children go in front, in their order, so the tree is worked depth first.
            for (uint32_t i = node->getNumChildren(); i-- > 0;) {
                // The children are walked backwards because each goes to the front: for A, B, C
                // the pushes are C, B, A, which leaves A first.
                Node* child = node->getChild(i);
                if (child->isOfClass(EntityClassId::Transform))
                    m_physicsQueue.push_front(static_cast<TransformGroup*>(child));
            }
        }
        // The time is checked after a node, not before, so every call with queued nodes makes
        // progress even if a single node exceeds the budget.
        if (stopwatch.getRunningMs() > StepBudgetMs)
            return m_physicsQueue.empty();
    }
    return true;
}

bool U3MLoad::runOnCreateCallbacks(LuaScriptSystem* scriptSystem)
{
    const uint64_t start = TimeUtil::getMicroseconds();
    const std::vector<uint32_t>& list = m_userAttributes.onCreate;
    while (m_step - StepPhysicsQueue < list.size()) {
        // m_step doubles as the position in the list: with three entries it runs through 2, 3 and
        // 4 and ends at 5. It survives between calls, so the next one continues where this one
        // stopped.
        const uint32_t entityId = list[m_step - StepPhysicsQueue];
        // Moved on before the callback runs, so an entry is not repeated, whether it was skipped
        // or called.
        ++m_step;
        // The entity is looked up by id rather than kept as a pointer, since an earlier callback
        // may have deleted it.
        Entity* entity = EntityManager::getInstance().findEntity(entityId);
        if (entity != nullptr && scriptSystem != nullptr && entity->isOfClass(EntityClassId::Transform)) {
            const UserAttribute* attribute = static_cast<TransformGroup*>(entity)->getUserAttributes().find("onCreate");
            const char* function = attribute != nullptr && attribute->getType() == UserAttribute::ScriptCallback
                                       ? attribute->getScriptCallback()
                                       : nullptr;
            if (function != nullptr && *function != '\0') {
                MethodInvocation invocation;
                invocation.clearTypes();
                invocation.arg[0].m_type = Value::IntType;
                // The script function gets the entity id as its only argument.
                invocation.arg[0].i = static_cast<int32_t>(entityId);
                scriptSystem->callFunction(function, invocation, 1, 0, nullptr);
            }
        }
        // Reaching the budget on the last entry still returns true, which saves an extra call just
        // to notice the end.
        if (TimeUtil::microsecondsToMilliseconds(TimeUtil::getMicroseconds() - start) > StepBudgetMs)
            return m_step - StepPhysicsQueue >= list.size();
    }
    return true;
}

TransformGroup* U3MLoad::loadBlocking(const char* fileName, bool addPhysics, bool callOnCreate, bool verbose,
                                      bool& externalData, bool resolveReferences)
{
    const ResourceManager::StreamDevices devices = ResourceManager::getStreamDevices();
    // Remembers whether this call switched the mode on, so that only then it is switched off at
    // the end.
    const bool repeating = devices.renderDevice != nullptr && devices.renderDevice->startFrameRepeatMode();

    ReferenceCache cache;
    StreamQueue queue(StreamQueue::BlockingLoadCapacity);
    TransformGroup* root = nullptr;
    {
        // The loader points to the cache and sits in the queue, so the inner scope destroys it
        // while both still exist.
        U3MLoad loader;
        loader.setResolveReferences(resolveReferences, &cache);
        // The result is not looked at: after a failed load the release step deletes the partial
        // tree, and takeRoot then gives null to the caller.
        loader.load(fileName, &queue, verbose, addPhysics, callOnCreate);
        queue.markEnd();
        queue.setClosed(true);
        for (;;) {
            bool didWork = false;
            if (!queue.processNext(devices.renderDevice, devices.audioDevice, devices.scriptSystem, didWork))
                break;
            if (!didWork)
                Thread::sleepMicroseconds(100);
        }
        queue.clear();
        // Read after the queue has been worked off and while the loader still exists.
        externalData = loader.m_externalData;
        root = loader.takeRoot();
    }
    if (repeating)
        devices.renderDevice->endFrameRepeatMode();
    return root;
}
