#include "engine/script/OverlayScriptFunctions.h"

#include "base/os/PathUtil.h"
#include "engine/entity/EntityManager.h"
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
#include "platform/ios/WebResourceManager.h"

#include <string>

namespace OverlayScriptFunctions
{
using T = Value::Type;
constexpr int32_t F = T::FloatType;
const MethodDeclaration setOverlayColor({F, F, F, F});
const MethodDeclaration setOverlayUVs({F, F, F, F, F, F, F, F});
const MethodDeclaration setOverlayLayer({T::IntType});
const MethodDeclaration setOverlayRotation({F, F, F});
const MethodDeclaration renderOverlay({F, F, F, F});
const MethodDeclaration createImageOverlay({T::IntType}, {T::StringType});
const MethodDeclaration createImageOverlayWithTexture({T::IntType}, {T::IntType});
const MethodDeclaration createWebImageOverlay({T::IntType}, {T::StringType, T::StringType});
const MethodDeclaration flushWebCache({});
const MethodDeclaration createVideoOverlay({T::IntType}, {T::StringType, T::BoolType, F});
const MethodDeclaration playVideoOverlay({});
const MethodDeclaration stopVideoOverlay({});
const MethodDeclaration isVideoOverlayPlaying({T::BoolType}, {});
const MethodDeclaration createRenderOverlay({T::IntType},
                                            {T::IntType, F, T::IntType, T::IntType, T::BoolType, T::UIntType,
                                             T::UIntType});
const MethodDeclaration updateRenderOverlay({});
const MethodDeclaration setRenderOverlayCamera({T::IntType});
const MethodDeclaration setRenderOverlayAspectRatio({F});
} // namespace OverlayScriptFunctions

namespace
{
constexpr EntityClassMask OverlayMask = EntityClassId::bit(EntityClassId::Overlay);
constexpr EntityClassMask VideoOverlayMask = EntityClassId::bit(EntityClassId::VideoOverlay);
constexpr EntityClassMask RenderOverlayMask = EntityClassId::bit(EntityClassId::RenderOverlay);

// Where and how a script's new overlay starts: a fifth of the screen at (0.1, 0.1), the whole
// texture.
constexpr float NewX = 0.1f;
constexpr float NewY = 0.1f;
constexpr float NewSize = 0.2f;

Overlay* asOverlay(Entity* entity)
{
    return static_cast<Overlay*>(entity);
}

// The file's texture at full resolution, with one reference; null when it does not load.
Texture* loadOverlayTexture(std::string& name)
{
    PathUtil::convertToForwardSlashes(name);
    Texture* texture = TextureUtil::loadTextureNoMips(name.c_str(), true);
    if (texture != nullptr && texture->getTextureObject() == nullptr) {
        ResourceManager::getInstance().releaseResource(texture);
        return nullptr;
    }
    return texture;
}

std::string stringArgument(const MethodInvocation& inv, uint32_t index)
{
    return inv.arg[index].s != nullptr ? inv.arg[index].s : "";
}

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

void Global_renderOverlay(Entity* entity, MethodInvocation& inv)
{
    Overlay* overlay = asOverlay(entity);
    overlay->setRect(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f);
    if (SceneRenderer* renderer = WorldScriptContext::get().sceneRenderer)
        overlay->render(renderer->getRenderContext());
}

void Global_createImageOverlay(MethodInvocation& inv)
{
    inv.ret[0].setInt(0);
    std::string name = stringArgument(inv, 0);
    if (Texture* texture = loadOverlayTexture(name))
        inv.ret[0].setInt(idOf(new ImageOverlay(name.c_str(), texture, NewX, NewY, NewSize, NewSize, 0, 0, 1, 1)));
}

void Global_createImageOverlayWithTexture(MethodInvocation& inv)
{
    inv.ret[0].setInt(0);
    Entity* entity = EntityManager::getInstance().findEntity(inv.arg[0].u);
    if (entity == nullptr || !entity->isOfClass(EntityClassId::Texture))
        return;
    Texture* texture = static_cast<TextureEntity*>(entity)->getTexture();
    if (texture == nullptr)
        return;
    texture->addReference();
    inv.ret[0].setInt(
        idOf(new ImageOverlay("ImageOverlayFromTexture", texture, NewX, NewY, NewSize, NewSize, 0, 0, 1, 1)));
}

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
    auto* overlay = new RenderOverlay(inv.arg[0].u, WorldScriptContext::get().overlayRenderer, inv.arg[2].i,
                                      inv.arg[3].i, inv.arg[4].b != 0, inv.arg[5].u, inv.arg[6].u, inv.arg[1].f, NewX,
                                      NewY, NewSize, NewSize, 0, 0, 1, 1);
    inv.ret[0].setInt(idOf(overlay));
}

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
} // namespace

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
