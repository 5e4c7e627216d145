#pragma once

#include <memory>
#include <string>

class NetworkReachability;

// The cloud record store for savegames. This platform has no cloud account, so the device
// exists with its name and holds no records.
class IosCloudDevice
{
public:
    IosCloudDevice(const char* appName, NetworkReachability* networkAvailability);

    static IosCloudDevice* createInstance(int32_t flags, const char* appName, NetworkReachability* networkAvailability);
    static IosCloudDevice* getInstance();
    static void destroyInstance();

    void update(float) {}
    const std::string& getAppName() const { return m_appName; }
    NetworkReachability* getNetworkAvailability() const { return m_networkAvailability; }

private:
    std::string m_appName;
    NetworkReachability* m_networkAvailability;
};
