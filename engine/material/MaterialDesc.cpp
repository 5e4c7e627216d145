/*
 * Puts material descriptions into a strict order, so that a map keyed by them finds an existing
 * material with equal settings. Fields go through small three-way helpers and the first non-zero
 * result decides. Custom shader settings come last and count only when a shader is set.
 */
#include "engine/material/MaterialDesc.h"

#include <cmath>
#include <functional>

namespace
{
// -1, 0 or 1.
template <typename T> int compareValue(const T& a, const T& b)
{
    if (a == b)
        return 0;
    return a < b ? -1 : 1;
}

// A total order for the map: NaN equals only NaN and sorts after every number. Treating
// NaN as equal to everything would make equality intransitive and the map's order undefined.
int compareValue(float a, float b)
{
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN)
        return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
    // Positive and negative zero are equal here, so the sign of a zero does not keep two
    // descriptions apart.
    if (a == b)
        return 0;
    return a < b ? -1 : 1;
}

template <typename T> int comparePointer(const T* a, const T* b)
{
    if (a == b)
        return 0;
    // std::less orders even pointers to unrelated objects, for which a plain < promises nothing.
    return std::less<const T*>()(a, b) ? -1 : 1;
}
} // namespace

bool MaterialDesc::operator<(const MaterialDesc& o) const
{
    // The place in this array is the rank of a field: normal maps decide only when the albedo maps
    // are equal.
    const int order[] = {
        comparePointer(albedoMap, o.albedoMap),
        comparePointer(normalMap, o.normalMap),
        comparePointer(glossMap, o.glossMap),
        comparePointer(emissiveMap, o.emissiveMap),
        compareValue(hasReflectionMap, o.hasReflectionMap),
        compareValue(reflectionMapScaling, o.reflectionMapScaling),
        compareValue(reflectionObjectMask, o.reflectionObjectMask),
        compareValue(reflectionLightsObjectMask, o.reflectionLightsObjectMask),
        compareValue(reflectionViewDistanceScaling, o.reflectionViewDistanceScaling),
        compareValue(reflectionLodDistanceScaling, o.reflectionLodDistanceScaling),
        compareValue(refractiveIndex, o.refractiveIndex),
        compareValue(reflectionBumpScale, o.reflectionBumpScale),
        compareValue(hasRefractionMap, o.hasRefractionMap),
        compareValue(refractionCoeff, o.refractionCoeff),
        compareValue(refractionBumpScale, o.refractionBumpScale),
        compareValue(parallaxValue, o.parallaxValue),
        compareValue(allowFog, o.allowFog),
        compareValue(noShadowCasting, o.noShadowCasting),
        compareValue(alphaBlending, o.alphaBlending),
        comparePointer(customShader, o.customShader),
    };
    for (int result : order)
        if (result != 0)
            return result < 0;
    // The shader pointers compared equal above, so both are null here and the descriptions are
    // equivalent.
    if (customShader == nullptr)
        return false;
    const int counts[] = {
        compareValue(customShaderVariation, o.customShaderVariation),
        compareValue(customTextureCount, o.customTextureCount),
        compareValue(customParameterCount, o.customParameterCount),
    };
    for (int result : counts)
        if (result != 0)
            return result < 0;
    // Every slot is compared, whatever the count, so unused slots must also match for two
    // descriptions to be equal.
    for (uint32_t i = 0; i < MaxCustomTextures; ++i)
        if (int result = comparePointer(customTextures[i], o.customTextures[i]))
            return result < 0;
    // Parameters are compared by index and value; their names play no part.
    for (uint32_t i = 0; i < MaxCustomParameters; ++i)
        for (uint32_t c = 0; c < 4; ++c)
            if (int result = compareValue(customParameters[i].value[c], o.customParameters[i].value[c]))
                return result < 0;
    return false;
}
