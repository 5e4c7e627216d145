/*
 * Answers texture queries with "none": binding -1, a null name and a count of 0.
 */
#pragma once

#include "base/render/IProgramObject.h"

// A program that samples no textures.
class NullProgramObject : public IProgramObject
{
public:
    int32_t getTextureBinding(uint32_t, uint32_t) const override { return -1; }
    const char* getTextureName(uint32_t) const override { return nullptr; }
    uint32_t getNumTextures() const override { return 0; }
};
