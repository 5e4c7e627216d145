/*
 * Keeps at most one device and replaces it on request. createDevice picks the maker from the type,
 * then records the type that was asked for, which getDriverName turns into a name even when a null
 * console device was made.
 */
#include "base/render/RenderDeviceManager.h"

#include "base/log/LogManager.h"
#include "base/render/NullConsoleDevice.h"

namespace
{
// Indexed by RenderDeviceType, so the order must follow that enum: 5 gives Vulkan.
constexpr const char* DriverNames[] = {"OpenGL", "Direct 3D 11", "GNM", "NVN", "Metal", "Vulkan", "NULL", "Unknown"};
constexpr int32_t NumDriverNames = sizeof(DriverNames) / sizeof(DriverNames[0]);
} // namespace

RenderDeviceManager& RenderDeviceManager::getInstance()
{
    static RenderDeviceManager manager;
    return manager;
}

// The log must outlive the holder: a device deleted at exit still removes its log sink.
RenderDeviceManager::RenderDeviceManager() { LogManager::getInstance(); }

RenderDeviceManager::~RenderDeviceManager() = default;

IRenderDevice* RenderDeviceManager::createDevice(RenderDeviceType type, const NativeScreenSize& screen)
{
    // Destroys the old device before the new one is built, so this holder never has two at once.
    m_device.reset();
    if (type == RENDER_DEVICE_METAL && m_metalMaker) {
        m_device = m_metalMaker();
    } else if (type == RENDER_DEVICE_METAL) {
        m_device = std::make_unique<NullConsoleDevice>(screen.width, screen.height);
    } else {
        m_device = std::make_unique<NullConsoleDevice>();
    }
    m_type = type;
    return m_device.get();
}

const char* RenderDeviceManager::getDriverName() const
{
    return m_type >= 0 && m_type < NumDriverNames ? DriverNames[m_type] : "Unknown";
}

void RenderDeviceManager::releaseDevice() { m_device.reset(); }
