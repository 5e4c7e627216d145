#include "engine/material/MaterialManager.h"

#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"

MaterialManager& MaterialManager::getInstance()
{
    static MaterialManager instance;
    return instance;
}

void MaterialManager::releaseMaterial(BxMaterial* material)
{
    if (material != nullptr && material->removeReference() == 0)
        delete material;
}

void MaterialManager::releaseCustomShader(CustomShader* shader)
{
    if (shader != nullptr && shader->removeReference() == 0)
        delete shader;
}
