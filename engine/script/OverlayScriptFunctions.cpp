/*
 * Lets scripts create, style, draw and update 2D overlays: images, web images, videos, rendered
 * views and density map pictures. Signatures come first, then the Global_ handlers, and the
 * registrations at the end tie the two together. A creator returns the new overlay's entity id,
 * and the later calls receive that entity, which they cast to the class named by their
 * registration mask. Arguments arrive in inv.arg and results leave through inv.ret. The density
 * map colour setters also take the id of a second entity, which they look up and check themselves
 * before they touch the overlay.
 */
#include "engine/script/OverlayScriptFunctions.h"

#include "base/os/PathUtil.h"
#include "base/log/LogManager.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/entity/EntityManager.h"
#include "engine/render/DensityMapVisualizationOverlay.h"
#include "engine/render/ImageOverlay.h"
#include "engine/render/RenderOverlay.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureEntity.h"
#include "engine/render/TextureUtil.h"
#include "engine/render/VideoOverlay.h"
#include "engine/render/WebImageOverlay.h"
#include "engine/resource/ResourceManager.h"
#include "engine/script/WorldScriptContext.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"
#include "platform/ios/WebResourceManager.h"

#include <algorithm>
#include <string>

namespace OverlayScriptFunctions
{
using T = Value::Type;
constexpr int32_t F = T::FloatType;
// A declaration with a single list gives the argument types of a function that returns nothing.
// With two lists the first holds the results and the second the arguments, so
// isVideoOverlayPlaying below returns a bool and takes none. The position in the argument list is
// the index the handler uses in inv.arg, so a reordered list needs its handler changed as well.
const MethodDeclaration setOverlayColor({F, F, F, F});
const MethodDeclaration setOverlayUVs({F, F, F, F, F, F, F, F});
const MethodDeclaration setOverlayLayer({T::IntType});
const MethodDeclaration setOverlayRotation({F, F, F});
const MethodDeclaration renderOverlay({F, F, F, F});
// The id comes back as an int, and the creators that can fail return 0 in that case.
const MethodDeclaration createImageOverlay({T::IntType}, {T::StringType});
const MethodDeclaration createImageOverlayWithTexture({T::IntType}, {T::IntType});
const MethodDeclaration createWebImageOverlay({T::IntType}, {T::StringType, T::StringType});
const MethodDeclaration flushWebCache({});
const MethodDeclaration createVideoOverlay({T::IntType}, {T::StringType, T::BoolType, F});
const MethodDeclaration playVideoOverlay({});
const MethodDeclaration stopVideoOverlay({});
const MethodDeclaration isVideoOverlayPlaying({T::BoolType}, {});
// The float in second place is handed to the RenderOverlay constructor after the integer and bool
// arguments, so the script's order differs from the constructor's.
const MethodDeclaration createRenderOverlay({T::IntType},
                                            {T::IntType, F, T::IntType, T::IntType, T::BoolType, T::UIntType,
                                             T::UIntType});
const MethodDeclaration updateRenderOverlay({});
const MethodDeclaration setRenderOverlayCamera({T::IntType});
const MethodDeclaration setRenderOverlayAspectRatio({F});
const MethodDeclaration createDensityMapVisualizationOverlay({T::IntType}, {T::StringType, T::IntType, T::IntType});
const MethodDeclaration resetDensityMapVisualizationOverlay({});
const MethodDeclaration setDensityMapVisualizationOverlayTypeColor({T::IntType, F, F, F});
const MethodDeclaration setDensityMapVisualizationOverlayGrowthStateColor({T::IntType, T::IntType, F, F, F});
const MethodDeclaration setDensityMapVisualizationOverlayTypedStateColor({T::IntType, T::IntType, T::IntType,
                                                                          T::IntType, F, F, F});
const MethodDeclaration setDensityMapVisualizationOverlayStateColor({T::IntType, T::IntType, T::IntType, T::IntType,
                                                                     T::IntType, F, F, F});
const MethodDeclaration setDensityMapVisualizationOverlayStateBorderColor({T::IntType, T::IntType, T::IntType,
                                                                           T::IntType, F, F, F});
const MethodDeclaration generateDensityMapVisualizationOverlay({});
const MethodDeclaration getIsDensityMapVisualizationOverlayReady({T::BoolType}, {});
const MethodDeclaration setDensityMapVisualizationOverlayUpdateTimeLimit({F});
} // namespace OverlayScriptFunctions

namespace
{
// The masks are used by the registrations at the end. The handlers cast with static_cast, which
// checks nothing at run time, so a handler's cast and the mask it is registered with must name the
// same class.
constexpr EntityClassMask OverlayMask = EntityClassId::bit(EntityClassId::Overlay);
constexpr EntityClassMask VideoOverlayMask = EntityClassId::bit(EntityClassId::VideoOverlay);
constexpr EntityClassMask RenderOverlayMask = EntityClassId::bit(EntityClassId::RenderOverlay);
constexpr EntityClassMask VisualizationMask = EntityClassId::bit(EntityClassId::DensityMapVisualizationOverlay);
// The largest visualization picture side a script may ask for.
constexpr int32_t MaxVisualizationSide = 8192;

// Where and how a script's new overlay starts: a fifth of the screen at (0.1, 0.1), the whole
// texture.
constexpr float NewX = 0.1f;
constexpr float NewY = 0.1f;
constexpr float NewSize = 0.2f;

// Valid just for entities that really are overlays; the handlers that use it are registered with
// OverlayMask.
Overlay* asOverlay(Entity* entity)
{
    return static_cast<Overlay*>(entity);
}

// The file's texture at full resolution, with one reference; null when it does not load.
Texture* loadOverlayTexture(std::string& name)
{
    // The caller's string is changed in place, so createImageOverlay afterwards names its overlay
    // with the converted path: "hud\icon.png" becomes "hud/icon.png".
    PathUtil::convertToForwardSlashes(name);
    Texture* texture = TextureUtil::loadTextureNoMips(name.c_str(), true);
    // A texture can come back without a texture object behind it. That counts as a failed load,
    // and the reference just obtained is given back here because the caller sees null and has
    // nothing to release.
    if (texture != nullptr && texture->getTextureObject() == nullptr) {
        ResourceManager::getInstance().releaseResource(texture);
        return nullptr;
    }
    return texture;
}

// Turns a null string argument into an empty string, since building a std::string from a null
// pointer is undefined. The result is a copy, so a c_str() taken from the temporary lasts until
// the end of the full expression, long enough for a constructor call but not for a stored pointer.
std::string stringArgument(const MethodInvocation& inv, uint32_t index)
{
    return inv.arg[index].s != nullptr ? inv.arg[index].s : "";
}

// Scripts hold ids as signed ints, while the handlers read them back through the unsigned member
// of the argument. The bits survive the round trip, even for an id above 2147483647, which a
// script would see as a negative number.
int32_t idOf(const Entity* entity)
{
    return static_cast<int32_t>(entity->getId());
}

void Global_setOverlayColor(Entity* entity, MethodInvocation& inv)
{
    asOverlay(entity)->setColor(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f);
}

void Global_setOverlayUVs(Entity* entity, MethodInvocation& inv)
{
    // setUVs takes one array, so the eight separate arguments are gathered first. The array size,
    // the loop bound and the eight floats of the declaration have to stay equal.
    float uvs[8];
    for (int i = 0; i < 8; ++i)
        uvs[i] = inv.arg[i].f;
    asOverlay(entity)->setUVs(uvs);
}

void Global_setOverlayLayer(Entity* entity, MethodInvocation& inv)
{
    asOverlay(entity)->setLayer(inv.arg[0].i);
}

void Global_setOverlayRotation(Entity* entity, MethodInvocation& inv)
{
    asOverlay(entity)->setRotation(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f);
}

// Draws during the call itself, with the rectangle given by the four arguments.
void Global_renderOverlay(Entity* entity, MethodInvocation& inv)
{
    Overlay* overlay = asOverlay(entity);
    // The rectangle is stored in the overlay before the renderer is looked up, so it changes even
    // when there is no scene renderer and nothing is drawn.
    overlay->setRect(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f);
    if (SceneRenderer* renderer = WorldScriptContext::get().sceneRenderer)
        overlay->render(renderer->getRenderContext());
}

void Global_createImageOverlay(MethodInvocation& inv)
{
    // The failure result is written first, so every early way out leaves 0 and success overwrites
    // it with the id.
    inv.ret[0].setInt(0);
    std::string name = stringArgument(inv, 0);
    // The reference obtained by the load goes to the new overlay. The raw pointer to the overlay
    // is not kept here; the script is left with the id alone.
    if (Texture* texture = loadOverlayTexture(name))
        inv.ret[0].setInt(idOf(new ImageOverlay(name.c_str(), texture, NewX, NewY, NewSize, NewSize, 0, 0, 1, 1)));
}

// Builds an image overlay on the texture of an existing texture entity. An unknown id, an entity
// of another class and an entity without a texture all give 0, without a warning.
void Global_createImageOverlayWithTexture(MethodInvocation& inv)
{
    inv.ret[0].setInt(0);
    Entity* entity = EntityManager::getInstance().findEntity(inv.arg[0].u);
    if (entity == nullptr || !entity->isOfClass(EntityClassId::Texture))
        return;
    Texture* texture = static_cast<TextureEntity*>(entity)->getTexture();
    if (texture == nullptr)
        return;
    // The texture entity keeps its own reference, so the overlay needs one more. In
    // createImageOverlay the load supplies that reference; without this line the two owners would
    // share a single one.
    texture->addReference();
    inv.ret[0].setInt(
        idOf(new ImageOverlay("ImageOverlayFromTexture", texture, NewX, NewY, NewSize, NewSize, 0, 0, 1, 1)));
}

// The script's first argument names the web image and the second the local placeholder. The
// placeholder is loaded first, and if that fails no overlay is made and the result is 0.
void Global_createWebImageOverlay(MethodInvocation& inv)
{
    inv.ret[0].setInt(0);
    std::string placeholderName = stringArgument(inv, 1);
    if (Texture* placeholder = loadOverlayTexture(placeholderName))
        inv.ret[0].setInt(
            idOf(new WebImageOverlay(stringArgument(inv, 0).c_str(), placeholder, NewX, NewY, NewSize, NewSize, 0, 0, 1, 1)));
}

void Global_flushWebCache(MethodInvocation&)
{
    WebResourceManager::getInstance().flushCache();
}

void Global_createVideoOverlay(MethodInvocation& inv)
{
    // Unlike the image creators, this one tests nothing before it builds the overlay, so an id
    // comes back whatever the file name holds.
    auto* overlay = new VideoOverlay(stringArgument(inv, 0).c_str(), inv.arg[1].b != 0, inv.arg[2].f, NewX, NewY, NewSize, NewSize, 0,
                                     0, 1, 1);
    inv.ret[0].setInt(idOf(overlay));
}

void Global_playVideoOverlay(Entity* entity, MethodInvocation&)
{
    static_cast<VideoOverlay*>(entity)->play();
}

void Global_stopVideoOverlay(Entity* entity, MethodInvocation&)
{
    static_cast<VideoOverlay*>(entity)->stop();
}

void Global_isVideoOverlayPlaying(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(static_cast<VideoOverlay*>(entity)->isPlaying());
}

void Global_createRenderOverlay(MethodInvocation& inv)
{
    // The first argument is an entity id read as unsigned, just as setRenderOverlayCamera reads
    // its own. The renderer comes from the script context and not from the script. The script's
    // float, arg[1], goes in after arg[6], so follow the indices and not the order when changing
    // this call.
    auto* overlay = new RenderOverlay(inv.arg[0].u, WorldScriptContext::get().overlayRenderer, inv.arg[2].i,
                                      inv.arg[3].i, inv.arg[4].b != 0, inv.arg[5].u, inv.arg[6].u, inv.arg[1].f, NewX,
                                      NewY, NewSize, NewSize, 0, 0, 1, 1);
    inv.ret[0].setInt(idOf(overlay));
}

// Queues the overlay instead of drawing it here, in contrast to renderOverlay.
void Global_updateRenderOverlay(Entity* entity, MethodInvocation&)
{
    static_cast<RenderOverlay*>(entity)->queue();
}

void Global_setRenderOverlayCamera(Entity* entity, MethodInvocation& inv)
{
    static_cast<RenderOverlay*>(entity)->setCamera(inv.arg[0].u);
}

void Global_setRenderOverlayAspectRatio(Entity* entity, MethodInvocation& inv)
{
    static_cast<RenderOverlay*>(entity)->setAspectRatio(inv.arg[0].f);
}

DensityMapVisualizationOverlay* asVisualization(Entity* entity)
{
    return static_cast<DensityMapVisualizationOverlay*>(entity);
}

// The entity of a colour setter's second id when it is of one of the classes; else the
// warnings, under the method's name, and null.
Entity* findColorSource(uint32_t id, const char* method, bool detail, bool foliage, bool bitVectorMap)
{
    // The two failures are reported apart: an id that finds nothing is logged by number, since
    // there is no entity to name, while an entity of the wrong class is logged by its name.
    LogManager& log = LogManager::getInstance();
    Entity* entity = EntityManager::getInstance().findEntity(id);
    if (entity == nullptr) {
        log.printWarning("Warning (script): Unknown entity id %u in method '%s'.\n", id, method);
        return nullptr;
    }
    // An entity fits when it belongs to at least one class whose flag is set. The state and border
    // setters allow details and bit-vector maps, the growth state setter foliage alone, and the
    // other two details alone.
    const bool fits = (detail && entity->isOfClass(EntityClassId::TerrainDetailTransform)) ||
                      (foliage && entity->isOfClass(EntityClassId::FoliageTransform)) ||
                      (bitVectorMap && entity->isOfClass(EntityClassId::BitVectorMap));
    if (!fits) {
        log.printWarning("Warning (script): Entity '%s' has invalid type in method '%s'.\n", entity->getName(), method);
        return nullptr;
    }
    return entity;
}

// Tests the class id first and then the C++ type. Either test can give null, which is why the
// callers check the result again even after findColorSource has accepted the entity.
const TerrainDetailTransformGroup* asDetail(Entity* entity)
{
    return entity->isOfClass(EntityClassId::TerrainDetailTransform) ? dynamic_cast<TerrainDetailTransformGroup*>(entity)
                                                                     : nullptr;
}

// The map, with the channel offset of a detail (0 for a bit-vector map's entity).
DensityMap* mapOf(Entity* entity, uint32_t& channelOffset)
{
    // Set before any return, so the caller's offset is defined on every path. A detail is tried
    // first because it alone brings an offset; other entities must be a DensityMapEntity, or the
    // result is null.
    channelOffset = 0;
    if (const TerrainDetailTransformGroup* detail = asDetail(entity)) {
        channelOffset = detail->getDensityMapChannelOffset();
        return detail->getDensityMap();
    }
    if (auto* owner = dynamic_cast<DensityMapEntity*>(entity))
        return owner->getDensityMap();
    return nullptr;
}

// A missing map counts as untyped, so the callers need no null test of their own before asking.
bool keepsTypes(const DensityMap* map) { return map != nullptr && map->hasTypeIndexChannels(); }

void Global_createDensityMapVisualizationOverlay(MethodInvocation& inv)
{
    const int32_t width = inv.arg[1].i;
    const int32_t height = inv.arg[2].i;
    // The signed values are checked before the casts to unsigned below, where -1 would turn into
    // 4294967295. Both limits are inclusive: 1x8192 passes, while 0x512 and 8193x512 are logged
    // and give 0.
    if (width < 1 || height < 1 || width > MaxVisualizationSide || height > MaxVisualizationSide) {
        LogManager::getInstance().printError("Error: Invalid density map visualization overlay size %dx%d.\n", width,
                                             height);
        inv.ret[0].setInt(0);
        return;
    }
    auto* overlay = new DensityMapVisualizationOverlay(stringArgument(inv, 0).c_str(), uint32_t(width), uint32_t(height));
    // The texture is created before the id is handed out, so a script never holds the id of an
    // overlay on which this step has not been run.
    overlay->createTexture(Overlay::getDevice());
    inv.ret[0].setInt(idOf(overlay));
}

void Global_resetDensityMapVisualizationOverlay(Entity* entity, MethodInvocation&)
{
    asVisualization(entity)->reset();
}

// Colours one whole type of a typed map, whatever the state. A source that does not fit leaves the
// overlay unchanged.
void Global_setDensityMapVisualizationOverlayTypeColor(Entity* entity, MethodInvocation& inv)
{
    Entity* source = findColorSource(inv.arg[0].u, "setDensityMapVisualizationOverlayTypeColor", true, false, false);
    const TerrainDetailTransformGroup* detail = source != nullptr ? asDetail(source) : nullptr;
    if (detail == nullptr)
        return;
    // A type colour needs type index channels to tell types apart, so an untyped map is refused
    // with a warning. The state setters below fall back to an untyped call instead.
    if (!keepsTypes(detail->getDensityMap())) {
        LogManager::getInstance().printWarning("Warning: Setting type color with untyped density map '%s'.\n",
                                               detail->getName());
        return;
    }
    // A negative index would become a huge number in the cast to unsigned, so -1 is taken as type
    // 0.
    const int32_t type = std::max(detail->getDensityMapTypeIndex(), 0);
    asVisualization(entity)->setTypeColor(detail->getDensityMap(), uint32_t(type), inv.arg[1].f, inv.arg[2].f,
                                          inv.arg[3].f);
}

// Colours one growth state of a foliage layer. The script passes just the state, since the channel
// range that holds it is read from the foliage itself.
void Global_setDensityMapVisualizationOverlayGrowthStateColor(Entity* entity, MethodInvocation& inv)
{
    Entity* source =
        findColorSource(inv.arg[0].u, "setDensityMapVisualizationOverlayGrowthStateColor", false, true, false);
    const TerrainDetailTransformGroup* foliage = source != nullptr ? asDetail(source) : nullptr;
    if (foliage == nullptr)
        return;
    DensityMap* map = foliage->getDensityMap();
    const uint32_t offset = foliage->getDensityMapChannelOffset();
    const uint32_t count = foliage->getNumDensityMapChannels();
    const float r = inv.arg[2].f, g = inv.arg[3].f, b = inv.arg[4].f;
    // In a typed map several types can share the same channels, so the type index goes along to
    // pick this foliage. An untyped map needs no such choice, and the filter is passed as 0.
    if (keepsTypes(map))
        asVisualization(entity)->setTypedStateColor(map, uint32_t(foliage->getDensityMapTypeIndex()), offset, count,
                                                    inv.arg[1].u, r, g, b);
    else
        asVisualization(entity)->setStateColor(map, 0, offset, count, inv.arg[1].u, r, g, b);
}

void Global_setDensityMapVisualizationOverlayTypedStateColor(Entity* entity, MethodInvocation& inv)
{
    Entity* source =
        findColorSource(inv.arg[0].u, "setDensityMapVisualizationOverlayTypedStateColor", true, false, false);
    const TerrainDetailTransformGroup* detail = source != nullptr ? asDetail(source) : nullptr;
    if (detail == nullptr)
        return;
    DensityMap* map = detail->getDensityMap();
    // The script counts channels from the start of the detail's own range, and the map counts from
    // its first channel. With an offset of 4, the script's channel 1 becomes map channel 5. The
    // channel count in arg[2] is a length and is not shifted.
    const uint32_t first = inv.arg[1].u + detail->getDensityMapChannelOffset();
    const float r = inv.arg[4].f, g = inv.arg[5].f, b = inv.arg[6].f;
    // A type index of -1 is refused there as an invalid type.
    if (keepsTypes(map))
        asVisualization(entity)->setTypedStateColor(map, uint32_t(detail->getDensityMapTypeIndex()), first,
                                                    inv.arg[2].u, inv.arg[3].u, r, g, b);
    else
        asVisualization(entity)->setStateColor(map, 0, first, inv.arg[2].u, inv.arg[3].u, r, g, b);
}

// The general form: the source may be a detail or a bit-vector map, and the script supplies a
// filter mask besides the channel range and the state. No type index is used, even when the map
// has type channels.
void Global_setDensityMapVisualizationOverlayStateColor(Entity* entity, MethodInvocation& inv)
{
    Entity* source = findColorSource(inv.arg[0].u, "setDensityMapVisualizationOverlayStateColor", true, false, true);
    if (source == nullptr)
        return;
    uint32_t offset = 0;
    // Must run before the offset is used, as it fills it in: the detail's channel offset, or 0 for
    // a bit-vector map, whose channels then stay as the script gave them.
    DensityMap* map = mapOf(source, offset);
    // Shifts past the word keep no filter bits.
    const uint32_t filter = offset < 32 ? inv.arg[1].u << offset : 0;
    asVisualization(entity)->setStateColor(map, filter, inv.arg[2].u + offset, inv.arg[3].u, inv.arg[4].u,
                                           inv.arg[5].f, inv.arg[6].f, inv.arg[7].f);
}

// Works like the state colour setter, with the same sources and the same channel shift, but takes
// no filter, so its arguments after the id sit one index lower.
void Global_setDensityMapVisualizationOverlayStateBorderColor(Entity* entity, MethodInvocation& inv)
{
    Entity* source = findColorSource(inv.arg[0].u, "setDensityMapVisualizationOverlayStateBordersColor", true, false, true);
    if (source == nullptr)
        return;
    uint32_t offset = 0;
    DensityMap* map = mapOf(source, offset);
    asVisualization(entity)->setStateBorderColor(map, inv.arg[1].u + offset, inv.arg[2].u, inv.arg[3].u, inv.arg[4].f,
                                                 inv.arg[5].f, inv.arg[6].f);
}

void Global_generateDensityMapVisualizationOverlay(Entity* entity, MethodInvocation&)
{
    asVisualization(entity)->generate();
}

void Global_getIsDensityMapVisualizationOverlayReady(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(asVisualization(entity)->isReady());
}

void Global_setDensityMapVisualizationOverlayUpdateTimeLimit(Entity* entity, MethodInvocation& inv)
{
    // The script's value is single precision and widening does not restore digits: 0.1 arrives as
    // about 0.1000000015.
    asVisualization(entity)->setUpdateTimeLimit(double(inv.arg[0].f));
}
} // namespace

// Each name here is that of a Global_ handler above without its prefix. Entity methods carry the
// mask of the class their handler casts to; the creators and flushWebCache act on no existing
// overlay, so they are global functions without a mask. A new function needs a signature, a
// handler and a line here.
SCRIPT_ENTITY_METHOD(setOverlayColor, OverlayScriptFunctions::setOverlayColor, OverlayMask)
SCRIPT_ENTITY_METHOD(setOverlayUVs, OverlayScriptFunctions::setOverlayUVs, OverlayMask)
SCRIPT_ENTITY_METHOD(setOverlayLayer, OverlayScriptFunctions::setOverlayLayer, OverlayMask)
SCRIPT_ENTITY_METHOD(setOverlayRotation, OverlayScriptFunctions::setOverlayRotation, OverlayMask)
SCRIPT_ENTITY_METHOD(renderOverlay, OverlayScriptFunctions::renderOverlay, OverlayMask)
SCRIPT_GLOBAL_FUNCTION(createImageOverlay, OverlayScriptFunctions::createImageOverlay)
SCRIPT_GLOBAL_FUNCTION(createImageOverlayWithTexture, OverlayScriptFunctions::createImageOverlayWithTexture)
SCRIPT_GLOBAL_FUNCTION(createWebImageOverlay, OverlayScriptFunctions::createWebImageOverlay)
SCRIPT_GLOBAL_FUNCTION(flushWebCache, OverlayScriptFunctions::flushWebCache)
SCRIPT_GLOBAL_FUNCTION(createVideoOverlay, OverlayScriptFunctions::createVideoOverlay)
SCRIPT_ENTITY_METHOD(playVideoOverlay, OverlayScriptFunctions::playVideoOverlay, VideoOverlayMask)
SCRIPT_ENTITY_METHOD(stopVideoOverlay, OverlayScriptFunctions::stopVideoOverlay, VideoOverlayMask)
SCRIPT_ENTITY_METHOD(isVideoOverlayPlaying, OverlayScriptFunctions::isVideoOverlayPlaying, VideoOverlayMask)
SCRIPT_GLOBAL_FUNCTION(createRenderOverlay, OverlayScriptFunctions::createRenderOverlay)
SCRIPT_ENTITY_METHOD(updateRenderOverlay, OverlayScriptFunctions::updateRenderOverlay, RenderOverlayMask)
SCRIPT_ENTITY_METHOD(setRenderOverlayCamera, OverlayScriptFunctions::setRenderOverlayCamera, RenderOverlayMask)
SCRIPT_ENTITY_METHOD(setRenderOverlayAspectRatio, OverlayScriptFunctions::setRenderOverlayAspectRatio,
                     RenderOverlayMask)
SCRIPT_GLOBAL_FUNCTION(createDensityMapVisualizationOverlay, OverlayScriptFunctions::createDensityMapVisualizationOverlay)
SCRIPT_ENTITY_METHOD(resetDensityMapVisualizationOverlay, OverlayScriptFunctions::resetDensityMapVisualizationOverlay,
                     VisualizationMask)
SCRIPT_ENTITY_METHOD(setDensityMapVisualizationOverlayTypeColor, OverlayScriptFunctions::setDensityMapVisualizationOverlayTypeColor,
                     VisualizationMask)
SCRIPT_ENTITY_METHOD(setDensityMapVisualizationOverlayGrowthStateColor, OverlayScriptFunctions::setDensityMapVisualizationOverlayGrowthStateColor,
                     VisualizationMask)
SCRIPT_ENTITY_METHOD(setDensityMapVisualizationOverlayTypedStateColor, OverlayScriptFunctions::setDensityMapVisualizationOverlayTypedStateColor,
                     VisualizationMask)
SCRIPT_ENTITY_METHOD(setDensityMapVisualizationOverlayStateColor, OverlayScriptFunctions::setDensityMapVisualizationOverlayStateColor,
                     VisualizationMask)
SCRIPT_ENTITY_METHOD(setDensityMapVisualizationOverlayStateBorderColor, OverlayScriptFunctions::setDensityMapVisualizationOverlayStateBorderColor,
                     VisualizationMask)
SCRIPT_ENTITY_METHOD(generateDensityMapVisualizationOverlay, OverlayScriptFunctions::generateDensityMapVisualizationOverlay,
                     VisualizationMask)
SCRIPT_ENTITY_METHOD(getIsDensityMapVisualizationOverlayReady, OverlayScriptFunctions::getIsDensityMapVisualizationOverlayReady,
                     VisualizationMask)
SCRIPT_ENTITY_METHOD(setDensityMapVisualizationOverlayUpdateTimeLimit, OverlayScriptFunctions::setDensityMapVisualizationOverlayUpdateTimeLimit,
                     VisualizationMask)
