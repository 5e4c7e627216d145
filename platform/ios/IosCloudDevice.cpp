#include "platform/ios/IosCloudDevice.h"

namespace
{
std::unique_ptr<IosCloudDevice>& instance()
{
    static std::unique_ptr<IosCloudDevice> device;
    return device;
}
} // namespace

IosCloudDevice::IosCloudDevice(const char* appName, NetworkReachability* networkAvailability)
    : m_appName(appName != nullptr ? appName : ""), m_networkAvailability(networkAvailability)
{
}

IosCloudDevice* IosCloudDevice::createInstance(int32_t, const char* appName, NetworkReachability* networkAvailability)
{
    instance() = std::make_unique<IosCloudDevice>(appName, networkAvailability);
    return instance().get();
}

IosCloudDevice* IosCloudDevice::getInstance()
{
    return instance().get();
}

void IosCloudDevice::destroyInstance()
{
    instance().reset();
}
