#pragma once

#include "base/thread/Mutex.h"
#include "engine/material/MaterialDesc.h"

#include <cstdint>
#include <map>
#include <string>

class BxMaterial;
class CustomShader;
class ICustomVariationRegistry;
class ITextureSource;
class Resource;
class StreamQueue;

// The owner of materials and custom shaders: materials with equal descriptions are shared,
// custom shaders are shared by file name. The last reference released here deletes the
// object.
class MaterialManager
{
public:
    static MaterialManager& getInstance();

    // The shared material of an equal description, created when there is none, with one
    // reference for the caller.
    BxMaterial* getMaterial(const MaterialDesc& desc);
    // The shared default material ("UnnamedMaterial", white albedo), with one reference for
    // the caller.
    BxMaterial* getDefaultMaterial(StreamQueue* queue);
    // Drops one reference, deleting the material at 0; null is ignored.
    void releaseMaterial(BxMaterial* material);
    // Called by the material's destructor.
    void unregisterMaterial(BxMaterial* material);
    uint32_t getNumSharedMaterials();

    // The shared custom shader of the file, made when it is not known yet, with one reference.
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
    // Drops one reference of a texture a material or loader held; null is ignored.
    static void releaseTexture(Resource* texture);

private:
    MaterialManager() = default;

    Mutex m_materialMutex;
    std::map<MaterialDesc, BxMaterial*> m_materialsByDesc;
    Mutex m_customShaderMutex;
    std::map<std::string, CustomShader*> m_customShaders;
    ITextureSource* m_textureSource = nullptr;
    ICustomVariationRegistry* m_variationRegistry = nullptr;
};
