// The coin store's and the achievements' files are written by earlier runs, other builds or
// anything else with access to the user folder. The first byte chooses which file the rest
// of the input is: "ppc.bin", "achievements.dat", the product list XML, the achievement list
// text or the store stand-in's transaction file; the others get their usual contents. Each
// is read by its owner, then the store runs one update, one purchase and the update that
// settles it, and the achievements one unlock and one update. Nothing may crash, every
// purchase is answered exactly once and every pending count stays at least 1.
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/os/FileUtil.h"
#include "platform/ios/IOSAchievements.h"
#include "platform/ios/IOSInAppPurchaseImpl.h"
#include "platform/linux/gamekit/GameCenter.h"
#include "platform/linux/storekit/StoreKit.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace
{
enum Kind : uint8_t
{
    PendingCounts = 0,
    AchievementCache = 1,
    ProductList = 2,
    AchievementList = 3,
    TransactionQueue = 4,
    KindCount = 5,
};

const char* const DefaultProducts = "<inAppPurchases>"
                                    "<inAppPurchase productId=\"1\" iosProductId=\"coins.small\" price=\"0.99\"/>"
                                    "<inAppPurchase productId=\"2\" iosProductId=\"coins.big\" price=\"4.99\"/>"
                                    "</inAppPurchases>";
const char* const DefaultAchievements = "<achievements>"
                                        "<achievement id=\"1\" iosId=\"com.sample.first\"/>"
                                        "<achievement id=\"2\" iosId=\"com.sample.second\"/>"
                                        "</achievements>";

const std::string& folder()
{
    static const std::string path = [] {
        char name[] = "/tmp/store_files_fuzz.XXXXXX";
        const char* made = mkdtemp(name);
        if (made == nullptr)
            abort();
        FileManager::getInstance().addLoader(new NativeFileLoader("", "", 10));
        return std::string(made) + "/";
    }();
    return path;
}

void put(const std::string& name, const void* data, size_t size)
{
    std::ofstream out(folder() + name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void removeFile(const char* name)
{
    FileUtil::deleteFile((folder() + name).c_str());
}

void countAnswer(InAppPurchaseBase::ErrorCode, uint32_t, void* answers)
{
    ++*static_cast<int*>(answers);
}

void checkCounts(const IOSInAppPurchaseImpl& store)
{
    for (const auto& [product, count] : store.getPendingProductCounts())
        if (count < 1)
            abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t kind = data[0] % KindCount;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    for (const char* name : {"ppc.bin", "achievements.dat", "products.xml", StoreKit::QueueFileName,
                             GameCenter::StoreFileName})
        removeFile(name);
    put("products.xml", DefaultProducts, std::strlen(DefaultProducts));
    std::string list = DefaultAchievements;
    switch (kind) {
    case PendingCounts:
        put("ppc.bin", body, length);
        break;
    case AchievementCache:
        put("achievements.dat", body, length);
        break;
    case ProductList:
        put("products.xml", body, length);
        break;
    case AchievementList:
        list.assign(reinterpret_cast<const char*>(body), length);
        break;
    default:
        put(StoreKit::QueueFileName, body, length);
        break;
    }

    StoreKit& kit = StoreKit::getInstance();
    kit.reset();
    GameCenter::getInstance().reset();
    {
        auto store = IOSInAppPurchaseImpl::create((folder() + "products.xml").c_str(), folder().c_str(), true);
        kit.waitUntilIdle();
        if (store) {
            checkCounts(*store);
            int answers = 0;
            store->update(16.0f);
            store->startPurchase(1, &countAnswer, &answers);
            store->update(16.0f);
            if (answers != 1)
                abort();
            checkCounts(*store);
            for (int32_t i = 0; i < store->getNumPendingPurchases(); ++i)
                if (store->getPendingPurchaseProductId(i) < 0)
                    abort();
        }
    }
    kit.reset();
    {
        IOSAchievements achievements(folder().c_str());
        achievements.init(list.c_str());
        achievements.unlock(1);
        achievements.update(16.0f);
    }
    GameCenter::getInstance().reset();
    return 0;
}
