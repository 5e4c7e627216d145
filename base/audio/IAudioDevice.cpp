/*
 * Builds the device for a type number and falls back to the silent one when it is unknown or does
 * not start, so a caller that passes a holder gets a device back. createSourceWithSettings is the
 * default for devices without their own version: a null source is returned as it is, without
 * settings.
 */
#include "base/audio/IAudioDevice.h"

#include "base/audio/AudioDeviceParams.h"
#include "base/audio/NullAudioDevice.h"
#include "base/audio/SoftAudioDevice.h"
#include "base/log/LogManager.h"

namespace
{
std::unique_ptr<IAudioDevice> createDevice(uint32_t type)
{
    if (type == IAudioDevice::SilentType)
        return std::make_unique<NullAudioDevice>();
    if (type == IAudioDevice::SoftwareType || type == IAudioDevice::DefaultType)
        return std::make_unique<SoftAudioDevice>();
    // An unknown type takes the path of a device that failed to start.
    return nullptr;
}
} // namespace

IAudioSource* IAudioDevice::createSourceWithSettings(const AudioSourceDesc& desc,
                                                     const IAudioSource::Settings& settings)
{
    IAudioSource* source = createSource(desc);
    if (source != nullptr)
        source->applySettings(settings);
    return source;
}

IAudioDevice* IAudioDevice::createInstance(Holder* holder, uint32_t type)
{
    if (holder == nullptr)
        return nullptr;
    // The old device is destroyed before its successor is built, so its sources and buffers must
    // already be gone.
    holder->reset();
    *holder = createDevice(type);

    AudioDeviceParams params;
    params.numOutputChannels = 0;
    IAudioDevice* device = holder->get();
    if (device != nullptr && device->init(params) && !device->hasFailed())
        return device;

    LogManager::getInstance().printInfo("Warning: Failed to initialize sound system. Defaulting to NULL device.\n");
    // The fallback's own init result is not checked.
    holder->reset();
    *holder = std::make_unique<NullAudioDevice>();
    (*holder)->init(params);
    return holder->get();
}
