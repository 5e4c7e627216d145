#include "platform/ios/IOSInAppPurchase.h"

#include "base/io/FileManager.h"

IOSInAppPurchase::IOSInAppPurchase(const char* appName, NetworkReachability* networkAvailability)
    : m_appName(appName != nullptr ? appName : ""), m_networkAvailability(networkAvailability)
{
}

bool IOSInAppPurchase::init(const char* productListName)
{
    m_productListPath = FileManager::getInstance().getBasePath() + (productListName != nullptr ? productListName : "");
    return false;
}

void IOSInAppPurchase::update(float) {}

void IOSInAppPurchase::startPurchase(uint32_t productId, Completion completion, void* report)
{
    if (completion != nullptr)
        completion(ERROR_FAILED, productId, report);
}

void IOSInAppPurchase::finishPurchase(uint32_t) {}

void IOSInAppPurchase::finishPendingPurchase(int32_t) {}

int32_t IOSInAppPurchase::getPendingPurchaseProductId(int32_t) const
{
    return 0;
}

const char* IOSInAppPurchase::getPrice(uint32_t) const
{
    return nullptr;
}

const char* IOSInAppPurchase::getDescription(uint32_t) const
{
    return nullptr;
}
