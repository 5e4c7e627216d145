#pragma once

#include "base/thread/Mutex.h"
#include "engine/material/MaterialDesc.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class BxMaterial;
class CustomShader;
class ICustomVariationRegistry;
class ITextureObject;
class ITextureSource;
class Resource;
class StreamQueue;

// The owner of materials and custom shaders: materials with equal descriptions are shared,
// custom shaders are shared by file name. The last reference released here deletes the
// object.
class MaterialManager
{
public:
    // What changeMaterialDesc does when another material already owns the new description.
    enum ChangeMode : uint32_t {
        ChangeKeepOther = 0,  // nothing changes
        ChangeTakeOver = 1,   // the other material leaves sharing, this one takes the entry
        ChangeUnshare = 2,    // this material leaves sharing
        ChangeLeaveSharing = 3 // whatever the description, this material leaves sharing
    };

    static MaterialManager& getInstance();

    // The shared material of an equal description, created when there is none, with one
    // reference for the caller.
    BxMaterial* getMaterial(const MaterialDesc& desc);
    // The default material ("UnnamedMaterial", white albedo), with one reference for the
    // caller. It is not shared by description; it goes with its last reference.
    BxMaterial* getDefaultMaterial(StreamQueue* queue);
    // Drops one reference, deleting the material at 0; null is ignored.
    void releaseMaterial(BxMaterial* material);
    // Called by the material's destructor.
    void unregisterMaterial(BxMaterial* material);
    // Moves the material's sharing entry to the new description (see ChangeMode); true when the
    // entry now matches it or the material left sharing as asked. `other` gets the material that
    // owned the description, null when none did.
    bool changeMaterialDesc(BxMaterial* material, const MaterialDesc& desc, uint32_t mode, BxMaterial*& other);
    uint32_t getNumSharedMaterials();
    bool isShared(const BxMaterial* material);

    // The shared custom shader of the file, loaded when it is not known yet, with one
    // reference. Names under the file manager's base path are kept relative to it.
    CustomShader* loadCustomShader(const char* fileName);
    // Drops one reference, deleting the shader at 0; null is ignored.
    void releaseCustomShader(CustomShader* shader);
    // Called by the shader's destructor.
    void removeCustomShader(CustomShader* shader);

    // Installed by scene rendering (tests install their own); not owned; null uninstalls.
    void setTextureSource(ITextureSource* source) { m_textureSource = source; }
    ITextureSource* getTextureSource() const { return m_textureSource; }
    // Installed by scene rendering like the texture source; not owned; null uninstalls.
    void setCustomVariationRegistry(ICustomVariationRegistry* registry) { m_variationRegistry = registry; }
    ICustomVariationRegistry* getCustomVariationRegistry() const { return m_variationRegistry; }
    // Through the installed source; null without one.
    Resource* loadTexture(const char* path, bool wrap, bool sRGB, StreamQueue* queue);
    Resource* getSingleColorTexture(const float colour[4], uint32_t type, StreamQueue* queue);
    // What the installed source says of a texture; without one every texture is invalid.
    uint32_t getTextureType(const Resource& texture) const;
    uint32_t getPixelFormat(const Resource& texture) const;
    bool hasAlpha(const Resource& texture) const;
    ITextureObject* getTextureObject(const Resource& texture) const;
    // Drops one reference of a texture a material or loader held; null is ignored.
    static void releaseTexture(Resource* texture);

    // A colour channel as a byte: times 255, toward zero, the low 8 bits. NaN gives 0 and values
    // past 32 bits saturate first, as scene files and scripts may hand any float.
    static uint8_t colorChannelToByte(float channel);
    // "gen_singleColorTexture_<type>_<RGBA as a little-endian 32-bit number>".
    static std::string singleColorTextureName(const float colour[4], uint32_t type);

private:
    using DescMap = std::map<MaterialDesc, BxMaterial*>;

    MaterialManager() = default;

    Mutex m_materialMutex;
    DescMap m_materialsByDesc;
    // Every live material the manager knows, with its sharing entry when it has one.
    std::map<const BxMaterial*, std::optional<DescMap::iterator>> m_descByMaterial;
    BxMaterial* m_defaultMaterial = nullptr;
    Mutex m_singleColorTextureMutex;
    Mutex m_customShaderMutex;
    std::map<std::string, CustomShader*> m_customShaders;
    ITextureSource* m_textureSource = nullptr;
    ICustomVariationRegistry* m_variationRegistry = nullptr;
};
