#pragma once

#include "base/render/RenderDeviceType.h"

namespace GpuVendorUtil
{
// The vendor named anywhere in a device name, letters compared without regard to case:
// "NVIDIA" first, then "ATI" or "AMD", then "Intel"; GPU_VENDOR_UNKNOWN for none (and null).
GpuVendor getVendorFromName(const char* name);
} // namespace GpuVendorUtil
