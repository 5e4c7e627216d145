#pragma once

#include "base/math/Vector3.h"
#include "base/thread/Mutex.h"
#include "engine/animation/AnimationClip.h"
#include "engine/animation/CharacterSet.h"
#include "engine/geometry/DestructionChunk.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/ai/NavigationMesh.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/MeshSplitAttachmentGeometry.h"
#include "engine/scene/MeshSplitAttachmentSharedData.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/material/MaterialDesc.h"
#include "engine/resource/Streamable.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class BxMaterial;
class BxShape;
class Geometry;
struct MeshSplitUvs;
class NavigationMesh;
class Node;
class ParticleSystem;
class TransformGroup;
struct U3MElementHandlers;
class U3MLoad;

// What element handlers installed from above keep per load: they create it on first use under
// a key of their own; it is destroyed with the loader and, when the parse succeeded, does its
// finishing work in the loader's first finishing step, before the tree is added to physics.
class U3MLoadExtension
{
public:
    virtual ~U3MLoadExtension() = default;
    virtual void finish(U3MLoad& loader) = 0;
};

// The loader of one scene file ("u3m", root element u3M, version "1.6"). It parses the
// file with expat into a new subtree on the calling thread, every element dispatched through
// a fixed table, and then finishes the load in steps through a stream queue: the per-load
// tables are released, the tree is added to physics and the "onCreate" callbacks run, each
// step giving the thread back after 30 ms.
class U3MLoad : public Streamable
{
public:
    // Streaming states beyond the common ones.
    static constexpr int32_t StateFailed = 4;
    // The read chunk, and the budget of one finishing step.
    static constexpr uint32_t ReadChunkSize = 524288;
    static constexpr double StepBudgetMs = 30.0;

    // A referenced scene file: whether its load has ended and the node it gave.
    struct ReferenceEntry
    {
        bool loaded = false;
        TransformGroup* root = nullptr;
    };
    using ReferenceCache = std::map<std::string, ReferenceEntry>;
    // The scene's nodes by node id, the first node of an id kept. Files number their nodes
    // from 1 up, so ids below a bound that grows with the count are slots of one array;
    // others (a stray huge id) go to a map.
    class NodeTable
    {
    public:
        // Null when the id has no node.
        Node* find(uint32_t id) const
        {
            if (id < m_dense.size())
                return m_dense[id];
            if (m_sparse.empty())
                return nullptr;
            const auto found = m_sparse.find(id);
            return found != m_sparse.end() ? found->second : nullptr;
        }
        // Keeps the node an id has already.
        void insert(uint32_t id, Node* node);
        // Drops every entry whose node the predicate accepts.
        template <typename Predicate>
        void eraseNodes(Predicate accepts)
        {
            for (Node*& slot : m_dense)
                if (slot != nullptr && accepts(slot)) {
                    slot = nullptr;
                    --m_count;
                }
            for (auto it = m_sparse.begin(); it != m_sparse.end();) {
                if (accepts(it->second)) {
                    it = m_sparse.erase(it);
                    --m_count;
                } else {
                    ++it;
                }
            }
        }
        void clear();

    private:
        static constexpr size_t DenseBase = 65536;
        // Every id below the array's size has its slot there, every other id is in the map.
        std::vector<Node*> m_dense;
        std::map<uint32_t, Node*> m_sparse;
        size_t m_count = 0;
    };

    U3MLoad();
    // Removes the loader from its queue. The root is not deleted: once the load has
    // finished it is the caller's.
    ~U3MLoad() override;

    // Reads the file and enters the loader at the end of the given queue (leaving the queue it
    // was in), with its state as it was. Any thread; all loads of the process take turns.
    bool load(const char* fileName, StreamQueue* queue, bool verbose, bool addPhysics, bool callOnCreate);
    TransformGroup* getRoot() const { return m_root; }
    // Hands the root over; the loader forgets it.
    TransformGroup* takeRoot();

    // The finishing steps: a failed load deletes its root and ends in StateFailed.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) override;

    // Loads and finishes a file on the calling thread; the root (null on failure) is the
    // caller's.
    static TransformGroup* loadBlocking(const char* fileName, bool addPhysics, bool callOnCreate, bool verbose,
                                        bool& externalData, bool resolveReferences);

    // Elements with a "referenceId" are replaced by the scene files they name; the cache is
    // shared with the nested loads and not owned.
    void setResolveReferences(bool resolve, ReferenceCache* cache)
    {
        m_resolveReferences = resolve;
        m_referenceCache = cache;
    }

    // The queue the element handlers put device work on while the file is parsed.
    StreamQueue* getLoadQueue() const { return m_loadQueue; }
    bool getSuccess() const { return m_success; }
    bool hasExternalData() const { return m_externalData; }
    const std::string& getFileName() const { return m_fileName; }
    const std::string& getBaseDirectory() const { return m_baseDirectory; }
    const std::string& getSceneName() const { return m_sceneName; }
    bool isVerbose() const { return m_verbose; }

    // The extension state kept under a key (an address the installing folder owns), or null.
    U3MLoadExtension* findExtension(const void* key) const;
    U3MLoadExtension& addExtension(const void* key, std::unique_ptr<U3MLoadExtension> extension);

    // Lookups of the per-load tables; null when the id has no entry.
    const char* findFilePath(uint32_t fileId) const;
    // A file whose colour profile is not 0 overwrites the caller's default.
    const char* findFile(uint32_t fileId, uint32_t& colorProfile) const;
    BxMaterial* findMaterial(uint32_t materialId) const;
    Geometry* findGeometry(uint32_t shapeId) const;
    BxMaterial* findShapeMaterial(uint32_t shapeId) const;
    BxShape* findDynamic(const char* idText) const;
    NavigationMesh* findNavigationMesh(uint32_t shapeId) const;

    // The one lock that every parse of the process holds.
    static Mutex& getLoaderMutex();
    // Set while loads are being cancelled or shut down: running parses stop early.
    static void setAbortFlag(bool abort);
    static bool isAbortFlagSet();
    // Recorded for scripts; the loader itself does not consult the map.
    static void addReplacedCustomShader(const char* name, const char* replacement);
    static const char* findReplacedCustomShader(const char* name);

private:
    friend struct U3MElementHandlers;

public:
    // The element states, read and written by the element handlers.
    struct FileEntry
    {
        std::string path;
        uint32_t colorProfile = 0;
    };

    // The material being built by a Material element.
    struct MaterialState
    {
        uint32_t materialId = 0;
        MaterialDesc desc;
        float diffuseColor[4] = {};
        float emissiveColor[4] = {};
        float glossColor[4] = {};
        bool hasDiffuseColor = false;
        bool hasEmissiveColor = false;
        bool hasGlossColor = false;
    };

    // The mesh being built by an IndexedTriangleSet element; no set means the mesh's
    // remaining elements do nothing.
    struct TextMeshState
    {
        std::unique_ptr<IndexedTriangleSet> set;
        uint32_t format = 0;
        std::string name;
        uint32_t shapeId = 0;
        Vector3 center;
        float radius = 0.0f;
        bool isOptimized = false;
        bool isAttachment = false;
        uint32_t numVertices = 0;
        uint32_t numIndices = 0;
        uint32_t numSubsets = 0;
        uint32_t numAttachments = 0;
        // Per attachment: face index and attachment number.
        std::vector<MeshSplitAttachmentGeometry::Entry> faces;
        std::vector<MeshSplitAttachmentSharedData::Attachment> attachments;
        bool warned = false;
    };

    // Where the scene node elements attach their nodes.
    struct SceneState
    {
        Node* currentParent = nullptr;
        // Per open node element: the parent before it and the node it made (or null).
        std::vector<std::pair<Node*, TransformGroup*>> openNodes;
        std::vector<std::pair<ParticleSystem*, uint32_t>> emitters;
        // Shapes and the node ids of their bones, bound when the scene ends.
        std::vector<std::pair<BxShape*, std::vector<uint32_t>>> skinBinds;
        // Entity ids of the split shapes removed when the scene ends.
        std::vector<uint32_t> deleteList;
    };

    // The inline curve, navigation mesh or prefractured mesh being built under Shapes.
    struct InlineShapeState
    {
        InlineShapeState() = default;
        InlineShapeState(const InlineShapeState&) = delete;
        InlineShapeState& operator=(const InlineShapeState&) = delete;
        ~InlineShapeState() { dropNavigationMesh(); }
        void dropNavigationMesh()
        {
            NavigationMesh::release(navigationMesh);
            navigationMesh = nullptr;
        }

        std::string name;
        uint32_t shapeId = 0;
        bool closed = true;
        std::vector<Vector3> cvs;
        // Held with one reference while its element is open.
        NavigationMesh* navigationMesh = nullptr;
        std::unique_ptr<IndexedTriangleSet> fracturedSet;
        uint32_t numVertices = 0;
        uint32_t startLevel = 1;
        std::vector<std::unique_ptr<DestructionChunk>> chunks;
    };

    // The animation set being built, and the particle system being described.
    struct AnimationState
    {
        AnimationState() = default;
        AnimationState(const AnimationState&) = delete;
        AnimationState& operator=(const AnimationState&) = delete;
        ~AnimationState() { dropSet(); }
        void dropSet()
        {
            CharacterSet::release(set);
            set = nullptr;
        }

        // Held with one reference while its element is open.
        CharacterSet* set = nullptr;
        std::unique_ptr<AnimationClip> clip;
        std::unique_ptr<AnimationKeyframeTrack> track;
        uint32_t nodeId = 0;
        std::map<uint32_t, uint16_t> trackIndices;
        std::vector<uint32_t> nodeIds;
        ParticleSystemDesc particle;
        uint32_t dynamicId = 0;
    };

    struct UserAttributeState
    {
        TransformGroup* target = nullptr;
        // Entity ids of the nodes with an "onCreate" callback, in file order.
        std::vector<uint32_t> onCreate;
    };

private:
    bool parse(class File& file);
    void startElement(const char* name, const char** attributes);
    void endElement();
    void resolveReference(uint32_t referenceId, const char** attributes);
    // The parent's child element of that name: its start handler runs and id becomes its id.
    void startChild(const U3MElementDesc& parent, const char* name, const char** attributes, uint32_t& id);
    TransformGroup* loadReference(const std::string& path, ReferenceEntry& entry);
    void placeReference(TransformGroup* node, const std::string& path, const char** attributes);
    void bindEmitters();
    void releaseTables();
    void releaseMaterialState();
    // One step of the physics queue and then the callbacks; false while time ran out.
    bool addQueuedPhysics();
    bool runOnCreateCallbacks(LuaScriptSystem* scriptSystem);

    StreamQueue* m_loadQueue = nullptr;
    bool m_readError = false;
    bool m_stop = false;
    uint32_t m_depth = 0;
    std::vector<uint32_t> m_elementStack;
    // The handlers of every element, table and hooks, as this parse found them.
    U3MElementDesc::StartHandler m_startHandlers[U3MElementDesc::NumElements] = {};
    U3MElementDesc::EndHandler m_endHandlers[U3MElementDesc::NumElements] = {};
    uint32_t m_referenceSkipDepth = 0;
    bool m_addPhysics = false;
    bool m_callOnCreate = false;
    bool m_verbose = false;
    uint32_t m_step = 0;
    std::deque<TransformGroup*> m_physicsQueue;
    bool m_resolveReferences = false;
    ReferenceCache* m_referenceCache = nullptr;

    std::map<uint32_t, FileEntry> m_files;
    std::map<uint32_t, BxMaterial*> m_materials;
    std::map<uint32_t, Geometry*> m_shapes;
    std::map<uint32_t, BxMaterial*> m_shapeMaterials;
    std::map<uint32_t, BxShape*> m_dynamics;
    NodeTable m_nodes;
    std::map<uint32_t, NavigationMesh*> m_navigationMeshes;
    // The split version of each source geometry that a split shape asked for, one reference
    // each, and the split-uv records shared by shapes with equal numbers.
    std::map<Geometry*, Geometry*> m_splitGeometries;
    std::map<std::array<float, 5>, std::shared_ptr<MeshSplitUvs>> m_splitUvs;
    // The attachment shape built for each split geometry (null when its first shape had
    // none), cloned under every split shape of that geometry.
    std::map<Geometry*, std::unique_ptr<BxShape>> m_attachmentShapes;

    bool m_success = false;
    TransformGroup* m_root = nullptr;
    std::string m_baseDirectory;
    std::string m_fileName;
    std::string m_sceneName;

    MaterialState m_material;
    TextMeshState m_mesh;
    SceneState m_scene;
    UserAttributeState m_userAttributes;
    InlineShapeState m_inlineShape;
    AnimationState m_animation;
    bool m_externalData = false;
    std::vector<std::pair<const void*, std::unique_ptr<U3MLoadExtension>>> m_extensions;
};
