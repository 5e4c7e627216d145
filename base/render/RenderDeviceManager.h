#pragma once

#include "base/render/IRenderDevice.h"
#include "base/render/NativeScreenSize.h"
#include "base/render/RenderDeviceType.h"

#include <functional>
#include <memory>

// The global holder of the one render device: made at start-up, handed out, deleted at
// shutdown (or at exit when still held). Main thread only.
class RenderDeviceManager
{
public:
    // The engine's one holder. Further holders serve tests only.
    static RenderDeviceManager& getInstance();
    RenderDeviceManager();
    ~RenderDeviceManager();
    RenderDeviceManager(const RenderDeviceManager&) = delete;
    RenderDeviceManager& operator=(const RenderDeviceManager&) = delete;

    using DeviceMaker = std::function<std::unique_ptr<IRenderDevice>()>;

    // Makes the device for the type (not initialised yet) and keeps it with the type. A device
    // already held is deleted first. Metal is made by the platform's maker when one is set,
    // else as the null console device of the given screen size (the caller reads its main
    // screen); every other type a 1 x 1 one.
    IRenderDevice* createDevice(RenderDeviceType type, const NativeScreenSize& screen = NativeScreenSize());
    // The platform installs its Metal device here at launch; an empty maker removes it.
    void setMetalDeviceMaker(DeviceMaker maker) { m_metalMaker = std::move(maker); }
    IRenderDevice* getDevice() const { return m_device.get(); }
    RenderDeviceType getDeviceType() const { return m_type; }
    // The driver name of the stored type; "Unknown" outside the known types.
    const char* getDriverName() const;
    // Deletes the device; the type stays.
    void releaseDevice();

private:
    std::unique_ptr<IRenderDevice> m_device;
    RenderDeviceType m_type = RENDER_DEVICE_NULL;
    DeviceMaker m_metalMaker;
};
