#include "engine/render/Texture.h"

#include "engine/render/TextureUtil.h"

Texture::Texture(const char* name, int32_t typeId, const TextureDesc* desc, StreamQueue* queue)
    : FileDataResource(name, typeId, queue, &TextureUtil::findPreferredFile),
      m_desc(desc != nullptr ? *desc : TextureDesc()), m_hasDesc(desc != nullptr)
{
}
