#pragma once

#include <cstdint>

// Bit n of an EntityClassMask says that an entity is of class id n; a mask holds the bits
// of the entity's whole class chain (a transform group carries 2, 3, 4 and 5).
using EntityClassMask = uint64_t;

// The class vocabulary that every subsystem uses in class masks, with the names the
// engine prints for them.
namespace EntityClassId
{
enum Id : uint32_t
{
    NetworkStream = 0,
    SharedNetworkAttributes = 1,
    Node = 2,
    ScenegraphNode = 3,
    RawTransform = 4,
    Transform = 5,
    LodTransform = 6,
    TerrainTransform = 7,
    TerrainDetailTransform = 8,
    TerrainLayerTransform = 9,
    FoliageTransform = 10,
    Shape = 11,
    TerrainPatchShape = 12,
    LightSource = 13,
    AudioSource = 14,
    Camera = 15,
    NavigationMesh = 16,
    DestructionShape = 17,
    MeshSplitShape = 18,
    CharacterSet = 19,
    ConditionalAnimation = 20,
    Geometry = 21,
    SplineGeometry = 22,
    ParticleSystemGeometry = 23,
    PrecipitationGeometry = 24,
    Material = 25,
    AnimalCompanion = 26,
    AnimalHusbandry = 27,
    TrafficSystem = 28,
    PedestrianSystem = 29,
    NavigationPath = 30,
    Overlay = 31,
    ImageOverlay = 32,
    VideoOverlay = 33,
    RenderOverlay = 34,
    Sample = 35,
    AudioSourceSample = 36,
    StreamedSample = 37,
    SoundPlayer = 38,
    File = 39,
    Texture = 40,
    BitVectorMap = 41,
    DomXMLFile = 42,
    TyreTrackSystem = 43,
    TerrainDetailUpdater = 44,
    SkiSlopesCondition = 45,
    DensityMapVisualizationOverlay = 46,
    FieldCropsUpdater = 47,
    DensityMapSyncer = 48,
    DensityMapHeightUpdater = 49,
    TerrainDeformation = 50,
    FoliageBendingSystem = 51,
};

constexpr uint32_t Count = 52;

constexpr EntityClassMask bit(uint32_t id) { return EntityClassMask(1) << id; }
constexpr bool has(EntityClassMask mask, uint32_t id) { return (mask & bit(id)) != 0; }

// The name of one class id; null above 51.
const char* getName(uint32_t id);
// The name of a mask is that of its highest set bit; null for 0 and for a highest bit
// above 51.
const char* getMaskName(EntityClassMask mask);
} // namespace EntityClassId
