#pragma once

#include "engine/densitymap/DensityMap.h"
#include "engine/render/Overlay.h"

#include <cstdint>
#include <memory>

class IRenderDevice;
class ITextureObject;

// Entity class 46: a screen overlay that shows density maps as a coloured picture, one
// overlay pixel per block of map pixels, by colour rules per map (types, states of a type,
// states of a channel range) with borders where a channel range changes value. The picture
// is built a row at a time within a time budget and uploaded once complete.
class DensityMapVisualizationOverlay : public Overlay, public DensityMap::DirtyListener
{
public:
    static constexpr uint32_t MaxMaps = 4;
    static constexpr uint32_t NumTypes = 64;
    static constexpr uint32_t NumTypedStates = 32;
    static constexpr uint32_t NumStates = 256;
    static constexpr uint32_t MaxStateSets = 16;
    static constexpr double DefaultUpdateTimeLimit = 20.0;

    struct TypeColorMap
    {
        DensityMap* map = nullptr;
        uint32_t colors[NumTypes] = {};
    };
    struct TypedStateColors
    {
        uint32_t firstChannel = 0;
        uint32_t channelMask = 0;
        uint32_t colors[NumTypedStates] = {};
    };
    struct TypedStateColorMap
    {
        DensityMap* map = nullptr;
        TypedStateColors types[NumTypes];
    };
    struct StateColorSet
    {
        uint32_t requiredBits = 0;
        uint32_t firstChannel = 0;
        uint32_t channelMask = 0;
        uint32_t colors[NumStates] = {};
    };
    struct StateColorMap
    {
        DensityMap* map = nullptr;
        uint32_t numSets = 0;
        StateColorSet sets[MaxStateSets];
    };

    DensityMapVisualizationOverlay(const char* name, uint32_t width, uint32_t height);
    ~DensityMapVisualizationOverlay() override;

    // Makes the texture, unless there is one; false when the device gives none.
    bool createTexture(IRenderDevice* device);
    ITextureObject* getTexture() override { return m_texture.get(); }

    void onDensityMapChanged(DensityMap*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t) override {}
    void onDensityMapDeleted(DensityMap* map) override;

    void reset();
    void setTypeColor(DensityMap* map, uint32_t type, float r, float g, float b);
    void setTypedStateColor(DensityMap* map, uint32_t type, uint32_t firstChannel, uint32_t numChannels, uint32_t state,
                            float r, float g, float b);
    void setStateColor(DensityMap* map, uint32_t requiredBits, uint32_t firstChannel, uint32_t numChannels,
                       uint32_t state, float r, float g, float b);
    void setStateBorderColor(DensityMap* map, uint32_t firstChannel, uint32_t numChannels, uint32_t borderWidth,
                             float r, float g, float b);
    void generate();
    bool isReady();
    void setUpdateTimeLimit(double ms) { m_updateTimeLimit = ms; }

    // Bytes R, G, B, 255; a negative or NaN component is 0.
    static uint32_t packColor(float r, float g, float b);

    uint32_t getImageWidth() const { return m_imageWidth; }
    uint32_t getImageHeight() const { return m_imageHeight; }
    const uint32_t* getImage() const { return m_image.get(); }
    uint32_t getGenerationState() const { return m_generationState; }
    double getUpdateTimeLimit() const { return m_updateTimeLimit; }
    uint32_t getNumTypeColorMaps() const { return m_numTypeColorMaps; }
    uint32_t getNumTypedStateColorMaps() const { return m_numTypedStateColorMaps; }
    uint32_t getNumStateColorMaps() const { return m_numStateColorMaps; }
    const TypeColorMap& getTypeColorMap(uint32_t i) const { return m_typeColorMaps[i]; }
    const TypedStateColorMap& getTypedStateColorMap(uint32_t i) const { return m_typedStateColorMaps[i]; }
    const StateColorMap& getStateColorMap(uint32_t i) const { return m_stateColorMaps[i]; }
    DensityMap* getBorderMap() const { return m_borderMap; }
    uint32_t getBorderColor() const { return m_borderColor; }

private:
    // One row of one map of the current phase, or of the borders; true when complete.
    bool step();
    void colorRow(uint32_t phase, uint32_t mapIndex, uint32_t row);
    void borderRow(uint32_t row);
    void listenTo(DensityMap* map);

    uint32_t m_imageWidth;
    uint32_t m_imageHeight;
    std::unique_ptr<uint32_t[]> m_image;
    std::unique_ptr<ITextureObject> m_texture;
    TypeColorMap m_typeColorMaps[MaxMaps];
    uint32_t m_numTypeColorMaps = 0;
    std::unique_ptr<TypedStateColorMap[]> m_typedStateColorMaps;
    uint32_t m_numTypedStateColorMaps = 0;
    std::unique_ptr<StateColorMap[]> m_stateColorMaps;
    uint32_t m_numStateColorMaps = 0;
    DensityMap* m_borderMap = nullptr;
    uint32_t m_borderFirstChannel = 0;
    uint32_t m_borderNumChannels = 0;
    uint32_t m_borderWidth = 0;
    uint32_t m_borderWidthInMapPixels = 1;
    uint32_t m_borderHalfWidth = 1;
    float m_borderRadiusSq = 0.25f;
    uint32_t m_borderColor = 0;
    double m_updateTimeLimit = DefaultUpdateTimeLimit;
    uint32_t m_generationState = 0;
    uint32_t m_generationPhase = 0;
    uint32_t m_generationMapIndex = 0;
    uint32_t m_generationRow = 0;
};
