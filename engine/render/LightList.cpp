/*
 * Gathers a frame's lights by type, keeps the strongest, gives shadow casters squares of the
 * shadow atlas and packs everything into a texture one row high. beginFrame empties the lists,
 * addLight filters and fades, and finish trims, sorts and builds the environment bits; the later
 * calls rely on the order finish leaves, shadowed entries first. Entries point to the caller's
 * lights and transforms, while shadowLights and sunEntry point into the entry vectors, so nothing
 * may be added or reordered between finish and the last use.
 */
#include "engine/render/LightList.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/math/SkylinePacker.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/TextureObjectDesc.h"
#include "engine/material/DescriptionWriter.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/AtmosphereUtil.h"
#include "engine/render/RenderContext.h"
#include "engine/scene/LightSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{
constexpr uint32_t MapWriteDiscard = 1;
constexpr uint32_t TextureGranularity = 32;
// Larger than any atlas: a resolution is clamped to it before it becomes an integer.
constexpr float MaxResolution = 65536.0f;

uint32_t numCascadesOf(const LightSource& light)
{
    // A light without splits still needs one map, so zero counts as one; the cap of four also lets
    // the count minus one fit in two bits.
    const uint32_t splits = light.getNumShadowMapSplits();
    return std::clamp<uint32_t>(splits, 1, 4);
}

bool castsShadow(const LightEntry& entry)
{
    return (entry.light->getLightFlags() & LightSource::CastShadowMap) != 0;
}

// Writes the given components of a texel; a null component is left as it is.
void setTexel(Vector4* texel, const float* x, const float* y, const float* z, const float* w)
{
    if (x != nullptr)
        texel->x = *x;
    if (y != nullptr)
        texel->y = *y;
    if (z != nullptr)
        texel->z = *z;
    if (w != nullptr)
        texel->w = *w;
}

void setTexel(Vector4* texel, const Vector3& xyz, float w)
{
    texel->x = xyz.x;
    texel->y = xyz.y;
    texel->z = xyz.z;
    texel->w = w;
}

void setTexelXYZ(Vector4* texel, const Vector3& xyz)
{
    setTexel(texel, &xyz.x, &xyz.y, &xyz.z, nullptr);
}

// Column c of a map matrix, its w made for camera-relative positions.
Vector4 matrixColumn(const Matrix44& m, int c, const Vector3& cameraPosition)
{
    const Vector3 column(m.at(0, c), m.at(1, c), m.at(2, c));
    // A map coordinate is the world position's dot product with the column plus m.at(3, c). Moving
    // the camera's share into w lets a shader use camera-relative positions. With column (1, 0,
    // 0), offset 5 and camera x 10, w is 15; world x 12 is 2 relative to the camera, and 2 + 15
    // equals 12 + 5.
    return Vector4(column, cameraPosition.dot(column) + m.at(3, c));
}

uint32_t shadowTexelCount(const ShadowMapInfo& info)
{
    // Has to equal what updateLightsTexture writes for a shadowed directional light: three columns
    // per map, one texel of split distances if there are several cascades, one of parameters for
    // the focus box. Three cascades with a box take 3 * 4 + 1 + 1 = 14 texels, a single cascade 3.
    return 3 * (info.numCascades + info.hasFocusBox) + (info.numCascades > 1 ? 1 : 0) + info.hasFocusBox;
}
} // namespace

LightList::LightList(RenderContext& context) : renderContext(context)
{
    maxShadowLights = HardwareScalability::getCurrent().settings.maxNumShadowLights;
    shadowLights.reserve(maxShadowLights);
    shadowInfos = std::make_unique<ShadowMapInfo[]>(maxShadowLights);
    pointLights.reserve(ReservedLights);
    spotLights.reserve(ReservedLights);
    directionalLights.reserve(ReservedLights);
}

LightList::~LightList() = default;

void LightList::beginFrame()
{
    pointLights.clear();
    spotLights.clear();
    directionalLights.clear();
    shadowLights.clear();
    const uint32_t profileValue = HardwareScalability::getCurrent().settings.maxNumShadowLights;
    // Replacing the record array invalidates the shadow pointers of entries, so the lists are
    // cleared before this.
    if (profileValue != maxShadowLights) {
        maxShadowLights = profileValue;
        shadowLights.reserve(maxShadowLights);
        shadowInfos = std::make_unique<ShadowMapInfo[]>(maxShadowLights);
    }
    shadowedDirectionalCount = 0;
    shadowedSpotCount = 0;
    shadowsRequested = false;
    sunEntry = nullptr;
    lightEnvironment = 0;
    shadowLightEnvironment = 0;
}

void LightList::addLight(const LightSource& light, const Matrix44& worldTransform, float distance)
{
    const float range = light.getRange();
    const float reach = range + std::min(light.getEffectiveClipDistance(), maxLightDistance);
    // A light whose reach is within FadeDistance fades from distance zero on. A reach of zero or
    // less fails the test below, which also keeps the fade's divisor above zero.
    const float fadeStart = reach > FadeDistance ? reach - FadeDistance : 0.0f;
    // A NaN reach, fade or key (from a scene file or a caller) would pass every comparison
    // below and reach the sorts: such a light is dropped.
    if (std::isnan(reach) || !(reach > fadeStart))
        return;
    float fade = 1.0f;
    if (distance > fadeStart) {
        // Falls linearly from 1 at fadeStart to 0 at reach: with fadeStart 140 and reach 150, a
        // distance of 145 gives 5 / 10 = 0.5.
        fade = (reach - distance) / (reach - fadeStart);
        if (!(fade > 0.0f))
            return;
    }
    // Ranks lights by how far the viewer is inside their range. A range of 30 at distance 10
    // scores 20 and beats a range of 100 at distance 95, which scores 5.
    const float sortKey = range - distance;
    if (std::isnan(fade) || std::isnan(sortKey))
        return;
    std::vector<LightEntry>* list = nullptr;
    switch (light.getType()) {
    case LightSource::Directional:
        list = &directionalLights;
        break;
    case LightSource::Point:
        list = &pointLights;
        break;
    case LightSource::Spot:
        list = &spotLights;
        break;
    default:
        return;
    }
    if ((light.getLightFlags() & LightSource::CastShadowMap) != 0 &&
        HardwareScalability::getCurrent().settings.shadowQuality != 0.0f)
        shadowsRequested = true;
    // Only addresses are stored, so the light and its transform must stay alive and in place until
    // updateLightsTexture has run.
    list->push_back({&light, &worldTransform, sortKey, fade, nullptr, light.getType()});
}

void LightList::finish(bool shadowsAllowed, LightListStats* stats)
{
    if (!shadowsAllowed)
        shadowsRequested = false;
    // Strongest first; only the kept ones need to be in order.
    const auto keepStrongest = [](std::vector<LightEntry>& entries, size_t count) {
        const auto bySortKey = [](const LightEntry& a, const LightEntry& b) { return a.sortKey > b.sortKey; };
        if (entries.size() <= count) {
            std::sort(entries.begin(), entries.end(), bySortKey);
            return;
        }
        // Sorting just the kept part is enough, as the entries behind it are cut off.
        std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count), entries.end(),
                          bySortKey);
        entries.resize(count);
    };
    const uint32_t maxLights = std::min(HardwareScalability::getCurrent().settings.maxNumLights, MaxPointOrSpotLights);
    keepStrongest(pointLights, maxLights);
    keepStrongest(spotLights, maxLights);
    keepStrongest(directionalLights, MaxDirectionalLights);

    shadowLights.clear();
    const uint64_t directionalBits = static_cast<uint64_t>(directionalLights.size())
                                     << LightEnvironmentAttributes::NumDirectionalShift;
    // Both words start from the directional count after trimming; only the shadow word receives
    // the shadow bits later.
    lightEnvironment = shadowLightEnvironment = directionalBits;
    shadowedDirectionalCount = shadowedSpotCount = 0;
    // Runs after the trimming because it collects pointers into the vectors, and a later sort
    // would leave those pointing at other entries.
    if (shadowsRequested && renderContext.shadowAtlas != nullptr)
        assignShadowMaps();

    // The sun is looked up last because assignShadowMaps reorders the directional lights. It is
    // the first scattering light in the final order, so one with a shadow map wins over one
    // without.
    sunEntry = nullptr;
    for (const LightEntry& entry : directionalLights)
        if ((entry.light->getLightFlags() & LightSource::Scattering) != 0) {
            sunEntry = &entry;
            break;
        }
    // The counts are added, not assigned, so one stats object can sum up several lists.
    if (stats != nullptr) {
        stats->numPointLights += static_cast<uint32_t>(pointLights.size());
        stats->numSpotLights += static_cast<uint32_t>(spotLights.size());
        stats->numDirectionalLights += static_cast<uint32_t>(directionalLights.size());
        stats->numShadowedSpotLights += shadowedSpotCount;
        stats->numShadowedDirectionalLights += shadowedDirectionalCount;
    }
}

// Chooses the casters, packs their maps into the atlas, then moves the entries that got a map to
// the front of their lists and encodes the result in the shadow word. Point lights are not
// considered.
void LightList::assignShadowMaps()
{
    for (std::vector<LightEntry>* list : {&directionalLights, &spotLights})
        for (LightEntry& entry : *list)
            if (castsShadow(entry))
                shadowLights.push_back(&entry);
    // Over the limit, directional lights go before spot lights whatever their keys. With room for
    // two, a directional light and spots keyed 5, 9 and 7 leave the directional light and the spot
    // with 9.
    if (shadowLights.size() > maxShadowLights) {
        std::sort(shadowLights.begin(), shadowLights.end(), [](const LightEntry* a, const LightEntry* b) {
            const bool da = a->type == LightSource::Directional, db = b->type == LightSource::Directional;
            if (da != db)
                return da;
            return a->sortKey > b->sortKey;
        });
        shadowLights.resize(maxShadowLights);
    }

    std::vector<std::pair<LightEntry*, uint32_t>> requests;
    requests.reserve(shadowLights.size());
    const float quality = renderContext.shadowQuality;
    for (LightEntry* entry : shadowLights) {
        const float wanted = std::ceil(quality * static_cast<float>(entry->light->getDepthMapResolution()));
        // A negative or NaN product fails the comparison and becomes 0, which means no map.
        // Quality 0.75 on a 1024 map asks for 768.
        uint32_t resolution = wanted > 0.0f ? static_cast<uint32_t>(std::min(wanted, MaxResolution)) : 0;
        // Each cascade of a split directional light gets half the side length, so 768 becomes 384
        // for every one of them.
        if (entry->type == LightSource::Directional && entry->light->getNumShadowMapSplits() > 1)
            resolution >>= 1;
        requests.emplace_back(entry, resolution);
    }
    // Packing the largest squares first leaves the smaller ones to fill the gaps.
    std::sort(requests.begin(), requests.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });

    const uint32_t atlasSize = renderContext.shadowAtlas->getWidth();
    // The packer starts empty on every call, so a light's place in the atlas can change from frame
    // to frame.
    SkylinePacker packer(atlasSize, atlasSize, 0, 1);
    for (size_t k = 0; k < requests.size(); ++k) {
        LightEntry& entry = *requests[k].first;
        const uint32_t resolution = requests[k].second;
        // The index stays inside the array because the list was cut to maxShadowLights, the
        // array's length. Resetting the record clears what an earlier frame left in it.
        ShadowMapInfo& info = shadowInfos[k];
        info = ShadowMapInfo();
        info.numCascades = static_cast<uint8_t>(numCascadesOf(*entry.light));
        // The focus box uses the slot after the last cascade, index 2 or 3. Lights with one or
        // four cascades get none.
        const bool wantsFocusBox =
            (info.numCascades == 2 || info.numCascades == 3) &&
            (renderContext.shadowFocusBox != nullptr || renderContext.shadowFocusShape != nullptr);
        for (uint32_t c = 0; c < info.numCascades; ++c) {
            info.resolution[c] = resolution;
            if (resolution == 0 || !packer.insert(resolution, resolution, info.atlasX[c], info.atlasY[c])) {
                // A zero in resolution[0] marks the whole light as unshadowed: either all cascades
                // have a place or the light has no map.
                info.resolution[0] = 0;
                break;
            }
        }
        // A light whose cascades did not fit gets no focus box either.
        if (wantsFocusBox && info.resolution[0] != 0) {
            // The box takes half a cascade's side length. If it finds no room, the light keeps its
            // cascades and goes without the box.
            const uint32_t half = resolution >> 1;
            uint32_t x = 0, y = 0;
            if (half > 0 && packer.insert(half, half, x, y)) {
                info.hasFocusBox = 1;
                info.resolution[info.numCascades] = half;
                info.atlasX[info.numCascades] = x;
                info.atlasY[info.numCascades] = y;
            }
        }
        if (info.resolution[0] != 0)
            entry.shadow = &info;
    }

    // Entries with a map first, in decreasing record order.
    const auto byShadow = [](const LightEntry& a, const LightEntry& b) {
        // std::greater gives a total order even for pointers that built-in comparison leaves
        // unspecified. Records were filled from the largest request down, so the shadowed light
        // with the smallest map comes first. The order by strength is not kept.
        return std::greater<const ShadowMapInfo*>()(a.shadow, b.shadow);
    };
    std::sort(directionalLights.begin(), directionalLights.end(), byShadow);
    std::sort(spotLights.begin(), spotLights.end(), byShadow);

    // The sorts moved entries within the vectors, so the old pointers no longer name the same
    // lights and the list is built again from the final order.
    shadowLights.clear();
    for (LightEntry& entry : directionalLights) {
        if (entry.shadow == nullptr)
            break;
        // Three bits per light: the cascade count minus one in the lower two and the focus box
        // above them. Three cascades with a box give 2 + 4 = 6, and each further light sits three
        // bits higher.
        const uint64_t bits = (entry.shadow->numCascades - 1u) |
                              (entry.shadow->hasFocusBox != 0 ? LightEnvironmentAttributes::FocusBoxBit : 0);
        shadowLightEnvironment |= bits << (LightEnvironmentAttributes::FirstShadowShift + 3 * shadowedDirectionalCount);
        ++shadowedDirectionalCount;
        shadowLights.push_back(&entry);
    }
    for (LightEntry& entry : spotLights) {
        if (entry.shadow == nullptr)
            break;
        ++shadowedSpotCount;
        shadowLights.push_back(&entry);
    }
    shadowLightEnvironment |= static_cast<uint64_t>(shadowedDirectionalCount)
                              << LightEnvironmentAttributes::NumShadowedDirectionalShift;
    if (shadowedDirectionalCount != 0 || shadowedSpotCount != 0)
        shadowLightEnvironment |= LightEnvironmentAttributes::UseShadowMap;
}

void LightList::createShadowRasterizerStates(IRenderDevice* device)
{
    const uint32_t format = renderContext.shadowAtlas != nullptr ? renderContext.shadowAtlas->getPixelFormat() : 0;
    for (LightEntry* entry : shadowLights) {
        const LightSource& light = *entry->light;
        // The record is used without a null test because finish leaves only entries with a map in
        // shadowLights.
        entry->shadow->rasterizerState = renderContext.getRasterizerState(
            device, entry->type == LightSource::Directional, format, light.getDepthMapBias(),
            light.getDepthMapSlopeScaleBias(), light.getDepthMapSlopeClamp());
    }
}

void LightList::getLightDataOffsets(uint32_t& pointOffset, uint32_t& spotOffset, uint32_t& total) const
{
    // Counts texels in the order updateLightsTexture writes them, so both must change together.
    // One directional light with three cascades and a focus box takes 2 + 14, so points start at
    // 16; two points put the spots at 20, and one shadowed spot brings the total to 28.
    uint32_t directional = 2 * static_cast<uint32_t>(directionalLights.size());
    for (uint32_t i = 0; i < shadowedDirectionalCount && i < directionalLights.size(); ++i)
        directional += shadowTexelCount(*directionalLights[i].shadow);
    pointOffset = directional;
    spotOffset = pointOffset + 2 * static_cast<uint32_t>(pointLights.size());
    total = spotOffset + 4 * static_cast<uint32_t>(spotLights.size()) + 4 * shadowedSpotCount;
}

// Writes the final lists into the caller's texture, which is kept while it is wide enough and
// replaced when it is not. assignShadowMaps resets the matrices, split distances and map
// parameters without filling them, so they must be set in the records before this call.
void LightList::updateLightsTexture(IRenderDevice* device, const Vector3& cameraPosition,
                                    std::unique_ptr<ITextureObject>& texture, float fogPlaneHeight,
                                    float fogMieScale, float mieScale, float rayleighScale)
{
    uint32_t pointOffset = 0, spotOffset = 0, count = 0;
    getLightDataOffsets(pointOffset, spotOffset, count);
    if (texture != nullptr && texture->getWidth() < count)
        texture.reset();
    if (texture == nullptr) {
        if (device == nullptr)
            return;
        TextureObjectDesc desc;
        // Rounding up to 32 texels avoids a new texture for each added light: 28 texels give a
        // width of 32, and 33 give 64. An empty list still gets one block or texel to bind.
        desc.width = count == 0 ? 1 : (count + TextureGranularity - 1) / TextureGranularity * TextureGranularity;
        desc.height = 1;
        desc.textureType = TextureObjectDesc::Type2D;
        desc.pixelFormat = PF_FLOAT_RGBA128;
        desc.mipCount = 0;
        desc.debugName = "LightList lights texture";
        texture = device->createTexture(desc);
        if (texture == nullptr)
            return;
    }
    // At least one texel is mapped, since an empty region would not be a valid lock.
    const uint32_t lockedTexels = std::max<uint32_t>(count, 1);
    TextureMapDesc map;
    if (!texture->map(0, 0, 0, 0, lockedTexels, 1, 0, 1, MapWriteDiscard, map) || map.pointer == nullptr)
        return;
    // A reported size too small for the texels is refused before anything is written, and the
    // texture is unmapped first so it does not stay locked. A size of zero skips the test.
    if (map.size != 0 && map.size < lockedTexels * sizeof(Vector4)) {
        texture->unmap(map);
        return;
    }
    Vector4* texel = static_cast<Vector4*>(map.pointer);

    for (uint32_t i = 0; i < directionalLights.size(); ++i) {
        const LightEntry& entry = directionalLights[i];
        const LightSource& light = *entry.light;
        setTexel(texel++, entry.worldTransform->getRow(2), light.getShadowFarDistance());
        Vector3 color = light.getColor();
        // A scattering light is dimmed per channel by the atmosphere along its scattering
        // direction, starting at the camera's height.
        if ((light.getLightFlags() & LightSource::Scattering) != 0) {
            Vector3 direction;
            light.getScatteringDirection(direction);
            const Vector3 t = AtmosphereUtil::computeTransmittance(direction, cameraPosition.y, fogPlaneHeight,
                                                                   fogMieScale, mieScale, rayleighScale);
            color = Vector3(color.x * t.x, color.y * t.y, color.z * t.z);
        }
        setTexelXYZ(texel++, color * entry.fade);
        // Shadowed lights stand first in the list, so comparing the index is enough to know that
        // entry.shadow is set.
        if (i >= shadowedDirectionalCount)
            continue;
        const ShadowMapInfo& info = *entry.shadow;
        if (info.numCascades > 1)
            *texel++ = Vector4(info.splitDistances[0], info.splitDistances[1], info.splitDistances[2],
                               info.splitDistances[3]);
        for (uint32_t m = 0; m < static_cast<uint32_t>(info.numCascades + info.hasFocusBox); ++m)
            for (int c = 0; c < 3; ++c)
                *texel++ = matrixColumn(info.matrix[m], c, cameraPosition);
        if (info.hasFocusBox != 0)
            *texel++ = info.mapParams[info.numCascades];
    }
    for (const LightEntry& entry : pointLights) {
        // Positions are stored relative to the camera, matching the w that matrixColumn prepares.
        // The inverse range spares a division later: range 20 is stored as 0.05.
        setTexel(texel++, entry.worldTransform->getTranslation() - cameraPosition, 1.0f / entry.light->getRange());
        setTexelXYZ(texel++, entry.light->getColor() * entry.fade);
    }
    for (const LightEntry& entry : spotLights) {
        const LightSource& light = *entry.light;
        setTexel(texel++, entry.worldTransform->getTranslation() - cameraPosition, 1.0f / light.getRange());
        setTexel(texel++, entry.worldTransform->getRow(2) * -1.0f, light.getConeCosInner());
        setTexel(texel++, light.getColor() * entry.fade, light.getConeCosOuter());
        const float shadowed = entry.shadow != nullptr ? 1.0f : 0.0f;
        setTexel(texel++, nullptr, nullptr, nullptr, &shadowed);
        // Spot maps store all four columns because a perspective projection needs its own w to
        // divide by; directional maps store three.
        if (entry.shadow != nullptr)
            for (int c = 0; c < 4; ++c)
                *texel++ = matrixColumn(entry.shadow->matrix[0], c, cameraPosition);
    }
    texture->unmap(map);
}

char* LightList::printLightEnvironment(uint32_t attributes, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return buffer;
    // Appends after the text already in the buffer, so the buffer must hold a terminated string on
    // entry. Searching only size - 1 bytes leaves at least one byte for the writer.
    const size_t used = strnlen(buffer, size - 1);
    DescriptionWriter out(buffer + used, size - used);
    out.print("- use shadow map: %s\n", (attributes & 1u) != 0 ? "yes" : "no");
    const uint32_t directional = (attributes >> LightEnvironmentAttributes::NumDirectionalShift) & 7u;
    if (directional != 0)
        out.print("- %u dir lights\n", directional);
    const uint32_t shadowed = (attributes >> LightEnvironmentAttributes::NumShadowedDirectionalShift) & 7u;
    if (shadowed != 0) {
        out.print("- %u dir lights\n", shadowed);
        for (uint32_t i = 0; i < shadowed; ++i) {
            // Undoes the packing of assignShadowMaps: a value of 6 reads as (6 & 3) + 1 = 3
            // splits, and its bit 4 means the focus box is present.
            const uint32_t bits = (attributes >> (LightEnvironmentAttributes::FirstShadowShift + 3 * i)) & 7u;
            out.print("- shadow map %u: %u splits, focus box %s\n", i + 1, (bits & 3u) + 1,
                      (bits & 4u) != 0 ? "yes" : "no");
        }
    }
    return out.end();
}
