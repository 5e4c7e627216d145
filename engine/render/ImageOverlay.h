#pragma once

#include "engine/render/Overlay.h"

class Texture;

// An overlay showing a texture resource, of which it holds one reference.
class ImageOverlay : public Overlay
{
public:
    // Takes over one reference of the texture (null shows nothing).
    ImageOverlay(const char* name, Texture* texture, float x, float y, float width, float height, float ua, float va,
                 float ub, float vb);
    // Draws a pending batch of the texture before the reference goes.
    ~ImageOverlay() override;

    ITextureObject* getTexture() override;
    Texture* getTextureResource() const { return m_texture; }

private:
    Texture* m_texture;
};
