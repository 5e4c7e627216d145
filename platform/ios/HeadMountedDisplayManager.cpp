#include "platform/ios/HeadMountedDisplayManager.h"

HeadMountedDisplayManager& HeadMountedDisplayManager::getInstance()
{
    static HeadMountedDisplayManager instance;
    return instance;
}
