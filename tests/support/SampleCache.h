#pragma once

// The engine's sample cache as the program sets it up: chunks made by the chunk loader and
// streamed at once to the audio holder's device.

#include "base/audio/IAudioDevice.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/sound/SampleChunk.h"

#include <memory>

namespace test
{
inline ResourceManager::StreamDevices audioStreamDevices()
{
    ResourceManager::StreamDevices devices;
    devices.audioDevice = IAudioDevice::getInstanceHolder()->get();
    return devices;
}

inline void serveSampleChunks()
{
    ResourceManager::setStreamDevicesSource(&audioStreamDevices);
    ResourceManager::getInstance().addLoader(std::make_unique<GenericResourceLoader<SampleChunk>>(
        ResourceTypeSampleChunk, &SampleChunk::resolveFileName));
}
} // namespace test
