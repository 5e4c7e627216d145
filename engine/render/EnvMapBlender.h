#pragma once

#include "base/2d/ImageData.h"
#include "base/shader/ShaderBindingLayout.h"
#include "base/thread/Semaphore.h"
#include "base/thread/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class IBlendState;
class IConstantBuffer;
class IDepthStencilState;
class IRasterizerState;
class IRenderDevice;
class ITextureObject;

// The scene's environment cube map as the weighted mix of two environment map files. The
// files load on the "EnvmapFileProcessor" thread (or at once when asked); each new pair or
// weight is blended face by face and level by level into one of two cube render targets.
// Without blending the map of the larger weight is handed out. Textures are made, blended
// and released on the calling (render) thread only.
class EnvMapBlender
{
public:
    static constexpr int32_t StateIdle = 0;
    static constexpr int32_t StateRequested = 1;
    static constexpr int32_t StateReady = 2;
    // Weights at or beyond these ends use one map only.
    static constexpr float LowWeight = 0.001f;
    static constexpr float HighWeight = 0.999f;
    // A weight change up to this much on the same pair does not blend again.
    static constexpr float ReblendDelta = 0.01f;
    static constexpr uint32_t NumFaces = 6;
    static constexpr int32_t ThreadPriority = 2;
    static constexpr uint32_t ThreadStackSize = 512 * 1024;

    EnvMapBlender(IRenderDevice* device, bool blendingEnabled);
    ~EnvMapBlender();
    EnvMapBlender(const EnvMapBlender&) = delete;
    EnvMapBlender& operator=(const EnvMapBlender&) = delete;

    // x: the weight of the second map, 0 the first alone.
    void setEnvMap(const char* firstName, const char* secondName, bool immediate, float x);
    // The environment texture of the frame, or null while no pair was applied.
    ITextureObject* update();
    // Renders the mix into the other target and returns it.
    ITextureObject* blend(float weight);
    static void fileProcessThread(void* userData, const std::atomic<bool>& stopFlag);

    // Decodes the named file (its preferred variant first) as a cube map. A file that is not
    // a complete cube, with square faces and no more levels than its size has, is refused
    // with an error line naming it; the record then holds no data.
    static bool loadCubeImage(const std::string& name, ImageData& image);

    int32_t getState() const { return m_state.load(std::memory_order_acquire); }
    ITextureObject* getFirstMap() const { return m_firstMap; }
    ITextureObject* getSecondMap() const { return m_secondMap; }
    const std::string& getFirstName() const { return m_firstName; }
    const std::string& getSecondName() const { return m_secondName; }
    float getCurrentWeight() const { return m_currentWeight; }
    float getRequestedWeight() const { return m_requestedWeight; }
    const std::string& getRequestedFirst() const { return m_requestedFirst; }
    const std::string& getRequestedSecond() const { return m_requestedSecond; }
    const std::string& getPendingFirst() const { return m_pendingFirst; }
    const std::string& getPendingSecond() const { return m_pendingSecond; }
    uint32_t getFileCount() const { return m_fileCount; }
    const std::string& getLoadName(uint32_t record) const { return m_records[record & 1].fileName; }
    bool isFileThreadRunning() const { return m_fileThread.isRunning(); }
    const std::string& getFileThreadName() const { return m_fileThread.getName(); }
    ITextureObject* getTarget(uint32_t index) const { return m_targets[index & 1].get(); }
    uint32_t getOutputSize() const { return m_outputSize; }
    uint32_t getOutputMipCount() const { return m_outputMipCount; }

private:
    struct EnvMapLoadRecord
    {
        ImageData image;
        std::string fileName;
        uint8_t ok = 0;
    };

    void requestLoad();
    // Null, with a log line, when the device refuses the texture; the image data stays.
    std::unique_ptr<ITextureObject> createCubeTexture(const ImageData& image, const std::string& name);
    // The slot texture of that name, first slot first.
    ITextureObject* findSlotTexture(const std::string& name) const;
    // Puts the pair into the slots, releasing slot textures neither of them is.
    void replacePair(ITextureObject* first, ITextureObject* second);
    void releaseSlots();
    void freeRecords();
    bool createBlendResources();

    std::string m_requestedFirst;
    std::string m_requestedSecond;
    float m_requestedWeight = 0.0f;
    std::string m_pendingFirst;
    std::string m_pendingSecond;
    float m_pendingWeight = 0.0f;
    uint32_t m_fileCount = 0;
    EnvMapLoadRecord m_records[2];
    std::atomic<int32_t> m_state{StateIdle};
    std::string m_firstName;
    std::string m_secondName;
    float m_currentWeight = 0.0f;
    ITextureObject* m_firstMap = nullptr;
    ITextureObject* m_secondMap = nullptr;
    std::unique_ptr<ITextureObject> m_targets[2];
    uint32_t m_currentTarget = 0;
    uint8_t m_outputKnown = 0;
    uint32_t m_outputSize = 0;
    uint32_t m_outputMipCount = 0;
    uint8_t m_blendingEnabled;
    IRenderDevice* m_device;
    std::unique_ptr<IRasterizerState> m_rasterizerState;
    std::unique_ptr<IDepthStencilState> m_depthStencilState;
    std::unique_ptr<IBlendState> m_blendState;
    std::unique_ptr<IConstantBuffer> m_constantBuffer;
    ShaderBindingLayout m_layout;
    ShaderProgramBinding m_programs[NumFaces];
    bool m_resourcesTried = false;
    Thread m_fileThread;
    Semaphore m_wakeUp{0};
};
