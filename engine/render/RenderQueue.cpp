#include "engine/render/RenderQueue.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/BufferDesc.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IRenderDevice.h"
#include "engine/material/MaterialShader.h"
#include "engine/render/AtmosphereUtil.h"
#include "engine/render/LightList.h"
#include "engine/render/LightListRasterizer.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/RenderController.h"
#include "engine/material/MaterialShaderKey.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderStats.h"
#include "engine/render/Texture.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/LightSource.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderPassTable.h"
#include "engine/render/RenderView.h"
#include "engine/render/VisibilityLists.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

namespace
{
constexpr uint32_t RendererPassBit = 1u << 20;
constexpr uint32_t RendererModeShift = 21;
constexpr uint32_t RendererQualityShift = 26;
constexpr uint32_t RendererWideShadowFilter = 1u << 28;
constexpr uint32_t RendererSsao = 1u << 29;
constexpr uint32_t RendererSingleSample = 1u << 30;
constexpr uint32_t RendererNoClouds = 1u << 31;
constexpr uint32_t ShapeLowFlags = 0x7;

// Late flag (clear first), rasterizer state, shader, geometry, subset, material, the
// instancable flag (clear first), distance.
bool stateLess(const RenderQueueItem& a, const RenderQueueItem& b)
{
    const uint16_t lateA = a.itemFlags & RenderQueueItem::FlagLate;
    const uint16_t lateB = b.itemFlags & RenderQueueItem::FlagLate;
    if (lateA != lateB)
        return lateA < lateB;
    if (a.rasterizerState != b.rasterizerState)
        return std::less<>()(a.rasterizerState, b.rasterizerState);
    if (a.shader != b.shader)
        return std::less<>()(a.shader, b.shader);
    if (a.geometry != b.geometry)
        return std::less<>()(a.geometry, b.geometry);
    if (a.subset != b.subset)
        return a.subset < b.subset;
    if (a.material != b.material)
        return std::less<>()(a.material, b.material);
    const uint16_t instA = a.itemFlags & RenderQueueItem::FlagInstancable;
    const uint16_t instB = b.itemFlags & RenderQueueItem::FlagInstancable;
    if (instA != instB)
        return instA < instB;
    return a.distance < b.distance;
}

bool sameRun(const RenderQueueItem& a, const RenderQueueItem& b)
{
    return a.subset == b.subset && a.shader == b.shader && a.material == b.material && a.geometry == b.geometry &&
           a.rasterizerState == b.rasterizerState && (b.itemFlags & RenderQueueItem::FlagInstancable) != 0;
}
} // namespace

uint32_t RenderQueue::computeRendererBits(const RendererBitInputs& inputs)
{
    uint32_t bits = 0;
    if (inputs.passIndex == RenderPassTable::PassOpaqueWriteDepth ||
        inputs.passIndex == RenderPassTable::PassOpaqueNoDepthWrite)
        bits |= RendererPassBit;
    bits |= (inputs.debugRenderingMode & 0x1f) << RendererModeShift;
    bits |= std::min<uint32_t>(inputs.shaderQuality, 3) << RendererQualityShift;
    if (inputs.shadowFilterSize > 15)
        bits |= RendererWideShadowFilter;
    if (inputs.ssao)
        bits |= RendererSsao;
    if (inputs.sampleCount < 2)
        bits |= RendererSingleSample;
    if (inputs.cloudsOff)
        bits |= RendererNoClouds;
    return bits;
}

uint64_t RenderQueue::makeShapeWord(uint32_t rendererBits, uint32_t lightEnvironment, uint32_t shapeFlags,
                                    bool geometryInstancing)
{
    uint64_t word = static_cast<uint64_t>(rendererBits | lightEnvironment) << 4;
    word |= shapeFlags & ShapeLowFlags;
    if (geometryInstancing)
        word |= ShapeInstancingFlag;
    return word;
}

void RenderQueue::sortItems(std::vector<RenderQueueItem>& items, bool farToNear)
{
    if (farToNear)
        std::sort(items.begin(), items.end(), [](const RenderQueueItem& a, const RenderQueueItem& b) {
            if (a.distance != b.distance)
                return a.distance > b.distance;
            return stateLess(a, b);
        });
    else
        std::sort(items.begin(), items.end(), stateLess);
}

void RenderQueue::buildInstanceRuns(std::vector<RenderQueueItem>& items,
                                    const std::function<MaterialShader*(const RenderQueueItem&)>& findInstanced)
{
    size_t i = 0;
    while (i < items.size()) {
        RenderQueueItem& first = items[i];
        if ((first.itemFlags & RenderQueueItem::FlagInstancable) == 0 || first.shader == nullptr) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < items.size() && end - i < MaxInstances && sameRun(first, items[end]))
            ++end;
        const uint32_t length = static_cast<uint32_t>(end - i);
        if ((first.itemFlags & RenderQueueItem::FlagTerrainRun) != 0) {
            first.instanceCount = length;
        } else if (length > 1 && findInstanced) {
            if (MaterialShader* instanced = findInstanced(first)) {
                first.shader = instanced;
                first.instanceCount = length;
            }
        }
        i = end;
    }
}

RenderQueue::RenderQueue(RenderController* controller, bool lit) : m_controller(controller), m_lit(lit)
{
    if (lit)
        m_lightGrid = std::make_unique<LightListRasterizer>();
}

RenderQueue::~RenderQueue() = default;

bool RenderQueue::updateConstants(IRenderDevice* device, const PostFxSettings& settings)
{
    if (m_pass == nullptr)
        return false;
    if (m_viewConstants == nullptr && device != nullptr) {
        const auto make = [device](uint32_t size) {
            ConstantBufferDesc desc;
            desc.size = size;
            desc.usage = DynamicUsage;
            return device->createConstantBuffer(desc);
        };
        m_skinningConstants = make(SkinningConstantsSize);
        m_particleConstants = make(ParticleConstantsSize);
        m_viewConstants = make(RenderPass::ViewConstantsSize);
        m_objectConstants = make(ObjectConstantsSize);
        m_instanceTransforms = make(InstanceTransformsSize);
        m_terrainInstances = make(TerrainInstancesSize);
    }
    if (device != nullptr)
        createUserConstantBuffers(*device);
    if (m_viewConstants == nullptr)
        return false;
    void* constants = m_viewConstants->map();
    if (constants == nullptr)
        return false;
    float values[RenderPass::ViewConstantsSize / 4];
    m_pass->fillViewConstants(values, settings);
    if (m_lightGridActive) {
        m_lightGrid->getSliceParams(values[RenderPass::LightGridInverseFirstSliceOffset],
                                    values[RenderPass::LightGridSliceScaleOffset],
                                    values[RenderPass::LightGridSliceBiasOffset]);
        uint32_t pointOffset = 0, spotOffset = 0, total = 0;
        if (m_lightList != nullptr)
            m_lightList->getLightDataOffsets(pointOffset, spotOffset, total);
        // The grid's bits index the point lights and then the spot lights: the shader finds
        // the spot lights 2 texels per point light past the first point light.
        values[RenderPass::LightDataOffsetOffset] = static_cast<float>(pointOffset);
        values[RenderPass::NumLightsOffset] =
            m_lightList != nullptr ? static_cast<float>(m_lightList->getPointLights().size()) : 0.0f;
    }
    const LightEntry* sun = m_lightList != nullptr ? m_lightList->getSunEntry() : nullptr;
    if (sun != nullptr && HardwareScalability::getCurrent().settings.cloudQuality == 0)
        computeSunTerms(*sun->light, m_pass->cameraPosition.y, settings, values + RenderPass::SunTermsOffset);
    std::memcpy(constants, values, sizeof(values));
    m_viewConstants->unmap();
    return true;
}

void RenderQueue::computeSunTerms(const LightSource& sun, float cameraHeight, const PostFxSettings& settings,
                                  float out[4])
{
    Vector3 direction;
    sun.getScatteringDirection(direction);
    const Vector3 colour = sun.getColor() * (MathUtil::Pi * settings.extraterrestrialScale);
    const Vector3 ground = AtmosphereUtil::computeLightColorAtGround(
        direction, colour, cameraHeight, settings.fogPlaneHeight, settings.fogPlaneMieScale, 1.0f, 1.0f);
    const Vector3 rayleigh = AtmosphereUtil::applyRayleighPhase(ground, SunTermCosTheta);
    const float rayleighPhase = AtmosphereUtil::applyRayleighPhase(Vector3(1.0f, 1.0f, 1.0f), SunTermCosTheta).x;
    const float miePhase =
        AtmosphereUtil::cornetteShanksPhase(1.0f, settings.atmosphereCornetteAsymmetry, SunTermCosTheta);
    out[0] = rayleigh.x;
    out[1] = rayleigh.y;
    out[2] = rayleigh.z;
    out[3] = miePhase / rayleighPhase;
}

void RenderQueue::startLightGrid(RenderStats* stats, ThreadPool* pool)
{
    if (!m_lightGridActive)
        return;
    if (stats != nullptr)
        ++stats->lightGridFills;
    // The pass's own view matrix: its view member names the culling view.
    m_lightGrid->startFill(m_pass->ViewMatrices::view, m_pass->projection, pool);
}

void RenderQueue::finishLightGrid(IRenderDevice* device, const PostFxSettings& settings)
{
    if (!m_lightGridActive)
        return;
    m_lightGrid->finishAndUpload(device, m_pass->cameraPosition, settings.fogPlaneHeight, settings.fogPlaneMieScale,
                                 settings.atmosphereMieScale, 1.0f);
}

bool RenderQueue::createUserConstantBuffers(IRenderDevice& device)
{
    if (m_userConstantBufferPointers[0] != nullptr)
        return true;
    for (uint32_t i = 0; i < BxMaterial::NumUserConstantSizeClasses; ++i) {
        ConstantBufferDesc desc;
        desc.size = BxMaterial::SmallestUserConstantSize << i;
        m_userConstantBuffers[i] = device.createConstantBuffer(desc);
        if (m_userConstantBuffers[i] == nullptr || m_userConstantBuffers[i]->getSize() != desc.size) {
            LogManager::getInstance().printError("Error: Failed to create the user constant buffer of %u bytes.\n",
                                                 desc.size);
            for (auto& buffer : m_userConstantBuffers)
                buffer.reset();
            return false;
        }
    }
    for (uint32_t i = 0; i < BxMaterial::NumUserConstantSizeClasses; ++i)
        m_userConstantBufferPointers[i] = m_userConstantBuffers[i].get();
    return true;
}

void RenderQueue::begin(RenderPass* pass, RenderView* view, VisibilityLists* lists)
{
    m_pass = pass;
    m_view = view;
    m_lists = lists;
    m_records.clear();
    m_lightList = lists != nullptr ? lists->getLightList() : nullptr;
    m_lightGridActive = m_lightGrid != nullptr && pass != nullptr && (pass->flags & RenderPass::FlagLit) != 0;
    if (!m_lightGridActive) {
        if (m_lightGrid != nullptr)
            m_lightGrid->setLightList(nullptr);
        return;
    }
    m_lightGrid->setLightList(m_lightList);
    m_lightGrid->setGridSize(LightGridX, LightGridY, LightGridZ);
    m_lightGrid->setDepthRange(pass->nearPlane, LightGridFarDepth, LightGridFirstSliceDepth);
}

void RenderQueue::resetRecording(const float* clearColor, uint32_t indexInSet, uint32_t passCount, float clearDepth)
{
    m_targets = RenderTargetSetDesc();
    m_targets.colorTargets[0].storeMode = STORE_MODE_STORE;
    m_targets.colorTargets[0].clearColor = clearColor;
    m_targets.depthStoreMode = STORE_MODE_STORE;
    m_targets.clearDepth = clearDepth;
    m_clearColorFlag = 0;
    m_depthFlag = 0;
    m_indexInSet = indexInSet;
    m_passCount = passCount;
    m_newEncoder = 1;
    m_lastRecord = -1;
}

void RenderQueue::buildSubmitRecords(RenderTargetSet* targetSet, const float* clearColor, uint32_t indexInSet,
                                     uint32_t passCount, float clearDepth)
{
    m_records.clear();
    if (targetSet == nullptr || m_pass == nullptr)
        return;
    resetRecording(clearColor, indexInSet, passCount, clearDepth);
    static const std::vector<VisibleShape> NoShapes;
    const std::vector<VisibleShape>* shapes = m_lists != nullptr ? &m_lists->shapes : &NoShapes;
    // Only the first pass of a set clears; later ones load what it left.
    const int32_t firstLoad = indexInSet == 0 ? LOAD_ACTION_CLEAR : LOAD_ACTION_LOAD;
    const RenderTargetDesc& set = targetSet->targets;
    RenderTargetBinding& colour = m_targets.colorTargets[0];

    if ((m_pass->flags & RenderPass::FlagShadowMap) != 0) {
        m_targets.depthTexture = set.depthTexture;
        m_targets.depthLoadAction = firstLoad;
        m_depthFlag = 0;
        addSubmitRecord(shapes, RenderPassTable::PassShadowMap, RenderQueueSubmitRecord::ModeDrawList);
        RenderQueueSubmitRecord& last = m_records[static_cast<size_t>(m_lastRecord)];
        last.targets.depthResolveTexture = set.depthResolveTexture;
        last.targets.depthStoreMode = set.depthResolveTexture != nullptr ? STORE_MODE_RESOLVE : STORE_MODE_DONT_CARE;
        return;
    }

    colour.texture = set.colorTexture;
    m_targets.numColorTargets = set.colorTexture != nullptr ? 1 : 0;
    m_targets.depthTexture = set.depthTexture;
    m_clearColorFlag = 0;
    colour.loadAction = firstLoad;
    m_targets.depthLoadAction = firstLoad;
    addSubmitRecord(shapes, RenderPassTable::PassOpaqueWriteDepth, RenderQueueSubmitRecord::ModeDrawList);

    m_clearColorFlag = 0;
    m_depthFlag = 0;
    colour.loadAction = LOAD_ACTION_LOAD;
    m_targets.depthLoadAction = LOAD_ACTION_LOAD;
    if (m_lists != nullptr && m_lists->refractionNeeded != 0) {
        // The refraction copy ends the encoder; without a refraction map the colour is stored.
        m_records[static_cast<size_t>(m_lastRecord)].targets.colorTargets[0].storeMode = STORE_MODE_STORE;
        m_newEncoder = 1;
        addSubmitRecord(&m_lists->refractionShapes, RenderPassTable::PassOpaqueNoDepthWrite,
                        RenderQueueSubmitRecord::ModeAfterRefractionCopy);
    }
    addSubmitRecord(shapes, RenderPassTable::PassAlphaBlending, RenderQueueSubmitRecord::ModeDrawList);
    RenderQueueSubmitRecord& last = m_records[static_cast<size_t>(m_lastRecord)];
    last.targets.colorTargets[0].resolveTexture = set.colorResolveTexture;
    last.targets.colorTargets[0].storeMode =
        set.colorResolveTexture != nullptr ? STORE_MODE_RESOLVE : STORE_MODE_DONT_CARE;
    last.targets.depthResolveTexture = nullptr;
    last.targets.depthStoreMode = STORE_MODE_DONT_CARE;
}

void RenderQueue::addSubmitRecord(const std::vector<VisibleShape>* list, uint32_t passIndex, uint32_t mode)
{
    RenderQueueSubmitRecord record;
    record.mode = mode;
    record.items = list;
    record.passIndex = passIndex;
    record.targets = m_targets;
    record.clearColorFlag = m_clearColorFlag;
    record.depthFlag = m_depthFlag;
    record.indexInSet = m_indexInSet;
    const RenderPassInfo* info = RenderPassTable::getInstance().getPass(passIndex);
    record.name = (m_pass != nullptr ? m_pass->name : std::string()) + " (" + (info != nullptr ? info->name : "") + ")";

    bool merge = m_newEncoder == 0 && m_lastRecord >= 0;
    if (merge) {
        const RenderQueueSubmitRecord& previous = m_records[static_cast<size_t>(m_lastRecord)];
        const RenderTargetBinding& pc = previous.targets.colorTargets[0];
        const RenderTargetBinding& cc = record.targets.colorTargets[0];
        const bool colourOk = pc.texture == nullptr || (pc.texture == cc.texture &&
                                                        (cc.loadAction != LOAD_ACTION_CLEAR || previous.clearColorFlag));
        const bool depthOk = previous.targets.depthTexture == nullptr ||
                             (previous.targets.depthTexture == record.targets.depthTexture &&
                              previous.depthFlag == record.depthFlag &&
                              record.targets.depthLoadAction != LOAD_ACTION_CLEAR);
        merge = colourOk && depthOk;
    }
    if (merge) {
        RenderQueueSubmitRecord& previous = m_records[static_cast<size_t>(m_lastRecord)];
        RenderTargetBinding& pc = previous.targets.colorTargets[0];
        const RenderTargetBinding& cc = record.targets.colorTargets[0];
        const bool hadColour = pc.texture != nullptr;
        if (!hadColour || previous.clearColorFlag) {
            pc.loadAction = cc.loadAction;
            previous.clearColorFlag = record.clearColorFlag;
        } else if (pc.loadAction == LOAD_ACTION_DONT_CARE) {
            pc.loadAction = cc.loadAction;
        }
        pc.texture = cc.texture;
        previous.targets.numColorTargets = record.targets.numColorTargets;
        if (previous.targets.depthTexture == nullptr || previous.targets.depthLoadAction == LOAD_ACTION_DONT_CARE)
            previous.targets.depthLoadAction = record.targets.depthLoadAction;
        previous.targets.depthTexture = record.targets.depthTexture;
        previous.depthFlag = record.depthFlag;
        record.newEncoder = 0;
        m_records.push_back(std::move(record));
    } else {
        record.newEncoder = 1;
        m_records.push_back(std::move(record));
        m_lastRecord = static_cast<int32_t>(m_records.size() - 1);
    }
    m_newEncoder = 0;
}

void RenderQueue::submit(ICommandBuffer* commandBuffer, RenderStats* stats)
{
    if (commandBuffer == nullptr || m_pass == nullptr)
        return;
    m_commandBuffer = commandBuffer;
    IRenderDevice* device = m_pass->renderContext != nullptr ? m_pass->renderContext->device : nullptr;
    std::vector<ITextureObject*> sampled;
    for (const RenderQueueSubmitRecord& record : m_records) {
        if (record.mode == RenderQueueSubmitRecord::ModePostProcessing)
            continue;
        collectSampledTextures(record, sampled);
        const bool forceTargets = !sampled.empty() && device != nullptr;
        if (forceTargets)
            device->prepareTexturesForSampling(static_cast<uint32_t>(sampled.size()), sampled.data(), false);
        const RenderTargetBinding& colour = record.targets.colorTargets[0];
        if (record.items != nullptr)
            collectItems(record.passIndex, m_items, *record.items);
        else
            m_items.clear();
        const bool hasItems = !m_items.empty();
        const bool clears = colour.loadAction == LOAD_ACTION_CLEAR || record.targets.depthLoadAction == LOAD_ACTION_CLEAR;
        const bool resolves = (colour.storeMode == STORE_MODE_RESOLVE || record.targets.depthStoreMode == STORE_MODE_STORE_AND_RESOLVE) &&
                              colour.resolveTexture != colour.texture;
        if (!hasItems && !clears && !resolves && !forceTargets &&
            record.passIndex != RenderPassTable::PassAlphaBlending)
            continue;
        if (record.newEncoder != 0 || forceTargets)
            commandBuffer->setRenderTargets(record.targets, 0, 0, m_pass->x, m_pass->y, m_pass->width, m_pass->height);
        if (hasItems)
            drawItems(m_items, record.passIndex, record.name.c_str(), stats, *commandBuffer);
    }
}

void RenderQueue::collectSampledTextures(const RenderQueueSubmitRecord& record,
                                         std::vector<ITextureObject*>& out) const
{
    out.clear();
    if (m_pass == nullptr || record.mode == RenderQueueSubmitRecord::ModePostProcessing)
        return;
    const RenderContext* context = m_pass->renderContext;
    const uint32_t viewFlags = m_view != nullptr ? m_view->flags : 0;
    // Reflection, refraction and ambient-occlusion maps are sampled here once their
    // renderers make them; the shadow atlas is all there is so far.
    if (record.passIndex == RenderPassTable::PassOpaqueWriteDepth && context != nullptr &&
        context->shadowQuality > 0.0f && (viewFlags & VisibilityLists::ViewShadows) != 0 && m_controller != nullptr &&
        m_controller->getShadowResolveTarget() != nullptr)
        out.push_back(m_controller->getShadowResolveTarget());
}

namespace
{
// One process-wide flag each: the messages would otherwise repeat every frame.
std::atomic<bool> g_missingAttributesLogged{false};
std::atomic<bool> g_missingDepthLogged{false};

constexpr uint32_t ShapeDepthBiasShift = 18;
} // namespace

void RenderQueue::resetOnceMessages()
{
    g_missingAttributesLogged = false;
    g_missingDepthLogged = false;
}

void RenderQueue::collectItems(uint32_t passIndex, std::vector<RenderQueueItem>& out,
                               const std::vector<VisibleShape>& list)
{
    out.clear();
    if (m_pass == nullptr || passIndex == RenderPassTable::PassZPrefill ||
        passIndex == RenderPassTable::PassOpaqueAfterPrefill)
        return;
    const RenderPassTable& table = RenderPassTable::getInstance();
    const RenderPassInfo* info = table.getPass(passIndex);
    if (info == nullptr || m_controller == nullptr)
        return;
    const RenderController* controller = m_controller;
    const PassCategoryFlags* category = table.getCategoryFlags(info->categoryIndex);
    const RenderContext* context = m_pass->renderContext;
    IRasterizerState* rasterizers[4] = {};
    if (m_pass->overrideRasterizerState == nullptr) {
        const uint32_t wireframe = context != nullptr && context->wireframe != 0 && info->wireframeAllowed != 0 ? 1 : 0;
        for (uint32_t level = 0; level < 4; ++level)
            rasterizers[level] = table.getRasterizerState(m_pass->cullMode, wireframe, level);
    }
    const HardwareScalability::Settings& hardware = HardwareScalability::getCurrent().settings;
    RendererBitInputs inputs;
    inputs.passIndex = passIndex;
    inputs.debugRenderingMode = m_pass->debugRenderingMode;
    inputs.shaderQuality = hardware.shaderQuality;
    inputs.shadowFilterSize = hardware.shadowMapFilterSize;
    inputs.ssao = false;
    inputs.sampleCount = m_pass->sampleCount;
    inputs.cloudsOff = hardware.cloudQuality == 0 || (context != nullptr && context->cloudRenderingEnabled == 0);
    const uint32_t rendererBits = computeRendererBits(inputs);
    // Without and with shadows; the receive-shadows flag of each shape picks one.
    uint32_t lightEnvironment[2] = {0, 0};
    if (category != nullptr && category->lit != 0 && (m_pass->flags & RenderPass::FlagLit) != 0 &&
        m_lightList != nullptr) {
        lightEnvironment[0] = static_cast<uint32_t>(m_lightList->getLightEnvironment());
        lightEnvironment[1] = static_cast<uint32_t>(m_lightList->getShadowLightEnvironment());
    }

    for (const VisibleShape& entry : list) {
        BxShape* shape = entry.shape;
        Geometry* geometry = shape != nullptr ? shape->getGeometry() : nullptr;
        if (geometry == nullptr)
            continue;
        const uint32_t shapeFlags = shape->getShapeFlags();
        const uint32_t subsets = geometry->getNumSubsets(0xffffffffu);
        const uint32_t available = static_cast<uint32_t>(geometry->getVertexAttributeMask());
        for (uint32_t subset = 0; subset < subsets; ++subset) {
            BxMaterial* material = shape->getMaterial(geometry->getSubsetMaterialIndex(subset));
            if (material == nullptr)
                continue;
            const uint32_t lod = material->getLodLevel(shape, entry.distance);
            const uint64_t word = material->getAttributes(info->categoryIndex, lod);
            if (word == 0)
                continue;
            if ((material->getRequiredVertexAttributes() & ~available) != 0) {
                if (!g_missingAttributesLogged.exchange(true))
                    LogManager::getInstance().printWarning(
                        "Error: '%s' (%s) doesn't have all required vertex attributes for material '%s'.\n",
                        shape->getName(), geometry->getName(), material->getName());
                continue;
            }
            const uint32_t bits = rendererBits | (entry.fade != 0.0f ? FadeBit : 0u);
            const uint32_t environment = lightEnvironment[(shapeFlags & BxShape::FlagReceiveShadows) != 0 ? 1 : 0];
            const MaterialShaderKey key(word, makeShapeWord(bits, environment, shapeFlags,
                                                            (shapeFlags & BxShape::FlagInstancing) != 0));
            MaterialShader* shader = controller->findMaterialShader(key, available);
            if (shader == nullptr)
                continue;
            RenderQueueItem item;
            item.shape = shape;
            item.material = material;
            item.shader = shader;
            item.geometry = geometry;
            item.rasterizerState = rasterizers[(shapeFlags >> ShapeDepthBiasShift) & 3];
            item.distance = entry.distance;
            item.fade = entry.fade;
            item.subset = subset;
            if (entry.fade == 0.0f && geometry->supportsInstancing() &&
                (shapeFlags & BxShape::FlagSkinning) == 0)
                item.itemFlags |= RenderQueueItem::FlagInstancable;
            if (entry.fade > 0.0f || (shape->getState() & BxShape::HasAlphaTestedMaterial) != 0)
                item.itemFlags |= RenderQueueItem::FlagLate;
            out.push_back(item);
        }
    }
    sortItems(out, (category != nullptr && category->colorWrite != 0 && category->backToFront != 0) ||
                       passIndex == RenderPassTable::PassOpaqueNoDepthWrite);
    buildInstanceRuns(out, [controller](const RenderQueueItem& first) {
        MaterialShaderKey key = first.shader->getKey();
        key.lightEnvShapeAttributes |= ShapeInstancingFlag;
        return controller->findMaterialShader(key, static_cast<uint32_t>(first.geometry->getVertexAttributeMask()));
    });
}

void RenderQueue::drawItems(std::vector<RenderQueueItem>& items, uint32_t passIndex, const char* name,
                            RenderStats* stats, ICommandBuffer& commands)
{
    const RenderPassTable& table = RenderPassTable::getInstance();
    const RenderPassInfo* info = table.getPass(passIndex);
    if (info == nullptr || m_pass == nullptr)
        return;
    const PassCategoryFlags* category = table.getCategoryFlags(info->categoryIndex);
    if (stats != nullptr)
        ++stats->renderPasses;
    commands.beginDebugGroup(name);
    commands.setBlendState(table.getBlendState(info->blendMode, category != nullptr ? category->colorWrite : 0));
    commands.setDepthStencilState(info->depthStencilState);
    if (m_pass->overrideRasterizerState != nullptr)
        commands.setRasterizerState(m_pass->overrideRasterizerState);

    const RenderContext* context = m_pass->renderContext;
    ITextureObject* shadowMap = m_controller != nullptr ? m_controller->getShadowResolveTarget() : nullptr;
    ITextureObject* alphaMask =
        m_controller != nullptr ? m_controller->getAlphaMaskBuffer(m_pass->sampleCount, 2) : nullptr;
    ITextureObject* envMap =
        context != nullptr && context->envMap != nullptr ? context->envMap->getTextureObject() : nullptr;
    ITextureObject* grey =
        context != nullptr && context->greyTexture != nullptr ? context->greyTexture->getTextureObject() : nullptr;
    // No post-processing renderer yet, so no scene depth or ambient occlusion to sample.
    ITextureObject* depthMap = nullptr;
    ITextureObject* lightGridTexture = m_lightGridActive ? m_lightGrid->getGridTexture() : nullptr;
    ITextureObject* lightsTexture = m_lightGridActive ? m_lightGrid->getLightsTexture() : nullptr;
    const Vector3 camera = m_pass->cameraPosition;
    const auto bind = [&commands](const MaterialShader& shader, uint32_t entry, ITextureObject* texture) {
        const uint8_t slot = shader.getTextureSlot(entry);
        if (slot != MaterialShader::NoTextureSlot)
            commands.setFragmentTexture(slot, texture);
    };

    const MaterialShader* boundShader = nullptr;
    const BxMaterial* boundMaterial = nullptr;
    bool materialBound = false;
    IRasterizerState* boundRasterizer = nullptr;
    std::vector<const float*> overrides;
    size_t i = 0;
    while (i < items.size()) {
        RenderQueueItem& item = items[i];
        const size_t step = item.instanceCount >= 2 ? item.instanceCount : 1;
        const MaterialShader& shader = *item.shader;
        if (&shader != boundShader) {
            boundShader = &shader;
            boundMaterial = nullptr;
            commands.setProgram(shader.getProgram());
            const uint16_t viewSlot = shader.getConstantBufferSlot(MaterialShader::RenderArgParameters);
            if (viewSlot != MaterialShader::NoSlot && m_viewConstants != nullptr)
                commands.setConstantBuffer(viewSlot, m_viewConstants.get());
            if (m_lightGridActive) {
                bind(shader, 1 + MaterialShader::ClusterGridBuffer, lightGridTexture);
                bind(shader, 1 + MaterialShader::ClusterLightsBuffer, lightsTexture);
                // The grid holds the light bits itself: no index list is sampled.
                bind(shader, 1 + MaterialShader::ClusterLightIndexListBuffer, nullptr);
            }
            bind(shader, 1 + MaterialShader::EnvMap, envMap);
            bind(shader, 1 + MaterialShader::DepthShadowMap, shadowMap);
            bind(shader, 1 + MaterialShader::AlphaMaskBuffer, alphaMask);
            const uint8_t vertexSlot = shader.getTextureSlot(0);
            if (vertexSlot != MaterialShader::NoTextureSlot)
                commands.setVertexTexture(vertexSlot, grey);
        }
        if (shader.getTextureSlot(1 + MaterialShader::SceneDepthMap) != MaterialShader::NoTextureSlot &&
            depthMap == nullptr) {
            if (!g_missingDepthLogged.exchange(true))
                LogManager::getInstance().printError(
                    "Error: No depth map available, but shape '%s' (%s) with material '%s' uses a custom shader which "
                    "requires reading depth data.\n",
                    item.shape->getName(), item.geometry->getName(), item.material->getName());
            i += step;
            continue;
        }
        if (item.material != boundMaterial) {
            boundMaterial = item.material;
            materialBound = item.material->bindTextures(commands, shader);
        }
        if (!materialBound) {
            i += step;
            continue;
        }
        if (item.rasterizerState != nullptr && item.rasterizerState != boundRasterizer) {
            boundRasterizer = item.rasterizerState;
            commands.setRasterizerState(boundRasterizer);
        }
        overrides.assign(item.material->getNumCustomParameters(), nullptr);
        for (uint32_t p = 0; p < overrides.size(); ++p)
            overrides[p] = item.shape->getShaderParameterOverride(p, item.material);
        item.material->writeUserConstants(commands, shader, item.shape->getWorldMatrix(), overrides.data(),
                                          static_cast<uint32_t>(overrides.size()), camera,
                                          m_userConstantBufferPointers, item.fade);
        GeometryDrawArgs args;
        args.subsetIndex = item.subset;
        args.commandBuffer = &commands;
        if (step >= 2) {
            const uint16_t instanceSlot = shader.getConstantBufferSlot(MaterialShader::InstanceData);
            if (instanceSlot != MaterialShader::NoSlot && m_instanceTransforms != nullptr) {
                auto* out = static_cast<float*>(commands.setDynamicConstants(instanceSlot, m_instanceTransforms.get()));
                for (size_t k = 0; out != nullptr && k < step; ++k)
                    writeInstanceTransform(items[i + k].shape->getWorldMatrix(), camera, out + 12 * k);
            }
            item.geometry->drawInstanced(args, static_cast<uint32_t>(step));
        } else {
            PerDrawConstantLayout layout;
            layout.skinningSlot = shader.getConstantBufferSlot(MaterialShader::SkinningMatrices);
            layout.skinningBlockSize = SkinningConstantsSize;
            layout.particleSlot = shader.getConstantBufferSlot(MaterialShader::ParticleSystemParams);
            item.shape->fillInstanceData(*this, layout, m_skinningConstants.get(), m_particleConstants.get());
            item.geometry->draw(args);
        }
        i += step;
    }
    for (uint32_t unit = 0; unit < 16; ++unit) {
        commands.setVertexTexture(unit, nullptr);
        commands.setFragmentTexture(unit, nullptr);
    }
    commands.endDebugGroup();
}

void RenderQueue::writeInstanceTransform(const Matrix44& world, const Vector3& camera, float out[12])
{
    const float offset[3] = {camera.x, camera.y, camera.z};
    for (int c = 0; c < 3; ++c) {
        out[4 * c + 0] = world.at(0, c);
        out[4 * c + 1] = world.at(1, c);
        out[4 * c + 2] = world.at(2, c);
        out[4 * c + 3] = world.at(3, c) - offset[c];
    }
}

void* RenderQueue::map(uint32_t blockSlot, void* argument)
{
    if (m_commandBuffer == nullptr || argument == nullptr || blockSlot == PerDrawConstantLayout::NoBlock)
        return nullptr;
    return m_commandBuffer->setDynamicConstants(blockSlot, static_cast<IConstantBuffer*>(argument));
}

void RenderQueue::unmap(uint32_t /*blockSlot*/, void* /*argument*/) {}
