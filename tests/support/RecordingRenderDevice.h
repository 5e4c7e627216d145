#pragma once

// A render device for the rendering tests (and the fuzz targets, which include it directly):
// it keeps what it is given. States keep their descriptions, textures and buffers hold real
// bytes per level and slice, and the command buffer logs every call with its arguments.
// Switches set the answers a real device differs in. Header only, so that the fuzz targets
// can use it without linking test code.

#include "base/3d/PixelFormatUtil.h"
#include "base/render/IProgramObject.h"
#include "base/render/NullRenderDevice.h"
#include "base/render/NullTexture.h"
#include "base/render/NullVertexDeclaration.h"
#include "base/render/RenderStateDesc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test
{
// Live objects of one kind; shared with the objects so that one may outlive the device.
using LiveCount = std::shared_ptr<int32_t>;

class CountedObject
{
public:
    explicit CountedObject(LiveCount count) : m_count(std::move(count)) { ++*m_count; }
    ~CountedObject() { --*m_count; }
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;

private:
    LiveCount m_count;
};

class RecordedRasterizerState : public IRasterizerState, private CountedObject
{
public:
    RecordedRasterizerState(const RasterizerStateDesc& d, LiveCount count) : CountedObject(std::move(count)), desc(d) {}
    const RasterizerStateDesc desc;
};

class RecordedDepthStencilState : public IDepthStencilState, private CountedObject
{
public:
    RecordedDepthStencilState(const DepthStencilStateDesc& d, LiveCount count)
        : CountedObject(std::move(count)), desc(d)
    {
    }
    const DepthStencilStateDesc desc;
};

class RecordedBlendState : public IBlendState, private CountedObject
{
public:
    RecordedBlendState(const BlendStateDesc& d, LiveCount count) : CountedObject(std::move(count)), desc(d) {}
    const BlendStateDesc desc;
};

// Bytes of one level of a texture (all depth slices of a 3D one).
inline uint64_t recordedLevelSize(const TextureObjectDesc& desc, uint32_t level)
{
    const auto side = [level](uint32_t s) { return level < 32 ? std::max<uint32_t>(s >> level, 1) : 1; };
    const uint32_t depth = desc.textureType == TextureObjectDesc::Type3D ? side(desc.depth) : 1;
    return PixelFormatUtil::getMemorySize64(side(desc.width), side(desc.height), depth,
                                            static_cast<PixelFormat>(desc.pixelFormat));
}

// A texture whose levels hold bytes: one block per (slice, level), slices being the cube
// faces or array layers in order. Initial data is read as the engine lays it out: per slice
// every level from the largest down, slices layerDataSize apart when that is given.
class RecordedTexture : public ITextureObject, private CountedObject
{
public:
    RecordedTexture(const TextureObjectDesc& d, LiveCount count) : CountedObject(std::move(count)), desc(d)
    {
        if (d.debugName != nullptr)
            debugName = d.debugName;
        desc.debugName = debugName.c_str();
        numMipmaps = d.mipCount >= 0 ? static_cast<uint32_t>(d.mipCount)
                                     : NullTexture::getAutomaticMipCount(d.width, d.height,
                                                                         d.textureType == TextureObjectDesc::Type3D
                                                                             ? d.depth
                                                                             : 1);
        // The stored levels of a generated chain are the top one only; the rest stay zero.
        const uint32_t levels = numMipmaps + 1;
        const uint32_t slices = getNumFaces() * std::max<uint32_t>(d.layerCount, 1);
        storage.resize(size_t(slices) * levels);
        uint64_t sliceSize = 0;
        for (uint32_t level = 0; level < levels; ++level)
            sliceSize += recordedLevelSize(d, level);
        const uint8_t* data = static_cast<const uint8_t*>(d.initialData);
        const uint32_t dataLevels = d.dataHasMips != 0 ? levels : 1;
        for (uint32_t slice = 0; slice < slices; ++slice) {
            uint64_t offset = slice * (d.layerDataSize != 0 ? d.layerDataSize : sliceSize);
            for (uint32_t level = 0; level < levels; ++level) {
                std::vector<uint8_t>& bytes = storage[size_t(slice) * levels + level];
                const uint64_t size = recordedLevelSize(d, level);
                bytes.assign(size, 0);
                if (data != nullptr && level < dataLevels)
                    std::memcpy(bytes.data(), data + offset, size);
                offset += size;
            }
        }
    }

    uint32_t getTextureType() const override { return desc.textureType; }
    uint32_t getPixelFormat() const override { return desc.pixelFormat; }
    uint32_t getWidth() const override { return desc.width; }
    uint32_t getHeight() const override { return desc.height; }
    uint32_t getDepth() const override { return desc.textureType == TextureObjectDesc::Type3D ? desc.depth : 1; }
    uint32_t getNumFaces() const override { return desc.textureType == TextureObjectDesc::TypeCube ? 6 : 1; }
    uint32_t getNumMipmaps() const override { return numMipmaps; }
    uint32_t getColorSpace() const override { return desc.srgb != 0 ? 1 : 0; }
    uint32_t getSampleCount() const override { return desc.sampleCount; }
    // Any region inside one level; equal ends count one texel. Whole rows at the tight pitch
    // are handed out in place; any other region (and every region with widePitch) goes
    // through a staging copy whose row parts return to the level at unmap, and whose padding
    // bytes are checked there. Block-compressed levels map whole, from the origin only.
    bool map(uint32_t slice, uint32_t level, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t z0,
             uint32_t z1, uint32_t mode, TextureMapDesc& map) override
    {
        std::vector<uint8_t>* bytes = getLevel(slice, level);
        if (bytes == nullptr || m_active.bytes != nullptr || x1 < x0 || y1 < y0 || z1 < z0)
            return false;
        const PixelFormat format = static_cast<PixelFormat>(desc.pixelFormat);
        const auto side = [level](uint32_t s) { return std::max<uint32_t>(level < 32 ? s >> level : 0, 1); };
        const uint32_t levelWidth = side(desc.width);
        if ((PixelFormatUtil::getFormatInfo(format).flags & PixelFormatUtil::FlagCompressed) != 0) {
            if (x0 != 0 || y0 != 0 || z0 != 0)
                return false;
            maps.push_back(MapRecord{slice, level, x0, y0, x1, y1, mode});
            map.pointer = bytes->data();
            map.size = static_cast<uint32_t>(bytes->size());
            map.rowPitch = PixelFormatUtil::getMemorySize(levelWidth, 1, 1, format);
            map.mipLevel = level;
            map.slice = slice;
            return true;
        }
        const uint32_t levelHeight = side(desc.height);
        const uint32_t levelDepth = getDepth() > 1 ? side(desc.depth) : 1;
        const uint32_t w = x1 > x0 ? x1 - x0 : 1;
        const uint32_t h = y1 > y0 ? y1 - y0 : 1;
        const uint32_t d = z1 > z0 ? z1 - z0 : 1;
        if (uint64_t(x0) + w > levelWidth || uint64_t(y0) + h > levelHeight || uint64_t(z0) + d > levelDepth)
            return false;
        maps.push_back(MapRecord{slice, level, x0, y0, x1, y1, mode});
        const uint32_t texel = PixelFormatUtil::getMemorySize(1, 1, 1, format);
        const uint32_t tightPitch = texel * levelWidth;
        const uint32_t rowBytes = texel * w;
        const uint64_t start = (uint64_t(z0) * levelHeight + y0) * tightPitch + uint64_t(x0) * texel;
        map.mipLevel = level;
        map.slice = slice;
        map.x0 = x0;
        map.x1 = x1;
        map.y0 = y0;
        map.y1 = y1;
        map.z0 = z0;
        map.z1 = z1;
        if (!widePitch && w == levelWidth) {
            map.pointer = bytes->data() + start;
            map.rowPitch = tightPitch;
            map.imagePitch = d > 1 ? tightPitch * levelHeight : 0;
            map.size = static_cast<uint32_t>(uint64_t(tightPitch) * h * d);
            return true;
        }
        // At least one byte of padding per row, the pitch rounded up to 256 bytes.
        const uint32_t pitch = widePitch ? (rowBytes / 256 + 1) * 256 : rowBytes;
        m_active = Active{bytes, start, tightPitch, tightPitch * levelHeight, rowBytes, pitch, h, d};
        m_staging.assign(size_t(pitch) * h * d, PaddingByte);
        forEachRow([&](uint8_t* staged, uint8_t* stored) { std::memcpy(staged, stored, rowBytes); });
        map.pointer = m_staging.data();
        map.rowPitch = pitch;
        map.imagePitch = d > 1 ? pitch * h : 0;
        map.size = static_cast<uint32_t>(m_staging.size());
        return true;
    }
    void unmap(TextureMapDesc& map) override
    {
        if (m_active.bytes != nullptr) {
            forEachRow([&](uint8_t* staged, uint8_t* stored) {
                std::memcpy(stored, staged, m_active.rowBytes);
                for (uint32_t b = m_active.rowBytes; b < m_active.pitch; ++b)
                    paddingWrites += staged[b] != PaddingByte ? 1 : 0;
            });
            m_active = Active{};
        }
        map.pointer = nullptr;
    }
    bool textureQueryA() const override { return true; }
    // Level 0 of the face in the asked format (0: the texture's own); the format is recorded.
    bool readPixels(void* destination, uint32_t face, uint32_t, uint32_t pixelFormat) override
    {
        const uint32_t format = pixelFormat != 0 ? pixelFormat : desc.pixelFormat;
        if (readFormats)
            readFormats->push_back(format);
        std::vector<uint8_t>* bytes = getLevel(face, 0);
        if (destination == nullptr || bytes == nullptr)
            return false;
        const uint32_t pitch = PixelFormatUtil::getMemorySize(desc.width, 1, 1, static_cast<PixelFormat>(desc.pixelFormat));
        PixelFormatUtil::convertPixelFormat(bytes->data(), pitch, static_cast<PixelFormat>(desc.pixelFormat), destination,
                                            0, static_cast<PixelFormat>(format), desc.width, desc.height, getDepth());
        return true;
    }
    uint32_t getDataSize(uint32_t, uint32_t) const override { return 0; }
    void textureHookA() override {}

    // Null outside the texture.
    std::vector<uint8_t>* getLevel(uint32_t slice, uint32_t level)
    {
        const size_t index = size_t(slice) * (numMipmaps + 1) + level;
        return level <= numMipmaps && index < storage.size() ? &storage[index] : nullptr;
    }
    uint32_t getNumSlices() const { return static_cast<uint32_t>(storage.size() / (numMipmaps + 1)); }

    // One map call that succeeded.
    struct MapRecord
    {
        uint32_t slice, level, x0, y0, x1, y1, mode;
        bool operator==(const MapRecord&) const = default;
    };
    static constexpr uint8_t PaddingByte = 0xA5;

    TextureObjectDesc desc;
    std::string debugName;
    uint32_t numMipmaps = 0;
    std::vector<std::vector<uint8_t>> storage;
    // Shared with the device: the format of every read-back.
    std::shared_ptr<std::vector<uint32_t>> readFormats;
    // Every map in order.
    std::vector<MapRecord> maps;
    // Maps answer a row pitch wider than the row; taken from the device at creation.
    bool widePitch = false;
    // Padding bytes of staged rows found changed at unmap.
    uint32_t paddingWrites = 0;

private:
    // The staged region between map and unmap.
    struct Active
    {
        std::vector<uint8_t>* bytes = nullptr;
        uint64_t start = 0;
        uint32_t storedPitch = 0;
        uint32_t storedImagePitch = 0;
        uint32_t rowBytes = 0;
        uint32_t pitch = 0;
        uint32_t rows = 0;
        uint32_t depth = 0;
    };
    template <typename F> void forEachRow(F f)
    {
        for (uint32_t z = 0; z < m_active.depth; ++z)
            for (uint32_t row = 0; row < m_active.rows; ++row)
                f(m_staging.data() + (size_t(z) * m_active.rows + row) * m_active.pitch,
                  m_active.bytes->data() + m_active.start + uint64_t(z) * m_active.storedImagePitch +
                      uint64_t(row) * m_active.storedPitch);
    }

    Active m_active;
    std::vector<uint8_t> m_staging;
};

// A vertex declaration that counts itself among the live ones.
class RecordedVertexDeclaration : public NullVertexDeclaration, private CountedObject
{
public:
    RecordedVertexDeclaration(const VertexDeclarationDesc& d, LiveCount count)
        : NullVertexDeclaration(d), CountedObject(std::move(count)), desc(d)
    {
    }
    const VertexDeclarationDesc desc;
};

// Vertex, index and constant buffers: real bytes, the initial data copied in.
template <typename Interface> class RecordedBuffer : public Interface, private CountedObject
{
public:
    RecordedBuffer(const void* initialData, uint32_t size, uint32_t usage, LiveCount count)
        : CountedObject(std::move(count)), bytes(size, 0), usage(usage)
    {
        if (initialData != nullptr)
            std::memcpy(bytes.data(), initialData, size);
    }
    uint32_t getSize() const override { return static_cast<uint32_t>(bytes.size()); }

    std::vector<uint8_t> bytes;
    uint32_t usage;
    uint32_t mapCount = 0;
    // The mode of each vertex or index buffer map, in order.
    std::vector<uint32_t> mapModes;
};

// Vertex and index buffers: a mapped range must lie inside the bytes.
template <typename Interface> class RecordedRangeBuffer : public RecordedBuffer<Interface>
{
public:
    using RecordedBuffer<Interface>::RecordedBuffer;
    void* map(uint32_t offset, uint32_t size, uint32_t mode) override
    {
        ++this->mapCount;
        this->mapModes.push_back(mode);
        return uint64_t(offset) + size <= this->bytes.size() ? this->bytes.data() + offset : nullptr;
    }
    void unmap() override {}
};
using RecordedVertexBuffer = RecordedRangeBuffer<IVertexBuffer>;
using RecordedIndexBuffer = RecordedRangeBuffer<IIndexBuffer>;

class RecordedConstantBuffer : public RecordedBuffer<IConstantBuffer>
{
public:
    using RecordedBuffer::RecordedBuffer;
    void* map() override
    {
        ++mapCount;
        return bytes.data();
    }
    void unmap() override {}
};

// A linked program whose textures have names and a unit per stage (-1 where unused).
class FakeProgramObject : public IProgramObject
{
public:
    struct Slot
    {
        std::string name;
        int32_t vertexUnit;
        int32_t fragmentUnit;
    };

    FakeProgramObject() = default;
    explicit FakeProgramObject(std::vector<Slot> s) : slots(std::move(s)) {}

    int32_t getTextureBinding(uint32_t texture, uint32_t stage) const override
    {
        if (texture >= slots.size() || stage > 1)
            return -1;
        return stage == 0 ? slots[texture].vertexUnit : slots[texture].fragmentUnit;
    }
    const char* getTextureName(uint32_t texture) const override
    {
        return texture < slots.size() ? slots[texture].name.c_str() : nullptr;
    }
    uint32_t getNumTextures() const override { return static_cast<uint32_t>(slots.size()); }
    // The texture index of a name, -1 when the program has none of that name.
    int32_t findTexture(const std::string& name) const
    {
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i].name == name)
                return static_cast<int32_t>(i);
        return -1;
    }

    std::vector<Slot> slots;
};

// One call on the recording command buffer. Fields not used by a kind stay zero.
struct RecordedCall
{
    enum Kind
    {
        BackBufferTarget,
        RenderTargets,
        Program,
        VertexBuffers,
        IndexBuffer,
        VertexTexture,
        FragmentTexture,
        ConstantBuffer,
        Constants, // the bytes written through setDynamicConstants, at setInlineConstants
        DepthStencilState,
        RasterizerState,
        BlendState,
        BeginDebugGroup,
        EndDebugGroup,
        Draw,
        DrawInstanced,
        DrawUserLines,
        DrawUserPoints,
        DrawUserPrimitives,
        BeginQuery,
        EndQuery,
    };

    Kind kind;
    // Slot, count or first value of the call.
    uint32_t slot = 0;
    uint32_t count = 0;
    uint32_t start = 0;
    uint32_t instances = 0;
    uint32_t baseInstance = 0;
    int32_t primitive = 0;
    // Point size or line width of the user-memory draws.
    float size = 0.0f;
    // Viewport of the target calls: x, y, width, height.
    uint32_t viewport[4] = {};
    const void* object = nullptr;
    RenderTargetSetDesc targets;
    // The target calls' clear colours, copied: the caller's arrays may be reused before a
    // test reads the log. The bindings in `targets` point here.
    std::shared_ptr<float[]> clearColors;
    std::string text;
    std::vector<uint8_t> bytes;
    // The vertex buffers of setVertexBuffers, in order.
    std::vector<const void*> buffers;
};

class RecordingCommandBuffer : public ICommandBuffer
{
public:
    int32_t getType() const override { return TypeMain; }
    std::unique_ptr<ICommandList> finishCommandList() override { return nullptr; }
    void setBackBufferTarget(int32_t loadAction, const float*, uint32_t, uint32_t, uint32_t x, uint32_t y,
                             uint32_t width, uint32_t height) override
    {
        RecordedCall& c = add(RecordedCall::BackBufferTarget);
        c.slot = static_cast<uint32_t>(loadAction);
        setViewport(c, x, y, width, height);
    }
    void setRenderTargets(const RenderTargetSetDesc& desc, int32_t, uint32_t, uint32_t x, uint32_t y, uint32_t width,
                          uint32_t height) override
    {
        RecordedCall& c = add(RecordedCall::RenderTargets);
        c.targets = desc;
        c.clearColors.reset(new float[4 * RenderTargetSetDesc::MaxColorTargets]);
        for (uint32_t i = 0; i < RenderTargetSetDesc::MaxColorTargets; ++i) {
            RenderTargetBinding& binding = c.targets.colorTargets[i];
            if (binding.clearColor == nullptr)
                continue;
            std::copy(binding.clearColor, binding.clearColor + 4, &c.clearColors[4 * i]);
            binding.clearColor = &c.clearColors[4 * i];
        }
        setViewport(c, x, y, width, height);
    }
    void setProgram(IProgramObject* program) override { add(RecordedCall::Program).object = program; }
    void setVertexBuffers(IVertexBuffer* const* buffers, uint32_t count, IVertexDeclaration* declaration) override
    {
        RecordedCall& c = add(RecordedCall::VertexBuffers);
        c.count = count;
        c.object = declaration;
        if (buffers != nullptr)
            c.buffers.assign(buffers, buffers + count);
    }
    void setIndexBuffer(IIndexBuffer* buffer) override { add(RecordedCall::IndexBuffer).object = buffer; }
    void setVertexTexture(uint32_t index, ITextureObject* texture) override
    {
        addSlot(RecordedCall::VertexTexture, index, texture);
    }
    void setFragmentTexture(uint32_t index, ITextureObject* texture) override
    {
        addSlot(RecordedCall::FragmentTexture, index, texture);
    }
    void setConstantBuffer(uint32_t index, IConstantBuffer* buffer) override
    {
        addSlot(RecordedCall::ConstantBuffer, index, buffer);
    }
    void* setDynamicConstants(uint32_t index, IConstantBuffer* buffer) override
    {
        if (buffer == nullptr)
            return nullptr;
        std::vector<uint8_t>& memory = m_pending[index];
        memory.assign(buffer->getSize(), 0);
        return memory.data();
    }
    void setInlineConstants(uint32_t index, IConstantBuffer* buffer) override
    {
        RecordedCall& c = addSlot(RecordedCall::Constants, index, buffer);
        auto pending = m_pending.find(index);
        if (pending != m_pending.end())
            c.bytes = pending->second;
    }
    void setDepthStencilState(IDepthStencilState* state) override
    {
        add(RecordedCall::DepthStencilState).object = state;
    }
    void setRasterizerState(IRasterizerState* state) override { add(RecordedCall::RasterizerState).object = state; }
    void setBlendState(IBlendState* state) override { add(RecordedCall::BlendState).object = state; }
    void beginDebugGroup(const char* label) override
    {
        add(RecordedCall::BeginDebugGroup).text = label != nullptr ? label : "";
    }
    void endDebugGroup() override { add(RecordedCall::EndDebugGroup); }
    void draw(uint32_t count, uint32_t start, PrimitiveType type) override
    {
        RecordedCall& c = add(RecordedCall::Draw);
        c.count = count;
        c.start = start;
        c.instances = 1;
        c.primitive = type;
    }
    void drawInstanced(uint32_t count, uint32_t start, uint32_t instanceCount, uint32_t baseInstance,
                       PrimitiveType type) override
    {
        RecordedCall& c = add(RecordedCall::DrawInstanced);
        c.count = count;
        c.start = start;
        c.instances = instanceCount;
        c.baseInstance = baseInstance;
        c.primitive = type;
    }
    void drawUserLines(const void*, uint32_t, uint32_t, uint32_t, uint32_t lineCount, float lineWidth) override
    {
        RecordedCall& c = add(RecordedCall::DrawUserLines);
        c.count = lineCount;
        c.size = lineWidth;
    }
    void drawUserPoints(const void*, uint32_t, uint32_t, uint32_t, uint32_t pointCount, float pointSize) override
    {
        RecordedCall& c = add(RecordedCall::DrawUserPoints);
        c.count = pointCount;
        c.size = pointSize;
    }
    void drawUserPrimitives(const void*, uint32_t, uint32_t, uint32_t, PrimitiveType type,
                            uint32_t vertexCount) override
    {
        RecordedCall& c = add(RecordedCall::DrawUserPrimitives);
        c.count = vertexCount;
        c.primitive = type;
    }
    void beginQuery(IRenderQuery* query) override { add(RecordedCall::BeginQuery).object = query; }
    void endQuery(IRenderQuery* query) override { add(RecordedCall::EndQuery).object = query; }

    uint32_t countOf(RecordedCall::Kind kind) const
    {
        return static_cast<uint32_t>(
            std::count_if(calls.begin(), calls.end(), [kind](const RecordedCall& c) { return c.kind == kind; }));
    }
    // The calls of one kind in order.
    std::vector<const RecordedCall*> callsOf(RecordedCall::Kind kind) const
    {
        std::vector<const RecordedCall*> found;
        for (const RecordedCall& c : calls)
            if (c.kind == kind)
                found.push_back(&c);
        return found;
    }
    void clear()
    {
        calls.clear();
        m_pending.clear();
    }

    std::vector<RecordedCall> calls;

private:
    RecordedCall& add(RecordedCall::Kind kind)
    {
        calls.push_back(RecordedCall{kind});
        return calls.back();
    }
    RecordedCall& addSlot(RecordedCall::Kind kind, uint32_t slot, const void* object)
    {
        RecordedCall& c = add(kind);
        c.slot = slot;
        c.object = object;
        return c;
    }
    static void setViewport(RecordedCall& c, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
    {
        c.viewport[0] = x;
        c.viewport[1] = y;
        c.viewport[2] = width;
        c.viewport[3] = height;
    }

    std::map<uint32_t, std::vector<uint8_t>> m_pending;
};

class RecordingRenderDevice : public NullRenderDevice
{
public:
    // The answers a real device differs in.
    bool viewportOriginTopLeft = false;
    uint32_t maxTextureDimension = 65536;
    bool lateDrawPass = false;
    bool separateResolve = false;
    // Every create call answers null.
    bool failCreation = false;
    // Texture maps answer a row pitch wider than the row (see RecordedTexture::map).
    bool widePitch = false;

    const char* getDeviceName() const override { return "Recording Render Device"; }
    uint32_t getMaxTextureDimension() const override { return maxTextureDimension; }
    bool supportsLateDrawPass() const override { return lateDrawPass; }
    bool isViewportOriginTopLeft() const override { return viewportOriginTopLeft; }
    bool needsSeparateResolveTarget(bool, const char*, IRenderDevice*, const TextureObjectDesc& desc,
                                    TextureObjectDesc& outDesc, bool& outSeparate) override
    {
        if (!separateResolve)
            return false;
        outDesc = desc;
        outSeparate = true;
        return true;
    }

    std::unique_ptr<IRasterizerState> createRasterizerState(const RasterizerStateDesc& desc) override
    {
        return make<RecordedRasterizerState>(desc, liveRasterizerStates);
    }
    std::unique_ptr<IDepthStencilState> createDepthStencilState(const DepthStencilStateDesc& desc) override
    {
        return make<RecordedDepthStencilState>(desc, liveDepthStencilStates);
    }
    std::unique_ptr<IBlendState> createBlendState(const BlendStateDesc& desc) override
    {
        return make<RecordedBlendState>(desc, liveBlendStates);
    }
    std::unique_ptr<ITextureObject> createTexture(const TextureObjectDesc& desc) override
    {
        textureDescs.push_back(desc);
        textureNames.push_back(desc.debugName != nullptr ? desc.debugName : "");
        textureDescs.back().debugName = nullptr;
        textureDescs.back().initialData = nullptr;
        std::unique_ptr<RecordedTexture> texture = make<RecordedTexture>(desc, liveTextures);
        if (texture) {
            texture->readFormats = readFormats;
            texture->widePitch = widePitch;
        }
        return texture;
    }
    std::unique_ptr<IVertexBuffer> createVertexBuffer(const BufferDesc& desc) override
    {
        vertexBufferNames.push_back(desc.debugName != nullptr ? desc.debugName : "");
        return make<RecordedVertexBuffer>(desc.initialData, desc.size, desc.usage, liveBuffers);
    }
    std::unique_ptr<IIndexBuffer> createIndexBuffer(const BufferDesc& desc) override
    {
        return make<RecordedIndexBuffer>(desc.initialData, desc.size, desc.usage, liveBuffers);
    }
    std::unique_ptr<IConstantBuffer> createConstantBuffer(const ConstantBufferDesc& desc) override
    {
        return make<RecordedConstantBuffer>(desc.initialData, desc.size, desc.usage, liveBuffers);
    }
    std::unique_ptr<IVertexDeclaration> createVertexDeclaration(const VertexDeclarationDesc& desc) override
    {
        vertexDeclarationDescs.push_back(desc);
        return make<RecordedVertexDeclaration>(desc, liveDeclarations);
    }
    ICommandBuffer* getMainCommandBuffer() override { return &commandBuffer; }
    void prepareTexturesForSampling(uint32_t count, ITextureObject* const* textures, bool) override
    {
        preparedForSampling.emplace_back(textures, textures + count);
    }
    void prepareTextureForSampling(ITextureObject* texture, bool) override { preparedSingly.push_back(texture); }

    RecordingCommandBuffer commandBuffer;
    // The texture lists handed over for sampling, in order.
    std::vector<std::vector<ITextureObject*>> preparedForSampling;
    // The textures handed over one at a time, in order.
    std::vector<ITextureObject*> preparedSingly;
    // Every texture description asked for, in order (without data or name pointers), and
    // the debug names beside them.
    std::vector<TextureObjectDesc> textureDescs;
    std::vector<std::string> textureNames;
    // The debug name of every vertex buffer asked for, and every vertex declaration, in order.
    std::vector<std::string> vertexBufferNames;
    std::vector<VertexDeclarationDesc> vertexDeclarationDescs;
    // The pixel format of every texture read-back, in order.
    std::shared_ptr<std::vector<uint32_t>> readFormats = std::make_shared<std::vector<uint32_t>>();
    LiveCount liveRasterizerStates = std::make_shared<int32_t>(0);
    LiveCount liveDepthStencilStates = std::make_shared<int32_t>(0);
    LiveCount liveBlendStates = std::make_shared<int32_t>(0);
    LiveCount liveTextures = std::make_shared<int32_t>(0);
    LiveCount liveBuffers = std::make_shared<int32_t>(0);
    LiveCount liveDeclarations = std::make_shared<int32_t>(0);

private:
    template <typename T, typename... A> std::unique_ptr<T> make(A&&... arguments)
    {
        if (failCreation)
            return nullptr;
        return std::make_unique<T>(std::forward<A>(arguments)...);
    }
};

inline RecordedTexture* recorded(ITextureObject* texture) { return dynamic_cast<RecordedTexture*>(texture); }
inline const RecordedRasterizerState* recorded(const IRasterizerState* state)
{
    return dynamic_cast<const RecordedRasterizerState*>(state);
}
} // namespace test
