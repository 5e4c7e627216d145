/*
 * Connects script functions to the iOS services for stats, achievements, purchases and
 * notifications, and gives fixed answers for features that are not offered here. A call's
 * arguments arrive in inv.arg, the Global_ function passes them to a service, and results go back
 * through inv.ret in the order the declaration lists them. Achievements and the store are fetched
 * anew on each call and may be null, which the functions treat as false, zero, nil or nothing to
 * do. A purchase outlasts its call: a heap-allocated report carries the script callback until the
 * result arrives.
 */
#include "engine/app/PlatformScriptFunctions.h"

#include "base/os/SystemUtil.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/app/EngineManager.h"
#include "platform/ios/IOSAchievements.h"
#include "platform/ios/IOSInAppPurchase.h"
#include "platform/ios/NotificationManager.h"
#include "platform/ios/StatsUtil.h"

#include <cstring>
#include <string>

namespace PlatformScriptFunctions
{
// Short names for the type codes used in the table below. An argument's code has to agree with the
// Value member its Global_ function reads.
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t I = Value::IntType;
constexpr int32_t S = Value::StringType;
// Two lists mean results first, then arguments: a text goes in and an int comes out. A single
// list, as in statsSet, holds arguments only.
const MethodDeclaration statsGetIndex({I}, {S});
const MethodDeclaration statsSet({I, F});
const MethodDeclaration statsGet({F}, {I});
const MethodDeclaration areStatsAvailable({B}, {});
// Two results, an int and a bool, and no arguments. The three availability functions return the
// same pair, so they can share one implementation.
const MethodDeclaration getMultiplayerAvailability({I, B}, {});
const MethodDeclaration getModDownloadAvailability({I, B}, {});
const MethodDeclaration getModUseAvailability({I, B}, {B});
// Default-constructed: no arguments and no results.
const MethodDeclaration resetMultiplayerChecks;
const MethodDeclaration getNetworkError({S}, {});
const MethodDeclaration isGameFullyInstalled({B}, {});
const MethodDeclaration showGameInstallProgress;
const MethodDeclaration syncProfileFiles;
const MethodDeclaration openWebFile({S, S});
const MethodDeclaration initAchievements({S});
const MethodDeclaration hasNativeAchievementGUI({B}, {});
const MethodDeclaration unlockAchievement({I});
const MethodDeclaration getAchievement({B}, {I});
const MethodDeclaration areAchievementsAvailable({B}, {});
const MethodDeclaration getHaveAchievementsChanged({B}, {});
const MethodDeclaration requestUserSignin;
const MethodDeclaration userSignout;
const MethodDeclaration getIsUserSignedIn({B}, {});
const MethodDeclaration inAppInit({S});
const MethodDeclaration inAppIsLoaded({B}, {});
// The third argument is declared as VoidType because it is optional in effect: the function looks
// at the type that really arrived and uses the value only if it is an object.
const MethodDeclaration inAppStartPurchase({I, S, Value::VoidType});
const MethodDeclaration inAppFinishPurchase({I});
const MethodDeclaration inAppGetProductDescription({S}, {I});
const MethodDeclaration inAppGetProductPrice({S}, {I});
const MethodDeclaration inAppGetNumPendingPurchases({I}, {});
const MethodDeclaration inAppGetPendingPurchaseProductId({I}, {I});
const MethodDeclaration inAppFinishPendingPurchase({I});
const MethodDeclaration notificationsLoaded({B}, {});
const MethodDeclaration getNumOfNotifications({I}, {});
// Five texts out for one index in; Global_getNotification relies on this count for its array and
// its loop.
const MethodDeclaration getNotification({S, S, S, S, S}, {I});
const MethodDeclaration addNotificationFilter({S, S});
const MethodDeclaration netGetTime({I}, {});
} // namespace PlatformScriptFunctions

// The end of a purchase begun by inAppStartPurchase: calls the script function by name with the
// error and the product id, then destroys the report. The context is the report itself and is gone
// afterwards, so it may be passed here only once.
void ScriptingInAppPurchaseReport::StaticCallback(InAppPurchaseBase::ErrorCode error, uint32_t productId,
                                                  void* context)
{
    ScriptingInAppPurchaseReport* report = static_cast<ScriptingInAppPurchaseReport*>(context);
    if (report == nullptr)
        return;
    // Without a script system there is nobody to call, but the report is still deleted below.
    if (LuaScriptSystem* system = LuaScriptSystem::getInstance()) {
        MethodInvocation invocation;
        // Resets the type tags before the two used slots are filled, so that no slot carries a
        // stale type into the call.
        invocation.clearTypes();
        invocation.arg[0].m_type = Value::IntType;
        invocation.arg[0].i = error;
        invocation.arg[1].m_type = Value::UIntType;
        invocation.arg[1].u = productId;
        // Two arguments are passed and no result is expected. The target may be null, in which
        // case the function is called without one.
        system->callFunction(report->callbackName.c_str(), invocation, 2, 0, report->target);
        // Released only after the call, because the reference keeps the target alive while its
        // function runs.
        if (report->target != nullptr)
            system->releaseReference(report->target);
    }
    delete report;
}

namespace
{
// A copy the binding frees after the push.
void setOwnedText(Value& value, const std::string& text)
{
    // One char more than the length, for the terminator: "abc" takes 4. The buffer comes from
    // new[], so whoever frees it has to use delete[].
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    value.m_type = Value::StringType;
    // This flag hands the buffer over; without it the copy would never be freed.
    value.m_ownsBuffer = 1;
    value.s = copy;
}

// Looked up on each call and not cached, so a manager created or removed later is noticed. Callers
// must test for null.
IOSAchievements* achievements()
{
    return EngineManager::getInstance().getAchievements();
}

// Same rule as for achievements: the result can be null and is not kept between calls.
IOSInAppPurchase* inAppPurchase()
{
    return EngineManager::getInstance().getInAppPurchase();
}

// Turns a stat's name into the index that statsSet and statsGet work with, so a script looks it up
// first.
void Global_statsGetIndex(MethodInvocation& inv)
{
    inv.ret[0].setInt(StatsUtil::getIndex(inv.arg[0].s));
}

void Global_statsSet(MethodInvocation& inv)
{
    StatsUtil::set(inv.arg[0].i, inv.arg[1].f);
}

void Global_statsGet(MethodInvocation& inv)
{
    inv.ret[0].setFloat(StatsUtil::get(inv.arg[0].i));
}

void Global_areStatsAvailable(MethodInvocation& inv)
{
    inv.ret[0].setBool(StatsUtil::areAvailable());
}

// The shared answer of the three availability functions: the int 1 and false. Both slots are
// filled to match the declared pair.
void notAvailable(MethodInvocation& inv)
{
    inv.ret[0].setInt(1);
    inv.ret[1].setBool(false);
}

void Global_getMultiplayerAvailability(MethodInvocation& inv) { notAvailable(inv); }
void Global_getModDownloadAvailability(MethodInvocation& inv) { notAvailable(inv); }
// The bool argument is ignored, so either value gets the same answer.
void Global_getModUseAvailability(MethodInvocation& inv) { notAvailable(inv); }
void Global_resetMultiplayerChecks(MethodInvocation&) {}
// Left nil: there is no network error to tell.
void Global_getNetworkError(MethodInvocation&) {}
// True without any check, so a script that waits for the installation goes on at once and has no
// need of the progress display.
void Global_isGameFullyInstalled(MethodInvocation& inv) { inv.ret[0].setBool(true); }
void Global_showGameInstallProgress(MethodInvocation&) {}
void Global_syncProfileFiles(MethodInvocation&) {}

void Global_openWebFile(MethodInvocation& inv)
{
    SystemUtil::openWebFile(inv.arg[0].s, inv.arg[1].s);
}

// Does nothing when there is no achievements object, and the script is not told;
// areAchievementsAvailable is the way to find out.
void Global_initAchievements(MethodInvocation& inv)
{
    if (IOSAchievements* list = achievements())
        list->init(inv.arg[0].s);
}

void Global_hasNativeAchievementGUI(MethodInvocation& inv)
{
    IOSAchievements* list = achievements();
    // The null test comes first and && stops there, so a missing object gives false and is never
    // used.
    inv.ret[0].setBool(list != nullptr && list->hasNativeGUI());
}

void Global_unlockAchievement(MethodInvocation& inv)
{
    // The id is read as unsigned here and in getAchievement, so both name the same achievement for
    // the same number.
    if (IOSAchievements* list = achievements())
        list->unlock(inv.arg[0].u);
}

void Global_getAchievement(MethodInvocation& inv)
{
    IOSAchievements* list = achievements();
    inv.ret[0].setBool(list != nullptr && list->getAchievement(inv.arg[0].u));
}

void Global_areAchievementsAvailable(MethodInvocation& inv)
{
    IOSAchievements* list = achievements();
    inv.ret[0].setBool(list != nullptr && list->areAvailable());
}

void Global_getHaveAchievementsChanged(MethodInvocation& inv)
{
    IOSAchievements* list = achievements();
    inv.ret[0].setBool(list != nullptr && list->getHaveChanged());
}

void Global_requestUserSignin(MethodInvocation&) {}
void Global_userSignout(MethodInvocation&) {}
// Matches the two empty functions above: a sign-in request changes nothing, so the answer stays
// false.
void Global_getIsUserSignedIn(MethodInvocation& inv) { inv.ret[0].setBool(false); }

void Global_inAppInit(MethodInvocation& inv)
{
    if (IOSInAppPurchase* store = inAppPurchase())
        store->init(inv.arg[0].s);
}

void Global_inAppIsLoaded(MethodInvocation& inv)
{
    IOSInAppPurchase* store = inAppPurchase();
    inv.ret[0].setBool(store != nullptr && store->isLoaded());
}

// Packs the callback name and the optional target into a report and gives it to the store as
// context. The report then belongs to the callback, which deletes it; this function must not touch
// it after either branch below.
void Global_inAppStartPurchase(MethodInvocation& inv)
{
    auto* report = new ScriptingInAppPurchaseReport;
    // Copied into a std::string, because the result may arrive long after this call's arguments
    // are gone.
    report->callbackName = inv.arg[1].s;
    // Only a table is a target; its reference passes to the report.
    Value& target = inv.arg[2];
    if (target.m_type == Value::ObjectType) {
        report->target = target.object;
        // Leaves the report as the one holder, so the reference is released once, in
        // StaticCallback, and not also with the arguments.
        target.object = nullptr;
    }
    // Without a store the callback is run directly with ERROR_FAILED, so the script hears of the
    // failure and the report is freed. In that case the script's function runs before
    // inAppStartPurchase has returned.
    if (IOSInAppPurchase* store = inAppPurchase())
        store->startPurchase(inv.arg[0].u, &ScriptingInAppPurchaseReport::StaticCallback, report);
    else
        ScriptingInAppPurchaseReport::StaticCallback(InAppPurchaseBase::ERROR_FAILED, inv.arg[0].u, report);
}

void Global_inAppFinishPurchase(MethodInvocation& inv)
{
    if (IOSInAppPurchase* store = inAppPurchase())
        store->finishPurchase(inv.arg[0].u);
}

void Global_inAppGetProductDescription(MethodInvocation& inv)
{
    // With no store the result is not written and the script gets nil, so a script should test it
    // before showing it. The price below behaves the same way.
    if (IOSInAppPurchase* store = inAppPurchase())
        inv.ret[0].setString(store->getDescription(inv.arg[0].u));
}

void Global_inAppGetProductPrice(MethodInvocation& inv)
{
    if (IOSInAppPurchase* store = inAppPurchase())
        inv.ret[0].setString(store->getPrice(inv.arg[0].u));
}

void Global_inAppGetNumPendingPurchases(MethodInvocation& inv)
{
    IOSInAppPurchase* store = inAppPurchase();
    // Zero without a store, so a script loop over the pending purchases simply has no passes.
    inv.ret[0].setInt(store != nullptr ? store->getNumPendingPurchases() : 0);
}

void Global_inAppGetPendingPurchaseProductId(MethodInvocation& inv)
{
    IOSInAppPurchase* store = inAppPurchase();
    // The argument is a position among the pending purchases, not a product id. Zero stands for a
    // missing store.
    inv.ret[0].setInt(store != nullptr ? store->getPendingPurchaseProductId(inv.arg[0].i) : 0);
}

// Takes the same kind of position as the function above, whereas inAppFinishPurchase takes a
// product id; the two are not interchangeable.
void Global_inAppFinishPendingPurchase(MethodInvocation& inv)
{
    if (IOSInAppPurchase* store = inAppPurchase())
        store->finishPendingPurchase(inv.arg[0].i);
}

void Global_notificationsLoaded(MethodInvocation& inv)
{
    // The notification manager is reached by reference through its singleton, so this group needs
    // no null tests.
    inv.ret[0].setBool(NotificationManager::getInstance().isLoaded());
}

void Global_getNumOfNotifications(MethodInvocation& inv)
{
    inv.ret[0].setInt(NotificationManager::getInstance().getNumOfNotifications());
}

void Global_getNotification(MethodInvocation& inv)
{
    // The texts are locals that end with this function, so each result gets its own copy through
    // setOwnedText; pointing at them directly would leave the script binding with dead memory.
    std::string texts[5];
    NotificationManager::getInstance().getNotification(inv.arg[0].i, texts[0], texts[1], texts[2], texts[3],
                                                       texts[4]);
    // The texts are returned in the order in which getNotification filled them. One it leaves
    // untouched goes out as an empty string and not as nil.
    for (int i = 0; i < 5; ++i)
        setOwnedText(inv.ret[i], texts[i]);
}

void Global_addNotificationFilter(MethodInvocation& inv)
{
    NotificationManager::getInstance().addNotificationFilter(inv.arg[0].s, inv.arg[1].s);
}

// A constant: the difference between two calls is 0, so a script cannot measure time with it.
void Global_netGetTime(MethodInvocation& inv) { inv.ret[0].setInt(0); }
} // namespace

// One line per function, pairing the script name with its declaration. The declarations must stay
// higher up in this file, because objects at namespace scope are initialised in order of
// definition within a file. A new function needs its declaration, its Global_ function and a line
// here.
SCRIPT_GLOBAL_FUNCTION(statsGetIndex, PlatformScriptFunctions::statsGetIndex)
SCRIPT_GLOBAL_FUNCTION(statsSet, PlatformScriptFunctions::statsSet)
SCRIPT_GLOBAL_FUNCTION(statsGet, PlatformScriptFunctions::statsGet)
SCRIPT_GLOBAL_FUNCTION(areStatsAvailable, PlatformScriptFunctions::areStatsAvailable)
SCRIPT_GLOBAL_FUNCTION(getMultiplayerAvailability, PlatformScriptFunctions::getMultiplayerAvailability)
SCRIPT_GLOBAL_FUNCTION(getModDownloadAvailability, PlatformScriptFunctions::getModDownloadAvailability)
SCRIPT_GLOBAL_FUNCTION(getModUseAvailability, PlatformScriptFunctions::getModUseAvailability)
SCRIPT_GLOBAL_FUNCTION(resetMultiplayerChecks, PlatformScriptFunctions::resetMultiplayerChecks)
SCRIPT_GLOBAL_FUNCTION(getNetworkError, PlatformScriptFunctions::getNetworkError)
SCRIPT_GLOBAL_FUNCTION(isGameFullyInstalled, PlatformScriptFunctions::isGameFullyInstalled)
SCRIPT_GLOBAL_FUNCTION(showGameInstallProgress, PlatformScriptFunctions::showGameInstallProgress)
SCRIPT_GLOBAL_FUNCTION(syncProfileFiles, PlatformScriptFunctions::syncProfileFiles)
SCRIPT_GLOBAL_FUNCTION(openWebFile, PlatformScriptFunctions::openWebFile)
SCRIPT_GLOBAL_FUNCTION(initAchievements, PlatformScriptFunctions::initAchievements)
SCRIPT_GLOBAL_FUNCTION(hasNativeAchievementGUI, PlatformScriptFunctions::hasNativeAchievementGUI)
SCRIPT_GLOBAL_FUNCTION(unlockAchievement, PlatformScriptFunctions::unlockAchievement)
SCRIPT_GLOBAL_FUNCTION(getAchievement, PlatformScriptFunctions::getAchievement)
SCRIPT_GLOBAL_FUNCTION(areAchievementsAvailable, PlatformScriptFunctions::areAchievementsAvailable)
SCRIPT_GLOBAL_FUNCTION(getHaveAchievementsChanged, PlatformScriptFunctions::getHaveAchievementsChanged)
SCRIPT_GLOBAL_FUNCTION(requestUserSignin, PlatformScriptFunctions::requestUserSignin)
SCRIPT_GLOBAL_FUNCTION(userSignout, PlatformScriptFunctions::userSignout)
SCRIPT_GLOBAL_FUNCTION(getIsUserSignedIn, PlatformScriptFunctions::getIsUserSignedIn)
SCRIPT_GLOBAL_FUNCTION(inAppInit, PlatformScriptFunctions::inAppInit)
SCRIPT_GLOBAL_FUNCTION(inAppIsLoaded, PlatformScriptFunctions::inAppIsLoaded)
SCRIPT_GLOBAL_FUNCTION(inAppStartPurchase, PlatformScriptFunctions::inAppStartPurchase)
SCRIPT_GLOBAL_FUNCTION(inAppFinishPurchase, PlatformScriptFunctions::inAppFinishPurchase)
SCRIPT_GLOBAL_FUNCTION(inAppGetProductDescription, PlatformScriptFunctions::inAppGetProductDescription)
SCRIPT_GLOBAL_FUNCTION(inAppGetProductPrice, PlatformScriptFunctions::inAppGetProductPrice)
SCRIPT_GLOBAL_FUNCTION(inAppGetNumPendingPurchases, PlatformScriptFunctions::inAppGetNumPendingPurchases)
SCRIPT_GLOBAL_FUNCTION(inAppGetPendingPurchaseProductId, PlatformScriptFunctions::inAppGetPendingPurchaseProductId)
SCRIPT_GLOBAL_FUNCTION(inAppFinishPendingPurchase, PlatformScriptFunctions::inAppFinishPendingPurchase)
SCRIPT_GLOBAL_FUNCTION(notificationsLoaded, PlatformScriptFunctions::notificationsLoaded)
SCRIPT_GLOBAL_FUNCTION(getNumOfNotifications, PlatformScriptFunctions::getNumOfNotifications)
SCRIPT_GLOBAL_FUNCTION(getNotification, PlatformScriptFunctions::getNotification)
SCRIPT_GLOBAL_FUNCTION(addNotificationFilter, PlatformScriptFunctions::addNotificationFilter)
SCRIPT_GLOBAL_FUNCTION(netGetTime, PlatformScriptFunctions::netGetTime)
