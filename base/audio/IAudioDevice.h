#pragma once

#include "base/audio/IAudioSource.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AudioBufferDesc;
struct AudioDeviceParams;
struct AudioLoaderEntry;
struct AudioReverbProperties;
struct AudioSourceDesc;
class IAudioBuffer;

// The one audio device of the process. Everything is called from the main thread. The
// caller of createBuffer and createSource owns the result; sources go before their
// buffers, and all of them before the device.
class IAudioDevice
{
public:
    // Device types of createInstance.
    static constexpr uint32_t SoftwareType = 0;
    static constexpr uint32_t SilentType = 1;
    static constexpr uint32_t DefaultType = 2; // the software mixer

    using Holder = std::unique_ptr<IAudioDevice>;

    virtual ~IAudioDevice() = default;

    virtual bool init(const AudioDeviceParams& params) = 0;
    // Static data, ended by a row with a null extension.
    virtual const AudioLoaderEntry* getLoaderTable() const = 0;
    virtual uint32_t getNumOutputChannels() const = 0;
    // Null when the data cannot be prepared.
    virtual IAudioBuffer* createBuffer(const AudioBufferDesc& desc) = 0;
    virtual IAudioSource* createSource(const AudioSourceDesc& desc) = 0;
    // createSource, then the settings applied as applySettings does. A device that knows its
    // new source's class applies them before the source is listed, without a dispatch.
    virtual IAudioSource* createSourceWithSettings(const AudioSourceDesc& desc, const IAudioSource::Settings& settings);
    virtual void setListenerPosition(float x, float y, float z) = 0;
    // World units per millisecond.
    virtual void setListenerVelocity(float x, float y, float z) = 0;
    virtual void setListenerOrientation(float forwardX, float forwardY, float forwardZ, float upX, float upY,
                                        float upZ) = 0;
    virtual uint32_t getNumReverbEffects() const = 0;
    virtual void createReverbEffect(uint32_t effectIndex, const AudioReverbProperties& first,
                                    const AudioReverbProperties& second, float blend) = 0;
    virtual void setGroupVolume(uint32_t group, float volume) = 0;
    virtual void setGroupFrequencyFilter(uint32_t group, float lowGain, float highGain) = 0;
    virtual const char* getVendor() const = 0;
    virtual const char* getName() const = 0;
    virtual void getVersion(int32_t* major, int32_t* minor) const = 0;

    // Each maximum is the highest value its counter reached.
    virtual uint32_t getNumSources() const = 0;
    virtual uint32_t getMaxNumSources() const = 0;
    virtual uint32_t getNumPlayingSources() const = 0;
    virtual uint32_t getMaxNumPlayingSources() const = 0;
    virtual uint32_t getNumStaticBuffers() const = 0;
    virtual uint32_t getMaxNumStaticBuffers() const = 0;
    virtual uint32_t getNumStreamedBuffers() const = 0;
    virtual uint32_t getMaxNumStreamedBuffers() const = 0;
    virtual uint32_t getMemoryUsage() const = 0;    // bytes
    virtual uint32_t getMaxMemoryUsage() const = 0; // bytes

    virtual bool hasFailed() const = 0;
    virtual void setMasterVolume(float volume) = 0;
    virtual float getMasterVolume() const = 0;
    // Bit 0: muted.
    virtual void setMuteFlags(uint32_t flags) = 0;
    virtual uint32_t getMuteFlags() const = 0;
    // Once per frame, after the listener was set.
    virtual void update() = 0;
    // Device ticks; only differences mean something.
    virtual uint64_t getTime() const = 0;
    virtual double samplesToMilliseconds(uint64_t ticks) const = 0;
    // Appends every playing source.
    virtual void getActiveSources(std::vector<IAudioSource*>& sources) const = 0;

    // The process-wide owner of the device; it deletes a device still held at exit.
    static Holder* getInstanceHolder();
    // Replaces the held device by a new one of the type; a device that does not start is
    // replaced by the silent device. Returns the held device.
    static IAudioDevice* createInstance(Holder* holder, uint32_t type);
};

// Inline: every sample's voice asks for the device. A function-local static: its destructor
// is registered at exit on first use.
inline IAudioDevice::Holder* IAudioDevice::getInstanceHolder()
{
    static Holder holder;
    return &holder;
}
