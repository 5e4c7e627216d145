#pragma once

#include "engine/render/TextureDesc.h"
#include "engine/resource/Resource.h"

#include <cstdint>
#include <memory>

class Image;
class ITextureObject;

// Texture types; an image's kind maps onto the first four.
enum TextureType : uint32_t
{
    TEXTURE_2D = 0,
    TEXTURE_3D = 1,
    TEXTURE_CUBE = 2,
    TEXTURE_2D_ARRAY = 3,
    TEXTURE_BUFFER = 4,
    TEXTURE_NONE = 5,
};

// The texture resource (type 2): an image file whose pixels loadData decodes and whose one
// stream step turns them into a device texture, dropping the pixels. It also wraps device
// textures made in code, so that everything binds textures one way. The stream state is 0
// before a device object, 3 with one, 4 once creation started or failed.
class Texture : public Resource
{
public:
    enum Flags : uint16_t
    {
        OWNS_OBJECT = 0x01,
        WRAP = 0x02,
        TRILINEAR = 0x04,
        SRGB = 0x08,
        KEEP_IMAGE_EXTRAS = 0x10,
        SINGLE_COLOR = 0x40,
    };

    // A file texture. Without a descriptor it wraps, is sRGB and takes trilinear filtering
    // and skipped mip levels from the current quality profile.
    Texture(const char* name, int32_t typeId, const TextureDesc* desc, StreamQueue* queue);
    // A device texture made in code; the texture deletes it when it owns it.
    Texture(const char* name, int32_t typeId, ITextureObject* object, bool ownsObject);
    // A texture whose owner supplies the device object later (setTextureObject).
    Texture(const char* name, int32_t typeId, uint32_t pixelFormat, uint32_t textureType);
    ~Texture() override;

    // Decodes the file (its preferred variant); true when pixels are there.
    virtual bool loadData();
    virtual void freeData();
    virtual bool hasAlpha() const;
    // Makes the device texture from the pixels, which are dropped whatever the outcome.
    virtual bool createDeviceObject(IRenderDevice* device);
    virtual void releaseDeviceObject();

    bool load() override { return loadData(); }
    void unload() override { freeData(); }
    bool stream(IRenderDevice* renderDevice, IAudioDevice*, LuaScriptSystem*) override
    {
        return createDeviceObject(renderDevice);
    }
    void resetStreaming() override { releaseDeviceObject(); }

    // Drops the current object (deleting an owned one) and takes this one.
    void setTextureObject(ITextureObject* object, bool ownsObject);
    ITextureObject* getTextureObject() const { return m_textureObject; }
    uint32_t getPixelFormat() const { return m_pixelFormat; }
    uint32_t getTextureType() const { return m_textureType; }
    uint16_t getFlags() const { return m_flags; }
    uint16_t getAnisotropy() const { return m_anisotropy; }
    uint16_t getMipLevelsToSkip() const { return m_mipLevelsToSkip; }
    // The decoded pixels between loadData and device creation, else null.
    const Image* getImage() const { return m_image.get(); }

    // The loader's file-name rule: the preferred variant of the name.
    static const char* resolveFileName(const char* name);
    // TEXTURE_NONE for a kind without a type.
    static uint32_t getTypeOfImageKind(uint32_t kind);

protected:
    uint16_t m_flags;
    uint16_t m_anisotropy;
    uint16_t m_mipLevelsToSkip;
    uint32_t m_pixelFormat = 0;
    uint32_t m_textureType = TEXTURE_NONE;
    std::unique_ptr<Image> m_image;
    ITextureObject* m_textureObject = nullptr;

private:
    void deleteOwnedObject();
};
