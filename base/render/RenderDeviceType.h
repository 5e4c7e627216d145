#pragma once

#include <cstdint>

// The graphics back ends a device can be asked for. Only Metal makes a real device; every
// other value makes the null device. Stored in settings: never renumber.
enum RenderDeviceType : int32_t
{
    RENDER_DEVICE_OPENGL = 0,
    RENDER_DEVICE_D3D11 = 1,
    RENDER_DEVICE_GNM = 2,
    RENDER_DEVICE_NVN = 3,
    RENDER_DEVICE_METAL = 4,
    RENDER_DEVICE_VULKAN = 5,
    RENDER_DEVICE_NULL = 6,
    RENDER_DEVICE_UNKNOWN = 7
};

// Why a device or one of its factories failed; 0 is no error. The application shows one
// message for RENDER_ERROR_DRIVER and another for every other code.
enum RenderErrorCode : int32_t
{
    RENDER_ERROR_NONE = 0,
    RENDER_ERROR_UNSUPPORTED_COLOR_BUFFER_FORMAT = 2,
    RENDER_ERROR_UNSUPPORTED_NULL_BUFFER_FORMAT = 3,
    RENDER_ERROR_UNSUPPORTED_DEPTH_BUFFER_FORMAT = 4,
    RENDER_ERROR_UNSUPPORTED_SHADER_FORMAT = 5,
    RENDER_ERROR_UNSUPPORTED_SHADER_VERSION = 6,
    RENDER_ERROR_INVALID_SHADER_CODE = 7,
    RENDER_ERROR_DRIVER = 8,
    RENDER_ERROR_UNKNOWN_9 = 9,
    RENDER_ERROR_UNKNOWN = 10
};

// The maker of the GPU, as getVendorId answers it.
enum GpuVendor : int32_t
{
    GPU_VENDOR_AMD = 0,
    GPU_VENDOR_NVIDIA = 1,
    GPU_VENDOR_INTEL = 2,
    GPU_VENDOR_S3 = 3,
    GPU_VENDOR_NONE = 4,
    GPU_VENDOR_UNKNOWN = 5
};
