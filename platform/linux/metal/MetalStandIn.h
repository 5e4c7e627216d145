#pragma once

// Controls of the software stand-in behind Metal.h, for tests and for machines that want
// another GPU: what the system offers, what it refuses, and when its GPU runs. Call them from
// one thread (the one that drives the devices).

#include "platform/linux/metal/Metal.h"

#include <string>

namespace mtl::standin
{
constexpr const char* DefaultDeviceName = "Braxen Software GPU";

// Everything back to the defaults: a default device named DefaultDeviceName that supports
// every feature set, memory given, no failures queued, the GPU running. Waits until the GPU
// has run what was committed.
void reset();

void setDefaultDeviceAvailable(bool available);
void setDefaultDeviceName(const std::string& name);
void setFeatureSetSupported(FeatureSet set, bool supported);

// While set, new buffers or textures are refused (null).
void setRefuseBuffers(bool refuse);
void setRefuseTextures(bool refuse);
// Why the last texture descriptor was rejected; empty when none was.
std::string lastTextureRefusal();

// The next committed command buffer ends in the error status with this description, without
// running its commands.
void failNextCommandBuffer(const std::string& description);

// A paused GPU keeps committed command buffers queued until resumeGpu. Waiting for one of
// them while paused blocks, so tests resume before they wait.
void pauseGpu();
void resumeGpu();
// Blocks until every command buffer committed so far has run; while paused, until the one
// running has ended.
void waitUntilGpuIdle();

// Buffers and textures alive now, over all devices: leak checks of the tests.
size_t liveBufferCount();
size_t liveTextureCount();
} // namespace mtl::standin
