/*
 * Every caller gets the same process-wide slot, which starts empty.
 */
#include "platform/ios/ICloudDevice.h"

ICloudDevice::Holder* ICloudDevice::getInstanceHolder()
{
    static Holder holder;
    return &holder;
}
