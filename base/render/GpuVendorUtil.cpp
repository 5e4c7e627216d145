/*
 * Finds the vendor by substring tests in a fixed order; the first match wins.
 */
#include "base/render/GpuVendorUtil.h"

#include "base/string/StringUtil.h"

GpuVendor GpuVendorUtil::getVendorFromName(const char* name)
{
    // Must precede the "ATI" test, because "NVIDIA Corporation" also contains those letters.
    if (StringUtil::findNoCase(name, "NVIDIA") != nullptr)
        return GPU_VENDOR_NVIDIA;
    if (StringUtil::findNoCase(name, "ATI") != nullptr || StringUtil::findNoCase(name, "AMD") != nullptr)
        return GPU_VENDOR_AMD;
    if (StringUtil::findNoCase(name, "Intel") != nullptr)
        return GPU_VENDOR_INTEL;
    return GPU_VENDOR_UNKNOWN;
}
