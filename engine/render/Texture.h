#pragma once

#include "engine/render/TextureDesc.h"
#include "engine/resource/FileDataResource.h"

// A texture file loaded as a resource of type 2 (its preferred variant when one exists).
// For now it keeps the file's bytes and its descriptor; the device texture is made once the
// render device is there.
class Texture : public FileDataResource
{
public:
    Texture(const char* name, int32_t typeId, const TextureDesc* desc, StreamQueue* queue);

    bool hasDesc() const { return m_hasDesc; }
    const TextureDesc& getDesc() const { return m_desc; }

private:
    TextureDesc m_desc;
    bool m_hasDesc;
};
