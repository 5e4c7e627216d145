#pragma once

class BxMaterial;
class CustomShader;

// The owner of materials and custom shaders. For now it ends their lives: the last
// reference released here deletes the object.
class MaterialManager
{
public:
    static MaterialManager& getInstance();

    // Drops one reference, deleting the material at 0; null is ignored.
    void releaseMaterial(BxMaterial* material);
    // Drops one reference, deleting the shader at 0; null is ignored.
    void releaseCustomShader(CustomShader* shader);

private:
    MaterialManager() = default;
};
