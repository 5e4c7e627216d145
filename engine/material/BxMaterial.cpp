/*
 * Holds a material's textures, scalars and custom shader parameters, and turns them into the
 * attribute words, texture bindings and constants used for drawing. m_desc is live state: setters
 * edit it, getDesc reads it back and clone builds a new material from it. The material owns a
 * reference to the textures in its counted slots, so changing a slot means adding, handing over or
 * releasing references. Texture setters raise m_texturesNeedValidation, and validateTextures then
 * swaps unsuitable textures for black ones, which bindTextures picks up from the same slots.
 * Attribute words need a separate updateMaterialAttributes call after construction.
 */
#include "engine/material/BxMaterial.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IConstantBuffer.h"
#include "engine/material/CustomShader.h"
#include "engine/material/ITextureSource.h"
#include "engine/material/MaterialManager.h"
#include "engine/material/MaterialShader.h"
#include "engine/material/MaterialShaderKey.h"
#include "engine/resource/Resource.h"

#include <algorithm>
#include <cstring>

namespace
{
const char* textureTypeName(uint32_t type)
{
    // Types past InvalidTextureType are clamped to it, so the table needs a name for each type up
    // to and including that one, in the same order.
    static const char* const names[] = {"2d", "3d", "cube", "2darray", "buffer", "invalid"};
    return names[std::min(type, ITextureSource::InvalidTextureType)];
}

// What each pass kind asks of a material.
struct PassKindFlags
{
    bool lit;
    bool alphaBlended;
    bool fog;
    // Set for the shadow row alone, which ties noShadowCasting to that row; z prefill writes no
    // colour either, but is not affected.
    bool depthOnly;
    bool colourWrite;
};
// The row number is the first index of m_attributeWords, so rows and pass kinds must keep the same
// order. A material that does not blend matches the first three rows and one that blends just the
// last, so blending leaves the shadow and prefill words at zero.
constexpr PassKindFlags PassKinds[BxMaterial::NumPassKinds] = {
    {false, false, false, true, false}, // shadow-map generation
    {false, false, false, false, false}, // z prefill
    {true, false, true, false, true},    // the opaque lighting passes
    {true, true, true, false, true},     // alpha blending
};

void replaceTexture(Resource*& slot, Resource* texture)
{
    // The new reference is taken before the old one is dropped, so putting the same texture back
    // cannot destroy it in between.
    if (texture != nullptr)
        texture->addReference();
    MaterialManager::releaseTexture(slot);
    slot = texture;
}

bool textureHasAlpha(const Resource* texture)
{
    return texture != nullptr && MaterialManager::getInstance().hasAlpha(*texture);
}
} // namespace

BxMaterial::BxMaterial(const MaterialDesc& desc)
    : Entity(desc.name.c_str(), desc.registerEntity), m_desc(desc), m_customShader(desc.customShader),
      m_variationIndex(desc.customShaderVariation)
{
    addClassId(EntityClassId::Material);
    // m_desc copied bare pointers, so the material takes its own references here; the destructor
    // gives them back through the same list.
    for (Resource* texture : textures())
        if (texture != nullptr)
            texture->addReference();
    const float n = desc.refractiveIndex;
    float dielectricSpecular = 0.0f;
    // Reflectance at normal incidence: an index of 1.5 gives f = -0.5 / 2.5 = -0.2, and 0.04 once
    // squared. An index of -1 would divide by zero, so it leaves the value at 0.
    if (n + 1.0f != 0.0f) {
        const float f = (1.0f - n) / (1.0f + n);
        dielectricSpecular = f * f;
    }
    // The order must follow MaterialShader::UserConstant from ParallaxValue on, because
    // writeCheckedUserConstants indexes this array by the distance from that constant.
    m_userScalars = {desc.parallaxValue,       dielectricSpecular, desc.reflectionMapScaling,
                     desc.reflectionBumpScale, desc.refractionCoeff, desc.refractionBumpScale};
    if (m_customShader != nullptr) {
        m_customShader->addReference();
        if (const CustomShader::Variation* variation = m_customShader->getVariation(m_variationIndex)) {
            // Defaults go in first, one entry per declared parameter, so that an index means the
            // same here and in the variation.
            for (const CustomShader::Parameter& parameter : variation->parameters) {
                std::array<float, 4> value;
                std::copy(parameter.defaultValue, parameter.defaultValue + 4, value.begin());
                m_customParameters.push_back(value);
            }
            const uint32_t count = std::min(desc.customParameterCount, MaterialDesc::MaxCustomParameters);
            // Given values are matched by name, so their order in the description does not matter;
            // a name the variation does not know is dropped.
            for (uint32_t i = 0; i < count; ++i) {
                const MaterialDesc::CustomParameter& given = desc.customParameters[i];
                uint32_t index = 0;
                if (m_customShader->getParameterIndex(m_variationIndex, given.name.c_str(), index))
                    std::copy(given.value, given.value + 4, m_customParameters[index].begin());
            }
        }
    }
    updateRequiredVertexAttributes();
}

bool BxMaterial::setReflectionMapScale(float scale)
{
    const bool wasPositive = m_userScalars[ReflectionMapScaleScalar] > 0.0f;
    m_userScalars[ReflectionMapScaleScalar] = scale;
    m_desc.reflectionMapScaling = scale;
    return wasPositive != (scale > 0.0f);
}

void BxMaterial::setReflectionMapObjectMasks(uint32_t objectMask, uint32_t lightsObjectMask)
{
    // The masks are kept in the description alone, so getDesc and clone carry them along.
    m_desc.reflectionObjectMask = objectMask;
    m_desc.reflectionLightsObjectMask = lightsObjectMask;
}

BxMaterial::~BxMaterial()
{
    MaterialManager::getInstance().unregisterMaterial(this);
    for (Resource* texture : textures())
        MaterialManager::releaseTexture(texture);
    MaterialManager::getInstance().releaseCustomShader(m_customShader);
}

MaterialDesc BxMaterial::getDesc() const
{
    // The fields overwritten below are those whose current value lives outside m_desc. The texture
    // and shader pointers go out without added references, so the result must not outlive whatever
    // holds them.
    MaterialDesc desc = m_desc;
    desc.name = getName();
    desc.registerEntity = isRegistered();
    desc.customShader = m_customShader;
    desc.customShaderVariation = m_variationIndex;
    const CustomShader::Variation* variation =
        m_customShader != nullptr ? m_customShader->getVariation(m_variationIndex) : nullptr;
    desc.customParameterCount = 0;
    if (variation != nullptr) {
        // Names come from the variation so that the constructor can match the values again.
        // m_customParameters is sized from the same variation, which keeps parameters[i] in range.
        desc.customParameterCount = std::min(getNumCustomParameters(), MaterialDesc::MaxCustomParameters);
        for (uint32_t i = 0; i < desc.customParameterCount; ++i) {
            desc.customParameters[i].name = variation->parameters[i].name;
            std::copy(m_customParameters[i].begin(), m_customParameters[i].end(), desc.customParameters[i].value);
        }
    }
    return desc;
}

BxMaterial* BxMaterial::clone() const
{
    // The constructor takes its own references and fills the parameters but does not compute the
    // attribute words, hence the separate call. The copy comes back with a reference already
    // added.
    auto* copy = new BxMaterial(getDesc());
    copy->updateMaterialAttributes();
    copy->addReference();
    return copy;
}

void BxMaterial::updateRequiredVertexAttributes()
{
    // Rebuilt from the base each time, so a bit from an earlier normal map or variation does not
    // linger. Removals are applied last and win: a variation can drop the tangents that a normal
    // map asks for.
    m_requiredVertexAttributes = BaseVertexAttributes | (m_desc.normalMap != nullptr ? TangentVertexAttribute : 0u);
    if (m_customShader != nullptr) {
        if (const CustomShader::Variation* variation = m_customShader->getVariation(m_variationIndex)) {
            m_requiredVertexAttributes |= variation->addedVertexAttributes;
            m_requiredVertexAttributes &= ~variation->removedVertexAttributes;
        }
    }
}

// Blending rules out testing, then the shader's ignore setting beats its forced one, and the
// texture decides only when none of these applies. m_textureAlpha dates from the last
// updateMaterialAttributes call.
bool BxMaterial::isAlphaTested() const
{
    if (m_desc.alphaBlending)
        return false;
    if (m_customShader != nullptr) {
        if (m_customShader->isAlphaAlwaysIgnored())
            return false;
        if (m_customShader->isAlphaForcedSomewhere())
            return true;
    }
    return m_textureAlpha;
}

// Computes one attribute word per pass kind and LOD level; zero means the material takes no part
// in that pass at that level. The setters in this file do not call it, so a changed map reaches
// the words at the next call.
void BxMaterial::updateMaterialAttributes()
{
    MaterialManager& manager = MaterialManager::getInstance();
    // The emissive map is asked only when there is no albedo map; an albedo map without alpha
    // settles the matter.
    m_textureAlpha = m_desc.albedoMap != nullptr ? textureHasAlpha(m_desc.albedoMap)
                                                      : textureHasAlpha(m_desc.emissiveMap);
    // Without alpha in the texture both are false, so a material described as blending is still
    // treated as opaque unless a custom shader level says otherwise.
    const bool alphaBlended = m_textureAlpha && m_desc.alphaBlending;
    const bool alphaTested = m_textureAlpha && !m_desc.alphaBlending;
    uint32_t normalFormat = MaterialAttributes::NORMAL_MAP_FORMAT_NONE;
    // An alpha channel decides before the pixel format does, and a map that has neither alpha nor
    // the BC5S format counts as three-channel.
    if (m_desc.normalMap != nullptr)
        normalFormat = textureHasAlpha(m_desc.normalMap)                        ? MaterialAttributes::NORMAL_MAP_FORMAT_4CHANNEL
                       : manager.getPixelFormat(*m_desc.normalMap) == PF_BC5S ? MaterialAttributes::NORMAL_MAP_FORMAT_S2CHANNEL
                                                                                : MaterialAttributes::NORMAL_MAP_FORMAT_3CHANNEL;
    const bool albedo = m_desc.albedoMap != nullptr;
    const bool gloss = m_desc.glossMap != nullptr;
    const bool emissive = m_desc.emissiveMap != nullptr;

    // Cleared first, since the passes and levels skipped below are not written and must read as
    // unused.
    for (auto& kind : m_attributeWords)
        std::fill(std::begin(kind), std::end(kind), 0);
    for (uint32_t k = 0; k < NumPassKinds; ++k) {
        const PassKindFlags& pass = PassKinds[k];
        if (m_desc.noShadowCasting && pass.depthOnly)
            continue;
        const bool shading = !pass.depthOnly && pass.colourWrite;
        const bool lighting = shading && pass.lit;
        const bool fog = shading && pass.fog && m_desc.allowFog;
        // MASK_USED goes into each word that gets written, which tells a plain opaque material
        // without maps from an unused entry.
        const uint64_t passBits = (fog ? MaterialAttributes::MASK_ALLOW_FOG : 0) | (lighting ? MaterialAttributes::MASK_LIGHTING : 0) |
                                  (pass.depthOnly ? MaterialAttributes::MASK_DEPTH_VISUALIZATION : 0) | MaterialAttributes::MASK_USED;
        const auto textureBits = [&](bool albedoBit, uint32_t normal, bool glossBit, bool emissiveBit, bool reflection,
                                     bool refraction) {
            return (albedoBit ? MaterialAttributes::MASK_ALBEDOMAP : 0) | (static_cast<uint64_t>(normal) << MaterialAttributes::NORMAL_MAP_FORMAT_SHIFT) |
                   (glossBit ? MaterialAttributes::MASK_GLOSSMAP : 0) | (emissiveBit ? MaterialAttributes::MASK_EMISSIVEMAP : 0) |
                   (reflection ? MaterialAttributes::MASK_REFLECTIONMAP : 0) | (refraction ? MaterialAttributes::MASK_REFRACTIONMAP : 0);
        };
        if (m_customShader == nullptr) {
            if (alphaBlended != pass.alphaBlended)
                continue;
            uint64_t bits = 0;
            // Without shading, the one texture that matters is the one whose alpha is tested:
            // albedo if there is one, else emissive. Materials that are not alpha-tested get no
            // texture bits here, whatever maps they have.
            if (!shading)
                bits = textureBits(alphaTested && albedo, MaterialAttributes::NORMAL_MAP_FORMAT_NONE, false, alphaTested && !albedo && emissive, false,
                                   false);
            else
                bits = textureBits(albedo, lighting ? normalFormat : MaterialAttributes::NORMAL_MAP_FORMAT_NONE, lighting && gloss, emissive,
                                   m_desc.hasReflectionMap, m_desc.hasRefractionMap);
            // Only level 0 is filled, matching getLodLevel, which returns 0 without a custom
            // shader.
            m_attributeWords[k][0] = (alphaBlended ? MaterialAttributes::MASK_ALPHA_BLENDING : 0) | (alphaTested ? MaterialAttributes::MASK_ALPHA_TESTING : 0) |
                                     bits | passBits;
            continue;
        }
        const uint32_t levels = std::min(m_customShader->getNumLodLevels(), NumLodLevels);
        for (uint32_t i = 0; i < levels; ++i) {
            const CustomShader::LodLevel& level = m_customShader->getLodLevelDesc(i);
            bool blend = alphaBlended;
            bool test = alphaTested;
            // Each level chooses for itself: AlphaIgnore makes it opaque, AlphaUse takes blending
            // or testing from the description without asking the texture, and otherwise the
            // texture's alpha counts. Levels of one material can therefore land in different
            // passes.
            if (level.alphaForceMode == CustomShader::AlphaIgnore) {
                blend = test = false;
            } else if (level.alphaForceMode == CustomShader::AlphaUse) {
                blend = m_desc.alphaBlending;
                test = !m_desc.alphaBlending;
            }
            if (blend != pass.alphaBlended)
                continue;
            const uint64_t id =
                m_variationIndex < level.customMaterialIds.size() ? level.customMaterialIds[m_variationIndex] : 0;
            // Unlike the standard branch, this lists the maps in the shadow and prefill passes
            // too.
            m_attributeWords[k][i] = (blend ? MaterialAttributes::MASK_ALPHA_BLENDING : 0) | (test ? MaterialAttributes::MASK_ALPHA_TESTING : 0) |
                                     textureBits(albedo, normalFormat, gloss, emissive, m_desc.hasReflectionMap,
                                                 m_desc.hasRefractionMap) |
                                     passBits | (id << MaterialAttributes::CUSTOM_MATERIAL_ID_SHIFT);
        }
    }
}

uint32_t BxMaterial::getLodLevel(const BxShape*, float distance) const
{
    return m_customShader != nullptr ? m_customShader->getLodLevel(distance) : 0;
}

std::vector<Resource*> BxMaterial::textures() const
{
    // Null slots stay in the list, so callers must expect them. Custom slots past the count are
    // left out, and with them out of the reference counting in the constructor and destructor.
    std::vector<Resource*> list = {m_desc.albedoMap, m_desc.normalMap, m_desc.glossMap, m_desc.emissiveMap};
    const uint32_t count = std::min(m_desc.customTextureCount, MaterialDesc::MaxCustomTextures);
    list.insert(list.end(), m_desc.customTextures, m_desc.customTextures + count);
    return list;
}

Resource* BxMaterial::getCustomTexture(uint32_t index) const
{
    return index < std::min(m_desc.customTextureCount, MaterialDesc::MaxCustomTextures) ? m_desc.customTextures[index]
                                                                                       : nullptr;
}

void BxMaterial::setAlbedoTexture(Resource* texture)
{
    if (texture == m_desc.albedoMap)
        return;
    replaceTexture(m_desc.albedoMap, texture);
    m_texturesNeedValidation = true;
}

void BxMaterial::setNormalTexture(Resource* texture)
{
    if (texture == m_desc.normalMap)
        return;
    replaceTexture(m_desc.normalMap, texture);
    // Whether a normal map is present decides if tangents are required, so gaining or losing one
    // changes the vertex attributes.
    updateRequiredVertexAttributes();
    m_texturesNeedValidation = true;
}

void BxMaterial::setCustomTexture(uint32_t index, Resource* texture)
{
    if (index >= MaterialDesc::MaxCustomTextures)
        return;
    replaceTexture(m_desc.customTextures[index], texture);
    // Setting index 3 while the count is 1 makes the count 4; a lower index leaves it alone. The
    // slot has to lie within the count for the destructor to release it.
    m_desc.customTextureCount = std::max(m_desc.customTextureCount, index + 1);
    m_texturesNeedValidation = true;
}

// Moves the material to another variation of its shader, matching parameters and textures by name
// when keepValues is set. Otherwise parameters become zero, not the shader's defaults, and the
// custom slots end up empty. An index that has no variation leaves the material without parameters
// or custom textures.
void BxMaterial::setCustomShaderVariation(uint32_t variationIndex, bool keepValues)
{
    const CustomShader::Variation* next =
        m_customShader != nullptr ? m_customShader->getVariation(variationIndex) : nullptr;
    if (m_customShader != nullptr && variationIndex != m_variationIndex) {
        const CustomShader::Variation* current = m_customShader->getVariation(m_variationIndex);
        const uint32_t textureCount =
            next != nullptr ? std::min(static_cast<uint32_t>(next->textures.size()), MaterialDesc::MaxCustomTextures)
                            : 0;
        const uint32_t parameterCount = next != nullptr ? static_cast<uint32_t>(next->parameters.size()) : 0;
        const uint32_t heldTextures = std::min(m_desc.customTextureCount, MaterialDesc::MaxCustomTextures);
        // The saved list now stands for the old references, so the slots can be cleared without
        // releasing anything yet.
        std::vector<Resource*> savedTextures(m_desc.customTextures, m_desc.customTextures + heldTextures);
        const std::vector<std::array<float, 4>> savedParameters = m_customParameters;
        std::fill(std::begin(m_desc.customTextures), std::end(m_desc.customTextures), nullptr);
        m_desc.customTextureCount = textureCount;
        m_customParameters.assign(parameterCount, {0.0f, 0.0f, 0.0f, 0.0f});
        if (keepValues && next != nullptr) {
            for (uint32_t i = 0; i < parameterCount; ++i)
                std::copy(next->parameters[i].defaultValue, next->parameters[i].defaultValue + 4,
                          m_customParameters[i].begin());
            uint32_t index = 0;
            // Old values replace the defaults where both variations know the name; the parameter's
            // index may differ between the two.
            for (size_t i = 0; current != nullptr && i < savedParameters.size() && i < current->parameters.size(); ++i)
                if (m_customShader->getParameterIndex(variationIndex, current->parameters[i].name.c_str(), index))
                    m_customParameters[index] = savedParameters[i];
            for (size_t i = 0; current != nullptr && i < savedTextures.size() && i < current->textures.size(); ++i) {
                // The first texture to claim a slot keeps it, and a match past the clamped count
                // has no slot to go to.
                if (savedTextures[i] != nullptr &&
                    m_customShader->getTextureIndex(variationIndex, current->textures[i].name.c_str(), index) &&
                    index < textureCount && m_desc.customTextures[index] == nullptr) {
                    m_desc.customTextures[index] = savedTextures[i];
                    // A carried-over texture gains a reference here and loses the saved one below,
                    // so its count ends where it began and it cannot be destroyed on the way.
                    savedTextures[i]->addReference();
                }
            }
            for (uint32_t i = 0; i < textureCount; ++i) {
                const CustomShader::TextureSlot& slot = next->textures[i];
                // Defaults are loaded just for slots that no old texture claimed.
                if (m_desc.customTextures[i] == nullptr && !slot.defaultFile.empty())
                    m_desc.customTextures[i] = MaterialManager::getInstance().loadTexture(
                        slot.defaultFile.c_str(), slot.wrap, slot.sRGB, nullptr);
            }
        }
        for (Resource* texture : savedTextures)
            MaterialManager::releaseTexture(texture);
        m_variationIndex = variationIndex;
        const uint32_t levels = std::min(m_customShader->getNumLodLevels(), NumLodLevels);
        for (uint32_t i = 0; i < levels; ++i) {
            const std::vector<uint32_t>& ids = m_customShader->getLodLevelDesc(i).customMaterialIds;
            const uint64_t id = variationIndex < ids.size() ? ids[variationIndex] : 0;
            // Only the id in a word depends on the variation, so it is exchanged in place and no
            // other bits are recomputed. Zero words mark unused passes and must stay zero, or an
            // id would make them look used.
            for (auto& kind : m_attributeWords)
                if (kind[i] != 0)
                    kind[i] = MaterialAttributes::withCustomMaterialId(kind[i], static_cast<uint32_t>(id));
        }
    }
    updateRequiredVertexAttributes();
    m_texturesNeedValidation = true;
}

// Every replacement is black, whatever the slot: a made-up texture should show as missing
// rather than pass for real content.
bool BxMaterial::validateTexture(Resource*& slot, uint32_t expectedType, bool optional, bool custom,
                                 StreamQueue* queue)
{
    LogManager& log = LogManager::getInstance();
    const char* shaderFile = m_customShader != nullptr ? m_customShader->getFileName().c_str() : "";
    // Being optional excuses a missing texture but not one of the wrong type, which is replaced
    // either way.
    if (slot != nullptr) {
        const uint32_t type = MaterialManager::getInstance().getTextureType(*slot);
        if (type == expectedType)
            return false;
        // Custom textures name the shader file; the standard ones do not.
        if (custom)
            log.printWarning("Warning: Texture '%s' has wrong type (%s instead of %s) in '%s' (%s).\n",
                             slot->getName().c_str(), textureTypeName(type), textureTypeName(expectedType),
                             getName(), shaderFile);
        else
            log.printWarning("Warning: Texture '%s' has wrong type (%s instead of %s) in '%s'.\n",
                             slot->getName().c_str(), textureTypeName(type), textureTypeName(expectedType),
                             getName());
    } else if (optional) {
        return false;
    }
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Resource* replacement = MaterialManager::getInstance().getSingleColorTexture(black, expectedType, queue);
    MaterialManager::releaseTexture(slot);
    slot = replacement; // the manager's reference becomes the material's
    return true;
}

void BxMaterial::validateTextures(StreamQueue* queue)
{
    // The texture and variation setters raise the flag, so repeated calls cost next to nothing
    // while the textures stay the same.
    if (!m_texturesNeedValidation)
        return;
    m_texturesNeedValidation = false;
    LogManager& log = LogManager::getInstance();
    const CustomShader::Variation* variation =
        m_customShader != nullptr ? m_customShader->getVariation(m_variationIndex) : nullptr;
    if (variation != nullptr) {
        const uint32_t count =
            std::min(static_cast<uint32_t>(variation->textures.size()), MaterialDesc::MaxCustomTextures);
        for (uint32_t i = 0; i < count; ++i) {
            const CustomShader::TextureSlot& slot = variation->textures[i];
            Resource*& texture = m_desc.customTextures[i];
            if (i >= m_desc.customTextureCount)
                texture = nullptr; // the material holds nothing beyond its count
            if (texture == nullptr && !slot.isOptional)
                log.printWarning("Warning: Missing texture '%s' in '%s' (%s).\n", slot.name.c_str(), getName(),
                                 m_customShader->getFileName().c_str());
            // Raising the count brings the replacement under textures(), so its reference is
            // released in the end. With a count of 0 and a replacement in slot 2 the count becomes
            // 3; slots 0 and 1 have been checked by then.
            if (validateTexture(texture, slot.type, slot.isOptional, true, queue))
                m_desc.customTextureCount = std::max(m_desc.customTextureCount, i + 1);
        }
    }
    // Holds pointers to the slots, so that validateTexture swaps the texture in m_desc itself.
    // Without a variation each map is optional and expected to be of type 0, the "2d" of the name
    // table.
    const struct
    {
        Resource** texture;
        const char* name;
        uint32_t type;
        bool optional;
    } standard[] = {
        {&m_desc.albedoMap, "albedo", variation ? variation->albedoType : 0u, !variation || variation->albedoOptional},
        {&m_desc.normalMap, "normal", variation ? variation->normalType : 0u, !variation || variation->normalOptional},
        {&m_desc.glossMap, "gloss", variation ? variation->glossType : 0u, !variation || variation->glossOptional},
        {&m_desc.emissiveMap, "emissive", variation ? variation->emissiveType : 0u,
         !variation || variation->emissiveOptional},
    };
    for (const auto& s : standard) {
        // Only a variation can make a map required, so m_customShader is not null when its file
        // name is read here.
        if (*s.texture == nullptr && !s.optional)
            log.printWarning("Warning: Missing texture '%s' in '%s' (%s).\n", s.name, getName(),
                             m_customShader->getFileName().c_str());
        validateTexture(*s.texture, s.type, s.optional, false, queue);
    }
}

bool BxMaterial::getCustomParameter(uint32_t index, float out[4]) const
{
    if (index >= m_customParameters.size())
        return false;
    std::copy(m_customParameters[index].begin(), m_customParameters[index].end(), out);
    return true;
}

void BxMaterial::setCustomParameter(uint32_t index, const float value[4])
{
    if (index >= m_customParameters.size() || value == nullptr)
        return;
    // Four floats are read whatever size the shader gives the parameter; that size is applied when
    // the constants are written.
    std::copy(value, value + 4, m_customParameters[index].begin());
}

// Binds the textures this shader has slots for, passing over standard maps the material lacks.
// False means a custom texture the shader has a slot for is missing; whatever was bound before
// that point stays bound.
bool BxMaterial::bindTextures(ICommandBuffer& commands, const MaterialShader& shader) const
{
    MaterialManager& manager = MaterialManager::getInstance();
    const Resource* standard[] = {m_desc.albedoMap, m_desc.normalMap, m_desc.glossMap, m_desc.emissiveMap};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t slot = shader.getTextureSlot(1 + MaterialShader::BaseMap + i);
        if (slot != MaterialShader::NoTextureSlot && standard[i] != nullptr)
            commands.setFragmentTexture(slot, manager.getTextureObject(*standard[i]));
    }
    const CustomShader::Variation* variation =
        m_customShader != nullptr ? m_customShader->getVariation(m_variationIndex) : nullptr;
    const uint32_t count =
        variation != nullptr ? std::min<uint32_t>(static_cast<uint32_t>(variation->textures.size()),
                                                  shader.getCustomTextureCount())
                             : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t vertexSlot = shader.getCustomVertexSlot(i);
        const uint8_t fragmentSlot = shader.getCustomFragmentSlot(i);
        // A texture that neither stage uses may be missing without failing the bind.
        if (vertexSlot == MaterialShader::NoTextureSlot && fragmentSlot == MaterialShader::NoTextureSlot)
            continue;
        const Resource* texture = getCustomTexture(i);
        if (texture == nullptr)
            return false;
        ITextureObject* object = manager.getTextureObject(*texture);
        if (vertexSlot != MaterialShader::NoTextureSlot)
            commands.setVertexTexture(vertexSlot, object);
        if (fragmentSlot != MaterialShader::NoTextureSlot)
            commands.setFragmentTexture(fragmentSlot, object);
    }
    return true;
}

// Writes the constants to the offsets the shader gives, within a buffer of the given number of
// floats. A constant that the shader does not use, or that would not fit, is skipped and its place
// in the buffer keeps its old content.
void BxMaterial::writeCheckedUserConstants(float* out, uint32_t floats, const MaterialShader& shader,
                                           const Matrix44& world, const float* const* overrides,
                                           uint32_t overrideCount, const Vector3& cameraPosition,
                                           float distanceBlendFactor) const
{
    const auto fits = [floats](uint16_t offset, uint32_t count) {
        // The end may equal the size: with 16 floats, 4 values fit at offset 12 but not at offset
        // 14, where they would end at 18.
        return offset != MaterialShader::NoOffset && offset + count <= floats;
    };
    const uint16_t matrixOffset = shader.getUserConstantOffset(MaterialShader::ModelMatrix);
    if (fits(matrixOffset, MaterialShader::ModelMatrixFloats))
        writeModelMatrix(out + matrixOffset, world, cameraPosition);
    // The blend factor comes from the caller and the rest from m_userScalars. ParallaxValue must
    // directly follow DistanceBlendInverseAlpha, or the subtraction would give a wrong index.
    for (uint32_t c = MaterialShader::DistanceBlendInverseAlpha; c < MaterialShader::NumUserConstants; ++c) {
        const uint16_t offset = shader.getUserConstantOffset(static_cast<MaterialShader::UserConstant>(c));
        if (fits(offset, 1))
            out[offset] = c == MaterialShader::DistanceBlendInverseAlpha ? distanceBlendFactor
                                                                        : m_userScalars[c - MaterialShader::ParallaxValue];
    }
    // The shader and the material may disagree on the number of parameters; the smaller count
    // keeps both arrays in range.
    const uint32_t parameters =
        std::min<uint32_t>(static_cast<uint32_t>(m_customParameters.size()), shader.getCustomParameterCount());
    const uint16_t* offsets = shader.getCustomParameterOffsets();
    const uint8_t* sizes = shader.getCustomParameterSizes();
    for (uint32_t j = 0; j < parameters; ++j) {
        const uint16_t offset = offsets[j];
        const uint32_t count = std::min<uint32_t>(sizes[j], 4);
        if (!fits(offset, count))
            continue;
        // An override counts for this call alone and leaves the material's value untouched; a null
        // entry falls back to that value. It must supply as many floats as the shader's size asks
        // for, at most 4.
        const float* value = j < overrideCount && overrides[j] != nullptr ? overrides[j] : m_customParameters[j].data();
        if (count == 4)
            std::memcpy(out + offset, value, 4 * sizeof(float));
        else
            std::memcpy(out + offset, value, count * sizeof(float));
    }
}
