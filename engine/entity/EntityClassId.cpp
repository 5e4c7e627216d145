/*
 * Maps class ids, and masks made of them, to printable names. Both lookups return pointers to
 * static strings, which callers must not free.
 */
#include "engine/entity/EntityClassId.h"

#include <bit>

namespace
{
// Ids 0 and 1 have a table of their own; 2 to 51 are indexed by id minus 2.
const char* const NetworkNames[2] = {"NetworkStream", "SharedNetworkAttributes"};

// The order must follow the Id enum: entry 0 is id 2, and entry 49 is id 51. A new id needs its
// name at the same place and a higher Count.
const char* const ClassNames[EntityClassId::Count - 2] = {
    "Node", "ScenegraphNode", "RawTransform", "Transform", "LodTransform", "TerrainTransform",
    "TerrainDetailTransform", "TerrainLayerTransform", "FoliageTransform", "Shape", "TerrainPatchShape",
    "LightSource", "AudioSource", "Camera", "NavigationMesh", "DestructionShape", "MeshSplitShape", "CharacterSet",
    "ConditionalAnimation", "Geometry", "SplineGeometry", "ParticleSystemGeometry", "PrecipitationGeometry",
    "Material", "AnimalCompanion", "AnimalHusbandry", "TrafficSystem", "PedestrianSystem", "NavigationPath",
    "Overlay", "ImageOverlay", "VideoOverlay", "RenderOverlay", "Sample", "AudioSourceSample", "StreamedSample",
    "SoundPlayer", "File", "Texture", "BitVectorMap", "DomXMLFile", "TyreTrackSystem", "TerrainDetailUpdater",
    "SkiSlopesCondition", "DensityMapVisualizationOverlay", "FieldCropsUpdater", "DensityMapSyncer",
    "DensityMapHeightUpdater", "TerrainDeformation", "FoliageBendingSystem",
};
} // namespace

namespace EntityClassId
{
const char* getName(uint32_t id)
{
    if (id < 2)
        return NetworkNames[id];
    if (id < Count)
        return ClassNames[id - 2];
    return nullptr;
}

const char* getMaskName(EntityClassMask mask)
{
    if (mask == 0)
        return nullptr;
    // The transform group mask 0x3C has bits 2 to 5 set and 58 leading zeros, so 63 - 58 = 5
    // yields "Transform".
    return getName(static_cast<uint32_t>(63 - std::countl_zero(mask)));
}
} // namespace EntityClassId
