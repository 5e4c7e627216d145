#pragma once

#include <cstdint>

class InAppPurchaseBase
{
public:
    enum ErrorCode : int32_t
    {
        ERROR_OK = 0,
        ERROR_NETWORK_UNAVAILABLE = 1,
        ERROR_PURCHASE_IN_PROGRESS = 2,
        ERROR_FAILED = 3,
        ERROR_CANCELLED = 4,
        ERROR_PENDING_PAYMENT = 5,
    };
    // Called exactly once per purchase, on the main thread.
    using Completion = void (*)(ErrorCode error, uint32_t productId, void* report);

    virtual ~InAppPurchaseBase() = default;
};
