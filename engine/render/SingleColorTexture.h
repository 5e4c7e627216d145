#pragma once

#include "engine/render/Texture.h"

// A texture without a file: a 4 x 4 RGBA block of one colour (six faces for a cube), made
// for empty or wrong material slots.
class SingleColorTexture : public Texture
{
public:
    SingleColorTexture(const char* name, int32_t typeId, const TextureDesc* desc, uint32_t textureType,
                       const uint8_t color[4], StreamQueue* queue);

    bool loadData() override;
    bool hasAlpha() const override { return m_color[3] != 255; }
    bool createDeviceObject(IRenderDevice* device) override;

    const uint8_t* getColor() const { return m_color; }

private:
    uint8_t m_color[4];
};
