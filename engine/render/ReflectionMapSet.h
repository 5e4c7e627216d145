#pragma once

#include <cstdint>
#include <memory>

class IRenderDevice;
class ITextureObject;

// The planar reflection maps of one display plane: up to eight colour targets handed out in
// turn each frame with one shared depth buffer, and the refraction map.
class ReflectionMapSet
{
public:
    static constexpr uint32_t MaxMaps = 8;
    // Map edges are multiples of this, and never smaller.
    static constexpr uint32_t SizeStep = 32;

    ReflectionMapSet(IRenderDevice* device, uint32_t width, uint32_t height, uint32_t initialCount,
                     uint32_t colorFormat, bool srgb, uint32_t depthFormat, float scale);
    ~ReflectionMapSet();
    ReflectionMapSet(const ReflectionMapSet&) = delete;
    ReflectionMapSet& operator=(const ReflectionMapSet&) = delete;

    // Starts the frame's count, makes the refraction map and the first maps.
    void prepare();
    void resetCount() { m_usedCount = 0; }
    void ensureRefractionMap();
    // The next map and the depth buffer, both null once all eight are out this frame.
    void acquireReflectionMap(ITextureObject*& map, ITextureObject*& depthBuffer);
    ITextureObject* getRefractionMap() const { return m_refractionMap.get(); }
    ITextureObject* getReflectionMap(uint32_t index) const
    {
        return index < MaxMaps ? m_reflectionMaps[index].get() : nullptr;
    }
    uint32_t getUsedCount() const { return m_usedCount; }
    uint32_t getRemainingCount() const { return MaxMaps - m_usedCount; }
    void releaseAll();

    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }
    float getScale() const { return m_scale; }
    // max(trunc(size x scale) down to a multiple of 32, 32).
    static uint32_t scaledSize(uint32_t size, float scale);

private:
    IRenderDevice* m_device;
    uint32_t m_width;
    uint32_t m_height;
    float m_scale;
    uint32_t m_initialCount;
    uint32_t m_colorFormat;
    bool m_srgb;
    uint32_t m_depthFormat;
    std::unique_ptr<ITextureObject> m_refractionMap;
    std::unique_ptr<ITextureObject> m_depthBuffer;
    std::unique_ptr<ITextureObject> m_reflectionMaps[MaxMaps];
    uint32_t m_usedCount = 0;
};
