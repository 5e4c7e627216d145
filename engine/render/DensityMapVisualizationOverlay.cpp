/*
 * Paints the values of density maps into an image in memory and copies the finished image to a
 * texture. Colours are registered per map first; generate() then clears the image and starts a
 * pass, and repeated calls of isReady() carry it on, one image row of one map at a time, until the
 * time limit of the call is used up. A pixel of 0 means not coloured yet, so earlier phases and
 * earlier maps win, while borders come last and paint over the rest. The overlay listens for the
 * deletion of its maps, because it holds plain pointers to them.
 */
#include "engine/render/DensityMapVisualizationOverlay.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "base/os/TimeUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/TextureMapDesc.h"
#include "base/render/TextureObjectDesc.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapChunkRuns.h"
#include "engine/entity/EntityClassId.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t MapWriteDiscard = 1;
// step() moves through these by increment and compares with PhaseBorders, so their order is also
// the order in which colours take precedence.
enum : uint32_t
{
    PhaseTypes = 0,
    PhaseTypedStates = 1,
    PhaseStates = 2,
    PhaseBorders = 3
};
constexpr uint32_t StateIdle = 0;
constexpr uint32_t StateGenerating = 1;
constexpr uint32_t StateComplete = 2;

uint32_t packComponent(float c)
{
    if (!(c >= 0.0f))
        return 0;
    return uint32_t(std::min(c * 255.0f, 255.0f));
}

// Shifting a 32-bit value by 32 or more is undefined, so such counts take the full mask directly.
// Three channels give 7, none give 0.
uint32_t channelMaskOf(uint32_t numChannels) { return numChannels >= 32 ? 0xFFFFFFFFu : (1u << numChannels) - 1; }

// The whole texel, or 0 without storage.
uint32_t readTexel(const DensityMap* map, uint32_t x, uint32_t y)
{
    if (const ChunkedBitSquare* store = map->getStore())
        return DensityMapChunkRuns::readTexel(*store, x, y);
    if (const BitVector* bits = map->getBitVector())
        return ChunkedBitSquare::readBitVectorTexel(*bits, map->getWidth(), map->getNumChannels(), x, y);
    return 0;
}
} // namespace

DensityMapVisualizationOverlay::DensityMapVisualizationOverlay(const char* name, uint32_t width, uint32_t height)
    : Overlay(name, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f), m_imageWidth(width), m_imageHeight(height)
{
    addClassId(EntityClassId::DensityMapVisualizationOverlay);
    const size_t pixels = size_t(width) * height;
    m_image = std::make_unique<uint32_t[]>(std::max<size_t>(pixels, 1));
    m_typedStateColorMaps = std::make_unique<TypedStateColorMap[]>(MaxMaps);
    m_stateColorMaps = std::make_unique<StateColorMap[]>(MaxMaps);
    reset();
}

// Leaves the maps first, so that none of them can call an overlay that is gone. The batch is
// flushed while the texture still exists, as members are destroyed only after this body.
DensityMapVisualizationOverlay::~DensityMapVisualizationOverlay()
{
    reset();
    if (m_texture != nullptr)
        flushBatchUsing(m_texture.get());
}

// Can be called again: an existing texture is kept, and a failed attempt leaves m_texture null for
// another try.
bool DensityMapVisualizationOverlay::createTexture(IRenderDevice* device)
{
    if (m_texture != nullptr)
        return true;
    if (device == nullptr || m_imageWidth == 0 || m_imageHeight == 0)
        return false;
    TextureObjectDesc desc;
    desc.width = m_imageWidth;
    desc.height = m_imageHeight;
    desc.textureType = TextureObjectDesc::Type2D;
    desc.pixelFormat = PF_BYTE_RGBA32;
    desc.mipCount = 0;
    desc.usage = TextureObjectDesc::UsageUpdatable;
    desc.debugName = "DensityMapVisualizationOverlay";
    m_texture = device->createTexture(desc);
    return m_texture != nullptr;
}

// Red goes into the lowest byte and alpha is always 255, so (1, 0.5, 0) becomes 0xFF007FFF. The
// full alpha matters beyond drawing: no packed colour is 0, not even black, and 0 can therefore
// mean "no colour" in the image and in the colour tables.
uint32_t DensityMapVisualizationOverlay::packColor(float r, float g, float b)
{
    return packComponent(r) | packComponent(g) << 8 | packComponent(b) << 16 | 0xFFu << 24;
}

void DensityMapVisualizationOverlay::listenTo(DensityMap* map)
{
    // An empty range: only the map's deletion is heard.
    map->addDirtyListener(this, 0, 0, 0);
}

// Leaves each map once for each table that names it, which matches the calls of listenTo(). Old
// colours stay in the slots, as the setters clear a slot before they use it again. A pass under
// way is not stopped; with the counts at 0 its remaining phases find no map and it runs to its
// end.
void DensityMapVisualizationOverlay::reset()
{
    const auto leave = [this](DensityMap* map) {
        if (map != nullptr)
            map->removeDirtyListener(this);
    };
    for (uint32_t i = 0; i < m_numTypeColorMaps; ++i)
        leave(m_typeColorMaps[i].map);
    for (uint32_t i = 0; i < m_numTypedStateColorMaps; ++i)
        leave(m_typedStateColorMaps[i].map);
    for (uint32_t i = 0; i < m_numStateColorMaps; ++i)
        leave(m_stateColorMaps[i].map);
    leave(m_borderMap);
    m_numTypeColorMaps = 0;
    m_numTypedStateColorMaps = 0;
    m_numStateColorMaps = 0;
    m_borderMap = nullptr;
    m_typeColorMaps[0].map = nullptr;
    m_typedStateColorMaps[0].map = nullptr;
    m_stateColorMaps[0].map = nullptr;
}

void DensityMapVisualizationOverlay::onDensityMapDeleted(DensityMap* map)
{
    // Only slots below the counts are looked at, since those above may still hold pointers from
    // before a reset. After the first call for a map the counts are 0, so a second call for it
    // returns without another warning.
    bool used = map == m_borderMap;
    for (uint32_t i = 0; i < m_numTypeColorMaps; ++i)
        used = used || m_typeColorMaps[i].map == map;
    for (uint32_t i = 0; i < m_numTypedStateColorMaps; ++i)
        used = used || m_typedStateColorMaps[i].map == map;
    for (uint32_t i = 0; i < m_numStateColorMaps; ++i)
        used = used || m_stateColorMaps[i].map == map;
    // A map heard twice is reset for once.
    if (!used || map == nullptr)
        return;
    LogManager::getInstance().printWarning(
        "Warning: DensityMapVisualizationOverlay is being reset, because a DensityMap it refers to was deleted.\n");
    // The map is emptying its own listener list: it is forgotten, not left.
    for (uint32_t i = 0; i < MaxMaps; ++i) {
        if (m_typeColorMaps[i].map == map)
            m_typeColorMaps[i].map = nullptr;
        if (m_typedStateColorMaps[i].map == map)
            m_typedStateColorMaps[i].map = nullptr;
        if (m_stateColorMaps[i].map == map)
            m_stateColorMaps[i].map = nullptr;
    }
    // All pointers to the map have to be null before reset(), which would otherwise call back into
    // the map. The settings of the other maps are dropped as well.
    if (m_borderMap == map)
        m_borderMap = nullptr;
    reset();
}

// Finds the record of the map or appends one, so maps keep the order in which they were first set
// and earlier ones win a pixel. Type 0 is accepted here, but colorRow() paints only types from 1
// up.
void DensityMapVisualizationOverlay::setTypeColor(DensityMap* map, uint32_t type, float r, float g, float b)
{
    LogManager& log = LogManager::getInstance();
    if (type >= NumTypes) {
        log.printError("Error: Setting type color with invalid type '%u'. Maximum allowed is %u'.\n", type, NumTypes - 1);
        return;
    }
    if (map == nullptr)
        return;
    uint32_t i = 0;
    while (i < m_numTypeColorMaps && m_typeColorMaps[i].map != map)
        ++i;
    if (i == m_numTypeColorMaps) {
        if (m_numTypeColorMaps == MaxMaps) {
            log.printError("Error: Setting too many type color density maps. Maximum allowed is %u'.\n", MaxMaps);
            return;
        }
        m_typeColorMaps[i] = TypeColorMap{};
        m_typeColorMaps[i].map = map;
        ++m_numTypeColorMaps;
        listenTo(map);
    }
    m_typeColorMaps[i].colors[type] = packColor(r, g, b);
}

// Works like setTypeColor(), with a colour per state within a type. The channels are stored once
// per type, so a later call with other channels changes how all states of that type are read. With
// first channel 4 and 3 channels, the state is (value >> 4) & 7.
void DensityMapVisualizationOverlay::setTypedStateColor(DensityMap* map, uint32_t type, uint32_t firstChannel,
                                                        uint32_t numChannels, uint32_t state, float r, float g,
                                                        float b)
{
    LogManager& log = LogManager::getInstance();
    if (type >= NumTypes) {
        log.printError("Error: Setting typed state color with invalid type '%u'. Maximum allowed is %u'.\n", type,
                       NumTypes - 1);
        return;
    }
    if (state >= NumTypedStates) {
        log.printError("Error: Setting typed state color with invalid state '%u'. Maximum allowed is %u'.\n", state,
                       NumTypedStates - 1);
        return;
    }
    if (map == nullptr)
        return;
    uint32_t i = 0;
    while (i < m_numTypedStateColorMaps && m_typedStateColorMaps[i].map != map)
        ++i;
    if (i == m_numTypedStateColorMaps) {
        if (m_numTypedStateColorMaps == MaxMaps) {
            log.printError("Error: Setting too many typed state color density maps. Maximum allowed is %u'.\n",
                           MaxMaps);
            return;
        }
        m_typedStateColorMaps[i] = TypedStateColorMap{};
        m_typedStateColorMaps[i].map = map;
        ++m_numTypedStateColorMaps;
        listenTo(map);
    }
    TypedStateColors& record = m_typedStateColorMaps[i].types[type];
    record.firstChannel = std::min(firstChannel, 31u);
    record.channelMask = channelMaskOf(numChannels);
    record.colors[state] = packColor(r, g, b);
}

// A map can have several sets, each known by its required bits, first channel and mask. Calls that
// agree in all three add states to one set; others open a new set, which is asked after the older
// ones.
void DensityMapVisualizationOverlay::setStateColor(DensityMap* map, uint32_t requiredBits, uint32_t firstChannel,
                                                   uint32_t numChannels, uint32_t state, float r, float g, float b)
{
    LogManager& log = LogManager::getInstance();
    if (state >= NumStates) {
        log.printError("Error: Setting state color with invalid state '%u'. Maximum allowed is %u.\n", state,
                       NumStates - 1);
        return;
    }
    if (map == nullptr)
        return;
    uint32_t i = 0;
    while (i < m_numStateColorMaps && m_stateColorMaps[i].map != map)
        ++i;
    const bool newEntry = i == m_numStateColorMaps;
    if (newEntry && m_numStateColorMaps == MaxMaps) {
        log.printError("Error: Setting too many state color density maps. Maximum allowed is %u'.\n", MaxMaps);
        return;
    }
    // A new entry is built aside and stored only when its set is complete, so an early return
    // leaves neither a half-filled slot nor a listener behind.
    StateColorMap scratch;
    StateColorMap& entry = newEntry ? scratch : m_stateColorMaps[i];
    // Clamped before the search, so that the values compared are the ones stored. It also keeps
    // the later shift below 32.
    const uint32_t first = std::min(firstChannel, 31u);
    const uint32_t mask = channelMaskOf(numChannels);
    uint32_t s = 0;
    while (s < entry.numSets && !(entry.sets[s].requiredBits == requiredBits && entry.sets[s].firstChannel == first &&
                                  entry.sets[s].channelMask == mask))
        ++s;
    if (s == entry.numSets) {
        if (entry.numSets == MaxStateSets) {
            log.printError("Error: Trying to set too many state color sets. Maximum allowed is %u'.\n", MaxStateSets);
            return;
        }
        entry.sets[s] = StateColorSet{};
        entry.sets[s].requiredBits = requiredBits;
        entry.sets[s].firstChannel = first;
        entry.sets[s].channelMask = mask;
        ++entry.numSets;
    }
    entry.sets[s].colors[state] = packColor(r, g, b);
    if (newEntry) {
        scratch.map = map;
        m_stateColorMaps[i] = scratch;
        ++m_numStateColorMaps;
        listenTo(map);
    }
}

// Only one map can have borders; another is refused until reset(). Further calls for the same map
// replace the channels, width and colour without listening a second time.
void DensityMapVisualizationOverlay::setStateBorderColor(DensityMap* map, uint32_t firstChannel, uint32_t numChannels,
                                                         uint32_t borderWidth, float r, float g, float b)
{
    if (map == nullptr)
        return;
    if (m_borderMap != nullptr && m_borderMap != map) {
        LogManager::getInstance().printError("Error: Setting state border color with invalid density map. All state "
                                             "border colors need to share the same density map.\n");
        return;
    }
    if (m_borderMap == nullptr)
        listenTo(map);
    m_borderMap = map;
    m_borderFirstChannel = std::min(firstChannel, 31u);
    m_borderNumChannels = numChannels;
    m_borderWidth = borderWidth;
    // Turns the width from overlay pixels into map texels, in 64 bits so that the product can't
    // overflow. A map 4096 wide under an image 512 wide with a border of 2 gives 8192 / 512 = 16
    // texels, a half width of 8 and a squared radius of 64. Results below one texel become 1.
    const uint64_t wide = uint64_t(map->getWidth()) * borderWidth;
    m_borderWidthInMapPixels =
        m_imageWidth != 0 && wide >= m_imageWidth ? uint32_t(std::min<uint64_t>(wide / m_imageWidth, 1u << 20)) : 1;
    m_borderHalfWidth = (m_borderWidthInMapPixels + 1) >> 1;
    m_borderRadiusSq = float(m_borderWidthInMapPixels) * float(m_borderWidthInMapPixels) * 0.25f;
    m_borderColor = packColor(r, g, b);
}

// Only prepares the pass, and starts over if one is running. The image has to be zeroed, or pixels
// of the last pass would count as coloured.
void DensityMapVisualizationOverlay::generate()
{
    m_generationState = StateGenerating;
    m_generationPhase = PhaseTypes;
    m_generationMapIndex = 0;
    m_generationRow = 0;
    std::fill(m_image.get(), m_image.get() + size_t(m_imageWidth) * m_imageHeight, 0u);
}

// Has to be called until it returns true, since the work is done here. The time is checked after a
// step, so each call makes progress even with a limit of 0. Without a pass it returns true at
// once.
bool DensityMapVisualizationOverlay::isReady()
{
    if (m_generationState == StateGenerating) {
        const uint64_t start = TimeUtil::getMicroseconds();
        for (;;) {
            if (step()) {
                m_generationState = StateComplete;
                break;
            }
            if (!(TimeUtil::microsecondsToMilliseconds(TimeUtil::getMicroseconds() - start) < m_updateTimeLimit))
                return false;
        }
    }
    if (m_generationState == StateComplete) {
        TextureMapDesc desc;
        if (m_texture != nullptr &&
            m_texture->map(0, 0, 0, 0, m_imageWidth, m_imageHeight, 0, 1, MapWriteDiscard, desc)) {
            // The rows of the mapped texture may be further apart than those of the image, so each
            // side gets its own pitch.
            if (desc.pointer != nullptr)
                PixelFormatUtil::convertPixelFormat(m_image.get(), m_imageWidth * 4, PF_BYTE_RGBA32, desc.pointer,
                                                    desc.rowPitch, PF_BYTE_RGBA32, m_imageWidth, m_imageHeight, 1);
            m_texture->unmap(desc);
        }
        // Back to idle, so that later calls don't upload the same image again.
        m_generationState = StateIdle;
    }
    return true;
}

// Does one row of work and returns true when the pass is finished. The counts are read anew each
// time, as maps may be added or reset between steps. A phase without maps costs one step: its map
// is null, and the raised index is already past the count.
bool DensityMapVisualizationOverlay::step()
{
    if (m_generationPhase < PhaseBorders) {
        const uint32_t count = m_generationPhase == PhaseTypes         ? m_numTypeColorMaps
                               : m_generationPhase == PhaseTypedStates ? m_numTypedStateColorMaps
                                                                       : m_numStateColorMaps;
        DensityMap* map = nullptr;
        if (m_generationMapIndex < count) {
            map = m_generationPhase == PhaseTypes         ? m_typeColorMaps[m_generationMapIndex].map
                  : m_generationPhase == PhaseTypedStates ? m_typedStateColorMaps[m_generationMapIndex].map
                                                          : m_stateColorMaps[m_generationMapIndex].map;
        }
        bool mapDone = map == nullptr || m_imageHeight == 0;
        if (!mapDone) {
            colorRow(m_generationPhase, m_generationMapIndex, m_generationRow);
            mapDone = ++m_generationRow >= m_imageHeight;
        }
        if (mapDone) {
            m_generationRow = 0;
            if (++m_generationMapIndex >= count) {
                ++m_generationPhase;
                m_generationMapIndex = 0;
            }
        }
        return false;
    }
    if (m_borderMap == nullptr || m_generationRow >= m_imageHeight)
        return true;
    borderRow(m_generationRow);
    return ++m_generationRow >= m_imageHeight;
}

namespace
{
// The colour of a block past its first texel, rows first.
template <class Read, class Rule>
[[gnu::noinline]] uint32_t colorOfBlockRest(uint32_t x0, uint32_t y0, uint32_t bw, uint32_t bh, const Read& read,
                                            const Rule& rule)
{
    // The block's first texel has been asked by the caller, so the first row starts one texel
    // further on. The search ends with the first colour found.
    uint32_t color = 0;
    for (uint32_t y = y0; y < y0 + bh && color == 0; ++y)
        for (uint32_t mx = y == y0 ? x0 + 1 : x0; mx < x0 + bw && color == 0; ++mx)
            color = rule(read(mx, y));
    return color;
}

// One overlay row: each pixel not yet coloured takes the first colour the rule gives a texel
// of its block, rows first. The reader and the rule are chosen once per row; readFirst(x)
// reads texel x of the block row y0, the one that mostly has a colour already.
template <class ReadFirst, class Read, class Rule>
void colorBlocks(uint32_t* pixels, uint32_t width, uint32_t bw, uint32_t bh, uint32_t y0, const ReadFirst& readFirst,
                 const Read& read, const Rule& rule)
{
    for (uint32_t x = 0; x < width; ++x) {
        // This keeps the colours of earlier phases and maps, and saves reading the map for them.
        if (pixels[x] != 0)
            continue;
        const uint32_t x0 = x * bw;
        uint32_t color = rule(readFirst(x0));
        if (color == 0)
            color = colorOfBlockRest(x0, y0, bw, bh, read, rule);
        pixels[x] = color;
    }
}

// Picks the reader for the storage the map has; without storage the row stays as it is. For
// chunked storage the lookups that depend only on y0 are done once in the row reader, while texels
// of other rows go through the general one.
template <class Rule>
void colorBlocksOf(const DensityMap* map, uint32_t* pixels, uint32_t width, uint32_t bw, uint32_t bh, uint32_t y0,
                   const Rule& rule)
{
    if (const ChunkedBitSquare* store = map->getStore()) {
        const auto read = [store](uint32_t x, uint32_t y) { return DensityMapChunkRuns::readTexel(*store, x, y); };
        const DensityMapChunkRuns::RowReader row(*store, y0);
        if (row.ranges == 1) {
            // One range: its chunk and mask without a loop.
            const ChunkedBitSquare::Range range = row.range[0];
            colorBlocks(
                pixels, width, bw, bh, y0,
                [&row, range](uint32_t x) {
                    // The upper bits of x choose the chunk slot and the low five the column inside
                    // the chunk. The OR needs those five bits to be clear in rowIndex.
                    return DensityMapChunkRuns::readTexelAt(row.slots + (x >> ChunkedBitSquare::ChunkSideShift),
                                                            row.rowIndex | (x & 31), 1, &range);
                },
                read, rule);
        } else {
            colorBlocks(
                pixels, width, bw, bh, y0, [&row](uint32_t x) { return row.read(x); }, read, rule);
        }
    } else if (const BitVector* bits = map->getBitVector()) {
        const uint32_t mapWidth = map->getWidth();
        const uint32_t channels = map->getNumChannels();
        const auto read = [bits, mapWidth, channels](uint32_t x, uint32_t y) {
            return ChunkedBitSquare::readBitVectorTexel(*bits, mapWidth, channels, x, y);
        };
        colorBlocks(
            pixels, width, bw, bh, y0, [&read, y0](uint32_t x) { return read(x, y0); }, read, rule);
    }
}
} // namespace

void DensityMapVisualizationOverlay::colorRow(uint32_t phase, uint32_t mapIndex, uint32_t row)
{
    const DensityMap* map = phase == PhaseTypes         ? m_typeColorMaps[mapIndex].map
                            : phase == PhaseTypedStates ? m_typedStateColorMaps[mapIndex].map
                                                        : m_stateColorMaps[mapIndex].map;
    if (!map->hasData())
        return;
    const uint32_t mapHeight = map->getHeight();
    // Whole texels per pixel, with the remainder dropped: 1000 texels over 300 pixels give blocks
    // of 3, and columns 900 to 999 are not read.
    const uint32_t bw = map->getWidth() / m_imageWidth;
    const uint32_t bh = mapHeight / m_imageHeight;
    // A map smaller than the overlay colours nothing.
    if (bw == 0 || bh == 0)
        return;
    const uint32_t typeMask = map->getTypeIndexMask();
    // The image is upside down against the map: with a height of 1024 and blocks of 4, row 0 reads
    // from texel row 1020 and row 255 from 0.
    const uint32_t y0 = mapHeight - bh * (row + 1);
    uint32_t* pixels = m_image.get() + size_t(row) * m_imageWidth;
    if (phase == PhaseTypes) {
        const uint32_t* colors = m_typeColorMaps[mapIndex].colors;
        colorBlocksOf(map, pixels, m_imageWidth, bw, bh, y0, [colors, typeMask](uint32_t value) {
            const uint32_t t = value & typeMask;
            // Type 0 and types out of range give no colour, and neither does a type that was not
            // set. The search then goes on to the next texel of the block.
            return t >= 1 && t < NumTypes ? colors[t] : 0u;
        });
    } else if (phase == PhaseTypedStates) {
        const TypedStateColors* types = m_typedStateColorMaps[mapIndex].types;
        colorBlocksOf(map, pixels, m_imageWidth, bw, bh, y0, [types, typeMask](uint32_t value) {
            const uint32_t t = value & typeMask;
            if (t < 1 || t >= NumTypes)
                return 0u;
            const TypedStateColors& record = types[t];
            const uint32_t s = (value >> record.firstChannel) & record.channelMask;
            return s < NumTypedStates ? record.colors[s] : 0u;
        });
    } else {
        const StateColorMap& entry = m_stateColorMaps[mapIndex];
        colorBlocksOf(map, pixels, m_imageWidth, bw, bh, y0, [&entry](uint32_t value) {
            uint32_t color = 0;
            for (uint32_t k = 0; k < entry.numSets && color == 0; ++k) {
                const StateColorSet& set = entry.sets[k];
                // One of the required bits is enough: with 6 required, a value with only bit 1 set
                // passes. Zero requires nothing. A set without a colour for the state passes the
                // texel on to the next set.
                if (set.requiredBits != 0 && (value & set.requiredBits) == 0)
                    continue;
                const uint32_t s = (value >> set.firstChannel) & set.channelMask;
                if (s < NumStates)
                    color = set.colors[s];
            }
            return color;
        });
    }
}

// Marks a pixel as border when a texel within the border radius has another state than the texel
// at the middle of its block. States are compared, not colours, so a border shows on both sides of
// a change and also between states that have no colour.
void DensityMapVisualizationOverlay::borderRow(uint32_t row)
{
    const DensityMap* map = m_borderMap;
    if (!map->hasData())
        return;
    const uint32_t mapWidth = map->getWidth();
    const uint32_t mapHeight = map->getHeight();
    const uint32_t bw = mapWidth / m_imageWidth;
    const uint32_t bh = mapHeight / m_imageHeight;
    if (bw == 0 || bh == 0)
        return;
    const uint32_t mask = channelMaskOf(m_borderNumChannels);
    const uint32_t shift = m_borderFirstChannel;
    const int64_t half = m_borderHalfWidth;
    const bool odd = (bw & 1) != 0;
    const float offset = odd ? 0.0f : 0.5f;
    // The window of one axis around the centre c inside [0, size).
    const auto window = [&](int64_t c, int64_t size, int64_t& first, int64_t& last) {
        // The window and the offset have to fit together. With c = 100 and half = 8, odd blocks
        // scan 93 to 107, even around 100, and even blocks scan 93 to 108, even around 100.5.
        // Signed 64-bit values are needed because c - half can be negative.
        first = c - half < 0 ? 0 : c - half + 1;
        if (odd)
            last = std::min(size, c + half) - 1;
        else
            last = c + half < size ? c + half : size - 1;
    };
    const uint32_t y0 = mapHeight - bh * (row + 1);
    uint32_t* pixels = m_image.get() + size_t(row) * m_imageWidth;
    for (uint32_t x = 0; x < m_imageWidth; ++x) {
        const int64_t cx = int64_t(x) * bw + bw / 2;
        const int64_t cy = int64_t(y0) + bh / 2;
        const uint32_t v = (readTexel(map, uint32_t(cx), uint32_t(cy)) >> shift) & mask;
        int64_t firstY, lastY, firstX, lastX;
        window(cy, mapHeight, firstY, lastY);
        window(cx, mapWidth, firstX, lastX);
        bool border = false;
        for (int64_t y = firstY; y <= lastY && !border; ++y) {
            const float dy = float(y - cy) - offset;
            for (int64_t mx = firstX; mx <= lastX; ++mx) {
                const float dx = float(mx - cx) - offset;
                // Cuts the square window down to a circle; texels exactly on the radius are left
                // out.
                if (dx * dx + dy * dy >= m_borderRadiusSq)
                    continue;
                if (((readTexel(map, uint32_t(mx), uint32_t(y)) >> shift) & mask) != v) {
                    border = true;
                    break;
                }
            }
        }
        // Written without looking at the pixel, so a border replaces the colour of the earlier
        // phases.
        if (border)
            pixels[x] = m_borderColor;
    }
}
