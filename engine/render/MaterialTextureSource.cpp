#include "engine/render/MaterialTextureSource.h"

#include "engine/render/Texture.h"
#include "engine/render/TextureUtil.h"

Resource* MaterialTextureSource::loadTexture(const char* path, bool wrap, bool sRGB, StreamQueue* queue)
{
    return TextureUtil::loadTexture(path, wrap, sRGB, queue);
}

Resource* MaterialTextureSource::getSingleColorTexture(const float*, uint32_t, StreamQueue*) { return nullptr; }
