#pragma once

#include "engine/render/Overlay.h"

#include <cstdint>
#include <memory>
#include <string>

class Texture;

// An overlay showing an image fetched from a URL through the web resource manager, and a
// placeholder texture until the image has arrived and decoded. Bytes that do not decode keep
// the placeholder; they are not decoded again, while new bytes for the URL are.
class WebImageOverlay : public Overlay
{
public:
    // The entity is named by the URL, which is requested at once (one reference). Takes over
    // one reference of the placeholder.
    WebImageOverlay(const char* url, Texture* placeholder, float x, float y, float width, float height, float ua,
                    float va, float ub, float vb);
    ~WebImageOverlay() override;

    // The downloaded image's texture once there is one, else the placeholder's.
    ITextureObject* getTexture() override;
    const std::string& getUrl() const { return m_url; }
    bool hasDownloadedTexture() const { return m_downloaded != nullptr; }

private:
    std::string m_url;
    Texture* m_placeholder;
    std::unique_ptr<ITextureObject> m_downloaded;
    // The bytes last tried, by address and size.
    const uint8_t* m_triedBytes = nullptr;
    uint32_t m_triedSize = 0;
};
