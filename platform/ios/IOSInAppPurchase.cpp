#include "platform/ios/IOSInAppPurchase.h"

#include "base/io/FileManager.h"
#include "base/os/FileUtil.h"
#include "platform/ios/IOSInAppPurchaseImpl.h"

IOSInAppPurchase::IOSInAppPurchase(const char* appName, NetworkReachability* networkAvailability)
    : m_appName(appName != nullptr ? appName : ""), m_networkAvailability(networkAvailability)
{
}

IOSInAppPurchase::~IOSInAppPurchase() = default;

bool IOSInAppPurchase::init(const char* productListName)
{
    const NetworkReachability::State state =
        m_networkAvailability != nullptr ? m_networkAvailability->getState() : NetworkReachability::NotReachable;
    std::string userDirectory;
    FileUtil::getUserDirectory(m_appName.c_str(), userDirectory, true);
    m_productListPath = FileManager::getInstance().getBasePath() + (productListName != nullptr ? productListName : "");
    m_impl = IOSInAppPurchaseImpl::create(m_productListPath.c_str(), userDirectory.c_str(),
                                          state != NetworkReachability::NotReachable);
    if (m_networkAvailability != nullptr)
        m_networkAvailability->addListener(&IOSInAppPurchase::onNetworkStateChanged, this);
    return m_impl != nullptr;
}

void IOSInAppPurchase::onNetworkStateChanged(NetworkReachability::State state, void* purchase)
{
    IOSInAppPurchase* self = static_cast<IOSInAppPurchase*>(purchase);
    if (self->m_impl)
        self->m_impl->setNetworkAvailable(state != NetworkReachability::NotReachable);
}

void IOSInAppPurchase::update(float dtMs)
{
    if (m_impl)
        m_impl->update(dtMs);
}

bool IOSInAppPurchase::isLoaded() const
{
    return m_impl && m_impl->isLoaded();
}

void IOSInAppPurchase::startPurchase(uint32_t productId, Completion completion, void* report)
{
    if (m_impl)
        m_impl->startPurchase(productId, completion, report);
    else if (completion != nullptr)
        completion(ERROR_FAILED, productId, report);
}

void IOSInAppPurchase::finishPurchase(uint32_t productId)
{
    if (m_impl)
        m_impl->finishPurchase(productId);
}

void IOSInAppPurchase::finishPendingPurchase(int32_t index)
{
    if (m_impl)
        m_impl->finishPendingPurchase(index);
}

int32_t IOSInAppPurchase::getNumPendingPurchases() const
{
    return m_impl ? m_impl->getNumPendingPurchases() : 0;
}

int32_t IOSInAppPurchase::getPendingPurchaseProductId(int32_t index) const
{
    return m_impl ? m_impl->getPendingPurchaseProductId(index) : 0;
}

const char* IOSInAppPurchase::getPrice(uint32_t productId) const
{
    return m_impl ? m_impl->getPrice(productId) : nullptr;
}

const char* IOSInAppPurchase::getDescription(uint32_t productId) const
{
    return m_impl ? m_impl->getDescription(productId) : nullptr;
}
