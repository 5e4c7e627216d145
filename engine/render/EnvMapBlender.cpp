/*
 * Loads cube environment maps, keeps a pair of them and draws their weighted mix into the faces
 * and mips of a cube render target. setEnvMap() either does all this at once or leaves a request,
 * which requestLoad() hands to a worker thread; update() must then be called to turn the loaded
 * images into textures, replace the pair and call blend(). The records pass between the threads
 * through m_state: while it is StateRequested they belong to the worker, and update() takes them
 * back at StateReady. The names, weights and slots have no lock, so setEnvMap() and update() must
 * not run at the same time. With blending off, update() returns one of the two loaded maps
 * instead.
 */
#include "engine/render/EnvMapBlender.h"

#include "base/2d/ImageUtilCodecs.h"
#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "base/render/BufferDesc.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/RenderStateDesc.h"
#include "base/render/RenderTargetSetDesc.h"
#include "base/render/TextureObjectDesc.h"
#include "base/shader/AdhocShaderManager.h"
#include "engine/render/TextureUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* ShaderFile = "envmap_blending.cg";
constexpr const char* TargetName = "EnvMap render target";
// Looked up once more for the output format; only its warnings show this name.
constexpr const char* OutputLookupName = "EnvBlendOuput";
constexpr uint32_t OutputFormat = PF_FLOAT_R11G11B10;
// Two 4-byte floats, the mip index and then the weight, as blend() writes them.
constexpr uint32_t ConstantBufferSize = 8;
// The order ties envMap0 to the first map and envMap1 to the second, because blend() binds its
// sources by the same index.
const char* const TextureNames[] = {"envMap0", "envMap1"};
// The index is also the array slice that blend() draws to, so reordering these would put pictures
// on the wrong faces.
const char* const FaceDefines[EnvMapBlender::NumFaces] = {
    "#define POS_X_FACE\n", "#define NEG_X_FACE\n", "#define POS_Y_FACE\n",
    "#define NEG_Y_FACE\n", "#define POS_Z_FACE\n", "#define NEG_Z_FACE\n",
};

// Levels below the top one that a square of that size has.
uint32_t maxMipCount(uint32_t size)
{
    // Halving rounds down: 256 gives 8, 5 gives 2 (5, 2, 1), and both 1 and 0 give 0.
    uint32_t levels = 0;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// Bytes of one face with its whole mip chain, the last level included. A 4x4 face with
// lastMipLevel 2 at 4 bytes a pixel takes 64 + 16 + 4 = 84. The level must stay below 32 for the
// shift to be defined, which loadCubeImage() ensures by checking the mip count first.
uint64_t faceDataSize(const ImageData& image, PixelFormat format)
{
    uint64_t bytes = 0;
    for (uint32_t level = 0; level <= image.lastMipLevel; ++level) {
        const uint32_t side = std::max(image.width >> level, 1u);
        bytes += PixelFormatUtil::getMemorySize64(side, side, 1, format);
    }
    return bytes;
}

void freeImage(ImageData& image)
{
    delete[] image.data;
    // The reset drops the freed pointer, since freeRecords() goes over the same records again
    // after later requests.
    image = ImageData();
}

PixelFormat formatOf(const ImageData& image, const char* name, bool warnRaw = false)
{
    return PixelFormatUtil::getTextureFormat(image.numChannels, image.imageFormat, image.componentType, warnRaw,
                                             name);
}
} // namespace

// Creates nothing yet: the thread starts with the first setEnvMap() call that is not immediate,
// and the render objects are made by the first blend() that has a device and a known output size.
// A null device is accepted, but then no map can be made into a texture.
EnvMapBlender::EnvMapBlender(IRenderDevice* device, bool blendingEnabled)
    : m_blendingEnabled(blendingEnabled ? 1 : 0), m_device(device)
{
}

EnvMapBlender::~EnvMapBlender()
{
    if (m_fileThread.isRunning()) {
        // The stop flag must be set before the signal, so that the woken worker sees it. The
        // worker reads the flag only after a wake-up, so join() waits for a load in progress to
        // end. The records can be freed only after that, as the worker writes to them.
        m_fileThread.requestStop();
        m_wakeUp.signal();
        m_fileThread.join();
    }
    freeRecords();
    releaseSlots();
}

void EnvMapBlender::releaseSlots()
{
    // Both slots hold the same texture when one map fills the pair, and it must be deleted only
    // once.
    if (m_secondMap != m_firstMap)
        delete m_secondMap;
    delete m_firstMap;
    m_firstMap = nullptr;
    m_secondMap = nullptr;
}

void EnvMapBlender::freeRecords()
{
    for (EnvMapLoadRecord& record : m_records) {
        freeImage(record.image);
        record.ok = 0;
    }
}

// Runs on the worker thread as well as on the caller's, so it touches no members. On success the
// caller owns image.data and must release it with freeImage(); on failure the image is already
// freed and reset.
bool EnvMapBlender::loadCubeImage(const std::string& name, ImageData& image)
{
    image = ImageData();
    const char* preferred = TextureUtil::findPreferredFile(name.c_str());
    const bool loaded = ImageUtil::loadImage(preferred, image, 0);
    // The result is either the very pointer passed in, which belongs to the string, or an array
    // that has to be deleted here.
    if (preferred != name.c_str())
        delete[] preferred;
    if (!loaded) {
        LogManager::getInstance().printError("Error: Cannot load the environment map '%s'.\n", name.c_str());
        freeImage(image);
        return false;
    }
    const char* problem = nullptr;
    // The order of the tests matters. A zero width is turned away before the mip count is
    // compared, and the mip limit, at most 31 for a 32-bit width, keeps the shifts in
    // faceDataSize() valid. The data must cover all faces with their mips, because the texture is
    // later created straight from this buffer.
    if (image.kind != ImageKind::Cube || image.depth != 1 || image.numLayers != 1)
        problem = "is not a cube map";
    else if (image.width != image.height || image.width == 0)
        problem = "has faces that are not square";
    else if (image.lastMipLevel > maxMipCount(image.width))
        problem = "has more mip levels than its size";
    else {
        const PixelFormat format = formatOf(image, name.c_str());
        if (format == PF_UNKNOWN)
            problem = "has no texture format";
        else if (image.data == nullptr || uint64_t(image.dataSize) < faceDataSize(image, format) * NumFaces)
            problem = "holds too little data";
    }
    if (problem != nullptr) {
        LogManager::getInstance().printError("Error: Environment map '%s' %s.\n", name.c_str(), problem);
        freeImage(image);
        return false;
    }
    return true;
}

// Expects an image that passed loadCubeImage(). The pixel data stays the caller's, who frees it
// after this returns.
std::unique_ptr<ITextureObject> EnvMapBlender::createCubeTexture(const ImageData& image, const std::string& name)
{
    if (m_device == nullptr)
        return nullptr;
    const PixelFormat format = formatOf(image, name.c_str());
    TextureObjectDesc desc;
    desc.textureType = TextureObjectDesc::TypeCube;
    desc.width = desc.height = image.width;
    desc.mipCount = static_cast<int32_t>(image.lastMipLevel);
    desc.dataHasMips = 1;
    desc.pixelFormat = format;
    desc.initialData = image.data;
    desc.layerDataSize = static_cast<uint32_t>(faceDataSize(image, format));
    desc.minFilter = desc.magFilter = desc.mipFilter = 1;
    desc.addressU = desc.addressV = desc.addressW = TextureObjectDesc::AddressClamp;
    desc.debugName = name.c_str();
    std::unique_ptr<ITextureObject> texture = m_device->createTexture(desc);
    if (texture == nullptr) {
        LogManager::getInstance().printError("Error: Cannot create the environment map '%s'.\n", name.c_str());
        return nullptr;
    }
    // The first map that becomes a texture sets the size and mip count of the blend targets; later
    // maps of another size leave them as they are. blend() draws nothing until this has happened.
    if (m_outputKnown == 0) {
        m_outputKnown = 1;
        m_outputSize = image.width;
        m_outputMipCount = image.lastMipLevel;
        formatOf(image, OutputLookupName, image.rawFormatAccepted == 0);
    }
    return texture;
}

// Empty names and empty slots never match, so a null result means that the map has to be loaded.
ITextureObject* EnvMapBlender::findSlotTexture(const std::string& name) const
{
    if (!name.empty() && name == m_firstName && m_firstMap != nullptr)
        return m_firstMap;
    if (!name.empty() && name == m_secondName && m_secondMap != nullptr)
        return m_secondMap;
    return nullptr;
}

// Takes ownership of both textures, which may be the same one. Old textures that are also in the
// new pair survive: going from A, B to B, C deletes only A, and going to B, A deletes nothing.
void EnvMapBlender::replacePair(ITextureObject* first, ITextureObject* second)
{
    ITextureObject* old[2] = {m_firstMap, m_secondMap};
    if (old[1] == old[0])
        old[1] = nullptr;
    for (ITextureObject* texture : old)
        if (texture != nullptr && texture != first && texture != second)
            delete texture;
    m_firstMap = first;
    m_secondMap = second;
}

void EnvMapBlender::setEnvMap(const char* firstName, const char* secondName, bool immediate, float x)
{
    const std::string first = firstName != nullptr ? firstName : "";
    const std::string second = secondName != nullptr ? secondName : "";
    // A weight that is no number counts as 0.
    if (!(x == x))
        x = 0.0f;
    // Near either end just one map counts, so both names become that map and the other is not
    // loaded. For maps A and B, a weight above HighWeight gives B, B with weight 1, and one below
    // LowWeight gives A, A with weight 0.
    const std::string from = x > HighWeight ? second : first;
    const std::string to = x < LowWeight ? first : second;
    const float w = x < LowWeight ? 0.0f : (x > HighWeight ? 1.0f : x);

    if (immediate) {
        // Clearing the requested names cancels a load in progress: the worker still finishes, but
        // update() finds the names empty and throws its images away. The records are left alone
        // here because the worker may be writing to them.
        m_requestedFirst.clear();
        m_requestedSecond.clear();
        m_pendingFirst.clear();
        m_pendingSecond.clear();
        std::unique_ptr<ITextureObject> made[2];
        // Reuses a texture from the current pair, or else loads one and leaves it owned by made,
        // so that a failure of the other map frees it and the old pair stays unchanged.
        auto obtain = [&](const std::string& name, std::unique_ptr<ITextureObject>& own) -> ITextureObject* {
            if (ITextureObject* found = findSlotTexture(name))
                return found;
            ImageData image;
            if (name.empty() || !loadCubeImage(name, image))
                return nullptr;
            own = createCubeTexture(image, name);
            freeImage(image);
            return own.get();
        };
        ITextureObject* fromTexture = obtain(from, made[0]);
        ITextureObject* toTexture = to == from ? fromTexture : obtain(to, made[1]);
        if (fromTexture == nullptr || toTexture == nullptr)
            return; // the made textures go with their owners
        made[0].release();
        made[1].release();
        replacePair(fromTexture, toTexture);
        m_firstName = from;
        m_secondName = to;
        m_requestedWeight = w;
        m_currentWeight = w;
        if (m_blendingEnabled != 0)
            blend(w);
        return;
    }

    if (!m_fileThread.isRunning())
        m_fileThread.start(&EnvMapBlender::fileProcessThread, this, 0, "EnvmapFileProcessor", ThreadPriority,
                           ThreadStackSize);
    if (getState() == StateIdle) {
        m_requestedFirst = from;
        m_requestedSecond = to;
        m_requestedWeight = w;
        requestLoad();
        return;
    }
    // A request is under way, so see whether the new one needs the same maps. The name of a map
    // that has no weight is ignored. With A, B in progress, asking for B, A at 0.3 is the swapped
    // case and becomes A, B at 0.7, with no new load.
    const bool same = (from == m_requestedFirst || w > HighWeight) && (to == m_requestedSecond || w < LowWeight);
    const bool swapped = (to == m_requestedFirst || w < LowWeight) && (from == m_requestedSecond || w > HighWeight);
    if (same || swapped) {
        m_requestedWeight = same ? w : 1.0f - w;
        // The caller is back at the pair in progress, so an older waiting request must not replace
        // it afterwards.
        m_pendingFirst.clear();
        m_pendingSecond.clear();
        return;
    }
    // Only one request waits at a time; a later call overwrites it, and maps skipped this way are
    // never loaded.
    m_pendingFirst = from;
    m_pendingSecond = to;
    m_pendingWeight = w;
}

// Must be called in StateIdle with the requested names and weight set. Only maps in neither slot
// are loaded: with A, B in the slots, a request for B, C loads C alone. Names enter the slots only
// on success, so a map that failed is tried again when next requested.
void EnvMapBlender::requestLoad()
{
    uint32_t count = 0;
    if (m_requestedFirst != m_firstName && m_requestedFirst != m_secondName)
        m_records[count++].fileName = m_requestedFirst;
    if (m_requestedSecond != m_requestedFirst && m_requestedSecond != m_firstName &&
        m_requestedSecond != m_secondName)
        m_records[count++].fileName = m_requestedSecond;
    m_fileCount = count;
    if (count > 0) {
        // The release store comes after the records and the count are written and before the
        // signal, so the woken worker sees both the state and complete records.
        m_state.store(StateRequested, std::memory_order_release);
        m_wakeUp.signal();
        return;
    }
    // Same pair in the same order and almost the same weight: the state stays idle and the last
    // picture remains in use.
    if (m_requestedFirst == m_firstName && m_requestedSecond == m_secondName &&
        std::fabs(m_currentWeight - m_requestedWeight) <= ReblendDelta)
        return;
    // Nothing to load, but the order or weight changed, so update() can go straight to blending
    // without the worker.
    m_state.store(StateReady, std::memory_order_release);
}

void EnvMapBlender::fileProcessThread(void* userData, const std::atomic<bool>& stopFlag)
{
    auto* self = static_cast<EnvMapBlender*>(userData);
    for (;;) {
        self->m_wakeUp.wait();
        if (stopFlag.load(std::memory_order_relaxed))
            return;
        // Skips wake-ups that bring no request. The acquire load pairs with the release store in
        // requestLoad() and makes the file names and count visible here.
        if (self->m_state.load(std::memory_order_acquire) != StateRequested)
            continue;
        for (uint32_t i = 0; i < self->m_fileCount; ++i) {
            EnvMapLoadRecord& record = self->m_records[i];
            record.ok = loadCubeImage(record.fileName, record.image) ? 1 : 0;
        }
        self->m_state.store(StateReady, std::memory_order_release);
    }
}

ITextureObject* EnvMapBlender::update()
{
    ITextureObject* result = m_targets[m_currentTarget].get();
    if (getState() != StateReady)
        return m_blendingEnabled != 0 ? result : (m_currentWeight < 0.5f ? m_firstMap : m_secondMap);

    if (!m_requestedFirst.empty() && !m_requestedSecond.empty()) {
        bool failed = false;
        for (uint32_t i = 0; i < m_fileCount; ++i)
            failed = failed || m_records[i].ok == 0;
        // A single failed file drops the whole request, and the old pair, names and weight stay in
        // use.
        if (!failed) {
            ITextureObject* first = findSlotTexture(m_requestedFirst);
            ITextureObject* second = findSlotTexture(m_requestedSecond);
            std::unique_ptr<ITextureObject> made[2];
            // Records hold only the maps that were not in a slot, so each made texture fills in
            // what findSlotTexture() missed. One record can serve as both first and second when
            // the two names are equal.
            for (uint32_t i = 0; i < m_fileCount; ++i) {
                made[i] = createCubeTexture(m_records[i].image, m_records[i].fileName);
                if (m_records[i].fileName == m_requestedFirst)
                    first = made[i].get();
                if (m_records[i].fileName == m_requestedSecond)
                    second = made[i].get();
            }
            if (first != nullptr && second != nullptr) {
                for (auto& texture : made)
                    if (texture.get() != first && texture.get() != second)
                        texture.reset();
                // From here the slots own the textures; without the release they would be deleted
                // at the end of this block.
                made[0].release();
                made[1].release();
                replacePair(first, second);
                m_currentWeight = m_requestedWeight;
                m_firstName = m_requestedFirst;
                m_secondName = m_requestedSecond;
                if (m_blendingEnabled != 0)
                    result = blend(m_requestedWeight);
            }
        }
    }

    freeRecords();
    m_requestedFirst.clear();
    m_requestedSecond.clear();
    m_fileCount = 0;
    // Must come after the records are freed and before requestLoad(). That call may return without
    // storing a state, which has to leave the blender idle, and an idle store after it would wipe
    // out the new request.
    m_state.store(StateIdle, std::memory_order_release);
    if (!m_pendingFirst.empty() && !m_pendingSecond.empty()) {
        m_requestedFirst = m_pendingFirst;
        m_requestedSecond = m_pendingSecond;
        m_requestedWeight = m_pendingWeight;
        m_pendingFirst.clear();
        m_pendingSecond.clear();
        requestLoad();
    }
    if (m_blendingEnabled != 0)
        return result;
    return m_currentWeight < 0.5f ? m_firstMap : m_secondMap;
}

bool EnvMapBlender::createBlendResources()
{
    // The setup is attempted once, even if parts of it fail; blend() checks the programs and the
    // constant buffer before using them.
    if (m_resourcesTried)
        return true;
    m_resourcesTried = true;
    RasterizerStateDesc rasterizer;
    rasterizer.fill = 1;
    rasterizer.cullMode = 2;
    m_rasterizerState = m_device->createRasterizerState(rasterizer);
    DepthStencilStateDesc depth;
    depth.depthWrite = 0;
    depth.depthCompare = 1;
    m_depthStencilState = m_device->createDepthStencilState(depth);
    // The defaults: blending off, every channel written.
    const BlendStateDesc blendDesc;
    m_blendState = m_device->createBlendState(blendDesc);
    ConstantBufferDesc bufferDesc;
    bufferDesc.size = ConstantBufferSize;
    m_constantBuffer = m_device->createConstantBuffer(bufferDesc);

    m_layout.textureNames = TextureNames;
    m_layout.textureCount = 2;
    ConstantBufferLayout params("EnvMapBlendingParams");
    // Two scalars: no rows, no columns, as the compiler lays a float out.
    params.addEntry("g_mipIndex", 0, 0, 0);
    params.addEntry("g_blendWeight", 0, 0, 0);
    params.finalize();
    m_layout.setConstantBuffer(0, params);
    // Each face uses the same shader file with its own define and its own bit, 1, 2, 4 and so on.
    // The first failure ends the loop, and blend() passes over faces that have no program.
    for (uint32_t face = 0; face < NumFaces; ++face)
        if (!AdhocShaderManager::getInstance().loadShader(m_device, ShaderFile, nullptr, FaceDefines[face], 1u << face,
                                                          m_layout, m_programs[face])) {
            LogManager::getInstance().printError("Error: Cannot load envmap_blending.cg\n");
            break;
        }
    return true;
}

ITextureObject* EnvMapBlender::blend(float weight)
{
    if (m_device == nullptr || m_outputKnown == 0)
        return m_targets[m_currentTarget].get();
    createBlendResources();
    if (m_targets[0] == nullptr) {
        for (auto& target : m_targets) {
            TextureObjectDesc desc;
            desc.textureType = TextureObjectDesc::TypeCube;
            desc.width = desc.height = m_outputSize;
            desc.mipCount = static_cast<int32_t>(m_outputMipCount);
            desc.pixelFormat = OutputFormat;
            desc.usage = TextureObjectDesc::UsageRenderTarget;
            desc.minFilter = desc.magFilter = desc.mipFilter = 1;
            desc.addressU = desc.addressV = desc.addressW = TextureObjectDesc::AddressClamp;
            desc.debugName = TargetName;
            target = m_device->createTexture(desc);
        }
    }
    // Drawing goes to the target that was not returned last time, so the previous picture stays
    // intact while the new one is made.
    m_currentTarget ^= 1;
    ITextureObject* target = m_targets[m_currentTarget].get();
    ICommandBuffer* commands = m_device->getMainCommandBuffer();
    if (target == nullptr || commands == nullptr)
        return target;

    for (uint32_t face = 0; face < NumFaces; ++face) {
        const ShaderProgramBinding& binding = m_programs[face];
        if (binding.program == nullptr)
            continue;
        for (uint32_t mip = 0; mip <= m_outputMipCount; ++mip) {
            RenderTargetSetDesc targets;
            targets.numColorTargets = 1;
            targets.colorTargets[0].texture = target;
            targets.colorTargets[0].arraySlice = face;
            targets.colorTargets[0].mipLevel = mip;
            // The area covers the whole mip level: a 128 target at mip 3 gives 16, and the size
            // never drops below 1.
            const uint32_t side = std::max(m_outputSize >> mip, 1u);
            commands->setRenderTargets(targets, 0, 0, 0, 0, side, side);
            commands->setRasterizerState(m_rasterizerState.get());
            commands->setDepthStencilState(m_depthStencilState.get());
            commands->setBlendState(m_blendState.get());
            commands->setProgram(binding.program);
            const int32_t bufferSlot = binding.constantBufferSlots[0];
            if (bufferSlot >= 0 && m_constantBuffer != nullptr) {
                const uint32_t slot = static_cast<uint32_t>(bufferSlot);
                if (auto* values = static_cast<float*>(commands->setDynamicConstants(slot, m_constantBuffer.get()))) {
                    // Written again for each pass because the mip index changes; the order follows
                    // the addEntry() calls in createBlendResources().
                    values[0] = static_cast<float>(mip);
                    values[1] = weight;
                }
                commands->setInlineConstants(slot, m_constantBuffer.get());
            }
            ITextureObject* sources[2] = {m_firstMap, m_secondMap};
            for (uint32_t t = 0; t < 2; ++t)
                if (binding.textureSlots[t] >= 0)
                    commands->setFragmentTexture(static_cast<uint32_t>(binding.textureSlots[t]), sources[t]);
            // One triangle per face and mip, with no vertex buffer set here.
            commands->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
            // Takes the sources off their slots after each draw, so this code leaves no binding to
            // a texture that replacePair() may delete later.
            for (uint32_t t = 0; t < 2; ++t)
                if (binding.textureSlots[t] >= 0)
                    commands->setFragmentTexture(static_cast<uint32_t>(binding.textureSlots[t]), nullptr);
        }
    }
    return target;
}
