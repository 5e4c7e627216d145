#pragma once

#include <cstdint>

class ITextureObject;

enum PrimitiveType : int32_t
{
    PRIMITIVE_TRIANGLE_LIST = 0,
    PRIMITIVE_TRIANGLE_STRIP = 1,
    PRIMITIVE_LINE_LIST = 2,
    PRIMITIVE_LINE_STRIP = 3,
    PRIMITIVE_POINT_LIST = 4
};

// What happens to a target when a pass starts; other values leave the API default.
enum LoadAction : int32_t
{
    LOAD_ACTION_DONT_CARE = 0,
    LOAD_ACTION_CLEAR = 1,
    LOAD_ACTION_LOAD = 2
};

// What happens to a target when a pass ends; other values set nothing.
enum StoreMode : int32_t
{
    STORE_MODE_DONT_CARE = 0,
    STORE_MODE_STORE = 1,
    STORE_MODE_RESOLVE = 2,
    STORE_MODE_STORE_AND_RESOLVE = 3
};

struct RenderTargetBinding
{
    ITextureObject* texture = nullptr;
    ITextureObject* resolveTexture = nullptr;
    uint32_t arraySlice = 0;
    uint32_t zSlice = 0;
    uint32_t mipLevel = 0;
    int32_t loadAction = LOAD_ACTION_DONT_CARE;
    int32_t storeMode = STORE_MODE_STORE;
    const float* clearColor = nullptr; // r, g, b, a
    // The entry binds nothing and has no pixel format.
    uint8_t skip = 0;
};

// The targets of one render pass, given to ICommandBuffer::setRenderTargets.
struct RenderTargetSetDesc
{
    static constexpr uint32_t MaxColorTargets = 4;

    uint32_t numColorTargets = 0;
    RenderTargetBinding colorTargets[MaxColorTargets];
    ITextureObject* depthTexture = nullptr;
    ITextureObject* depthResolveTexture = nullptr;
    int32_t depthLoadAction = LOAD_ACTION_DONT_CARE;
    int32_t depthStoreMode = STORE_MODE_DONT_CARE;
    float clearDepth = 1.0f;
};
