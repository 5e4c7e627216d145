/*
 * Answers the store, presence and advertising calls of scripts without contacting a service. A
 * declaration constant gives the signature, a Global_ handler reads inv.arg and fills inv.ret, and
 * the registrations at the end tie the two to the script name. The handlers keep no state between
 * calls: most answers are constants, and the product queries look up StoreUtil by index on each
 * call. Price text also depends on the engine's current font.
 */
#include "engine/app/StorePresenceScriptFunctions.h"

#include "base/string/StringUtilUtf8.h"
#include "engine/app/EngineManager.h"
#include "engine/render/TextureFont.h"
#include "platform/ios/StoreUtil.h"

namespace StorePresenceScriptFunctions
{
// Short names for the value types, so that a signature fits on one line.
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t I = Value::IntType;
constexpr int32_t S = Value::StringType;
// With two lists, the first holds the result types and the second the argument types. The position
// in a list is the index the handler uses in inv.ret or inv.arg.
const MethodDeclaration storeHaveDlcsChanged({B}, {});
const MethodDeclaration storeAreDlcsCorrupted({B}, {});
const MethodDeclaration storeHasNativeGUI({B}, {});
const MethodDeclaration storeGetOnlineState({I}, {});
const MethodDeclaration storeBeginUserSignIn({B}, {});
const MethodDeclaration storeGetNumProducts({I}, {});
// Four text results from one integer: the handler fills ret[0] to ret[3] from arg[0].
const MethodDeclaration storeGetProductInfo({S, S, S, S}, {I});
const MethodDeclaration storeGetProductPrice({S, B}, {I});
const MethodDeclaration storeOpenBuyPage({B}, {I});
const MethodDeclaration storeGetBuyPageState({I}, {});
// Without any list, as here, or with a single one, as in the next line, the handler writes no
// result.
const MethodDeclaration storeRequestCloseBuyPage;
const MethodDeclaration showUserProfile({S});
const MethodDeclaration addAdsOcclusionRegion({I, F, F, F, F});
const MethodDeclaration getAdsOcclusionRegionMin({F, F}, {I, I});
const MethodDeclaration getAdsOcclusionRegionMax({F, F}, {I, I});
const MethodDeclaration clearAdsOcclusionRegionGroup({I});
const MethodDeclaration setActiveStateAdsOcclusionRegionGroup({I, B});
const MethodDeclaration setPresenceMode({I});

bool canShowText(const TextureFont* font, const char* text)
{
    // A null text is read as empty, so the loop does not run and the answer is true even without a
    // font.
    for (const char* p = text != nullptr ? text : ""; *p != '\0';) {
        uint32_t codePoint = 0;
        const uint32_t length = StringUtil::utf8Decode(p, codePoint);
        // A zero length has to end the loop, as p would otherwise never advance. The font is
        // tested before hasGlyph is called on it, and the first character without a glyph settles
        // the answer.
        if (length == 0 || font == nullptr || !font->hasGlyph(codePoint))
            return false;
        // Moves on by the bytes of one character, not by one byte: a euro sign followed by "5"
        // takes a step of 3 and then a step of 1.
        p += length;
    }
    return true;
}
} // namespace StorePresenceScriptFunctions

namespace
{
// A fixed count that is not asked of StoreUtil, so a change in the number of products there has to
// be repeated here.
constexpr int32_t NumProducts = 6;
constexpr int32_t StoreOnline = 2;
constexpr int32_t StoreNone = 0;
// Used for both coordinates of both corners, so the minimum and maximum of a region come out
// equal.
constexpr float NoRegionCorner = -1.0f;

void Global_storeHaveDlcsChanged(MethodInvocation& inv) { inv.ret[0].setBool(false); }
void Global_storeAreDlcsCorrupted(MethodInvocation& inv) { inv.ret[0].setBool(false); }
void Global_storeHasNativeGUI(MethodInvocation& inv) { inv.ret[0].setBool(false); }
void Global_storeGetOnlineState(MethodInvocation& inv) { inv.ret[0].setInt(StoreOnline); }
// Reports success at once; no sign-in is started and no later step follows.
void Global_storeBeginUserSignIn(MethodInvocation& inv) { inv.ret[0].setBool(true); }
void Global_storeGetNumProducts(MethodInvocation& inv) { inv.ret[0].setInt(NumProducts); }

void Global_storeGetProductInfo(MethodInvocation& inv)
{
    // The script's index goes to StoreUtil unchanged. An index without a product gives null, and
    // then all four results are empty texts, so the script still receives a full set.
    const StoreProduct* product = StoreUtil::getProduct(inv.arg[0].i);
    inv.ret[0].setString(product != nullptr ? product->id.c_str() : "");
    inv.ret[1].setString(product != nullptr ? product->name.c_str() : "");
    inv.ret[2].setString(product != nullptr ? product->description.c_str() : "");
    inv.ret[3].setString(product != nullptr ? product->imageFilename.c_str() : "");
}

// The second result is declared Bool but carries the price as a number.
void Global_storeGetProductPrice(MethodInvocation& inv)
{
    const StoreProduct* product = StoreUtil::getProduct(inv.arg[0].i);
    // Both results are filled before the early return, so an unknown product reads as an empty
    // price text and the number 0.
    if (product == nullptr) {
        inv.ret[0].setString("");
        inv.ret[1].setFloat(0.0f);
        return;
    }
    const TextureFont* font = EngineManager::getInstance().getTextureFont();
    // The font is fetched on each call, so the choice follows the font in use at that moment. If
    // the price text has a currency sign the font cannot draw, the whole text is replaced by the
    // fallback, not just the sign. The numeric price is the same in both cases.
    const bool shown = StorePresenceScriptFunctions::canShowText(font, product->priceText.c_str());
    inv.ret[0].setString(shown ? product->priceText.c_str() : product->fallbackPriceText.c_str());
    inv.ret[1].setFloat(product->price);
}

// Since opening reports false, the page state below stays at StoreNone and a close request has
// nothing to do.
void Global_storeOpenBuyPage(MethodInvocation& inv) { inv.ret[0].setBool(false); }
void Global_storeGetBuyPageState(MethodInvocation& inv) { inv.ret[0].setInt(StoreNone); }
void Global_storeRequestCloseBuyPage(MethodInvocation&) {}
void Global_showUserProfile(MethodInvocation&) {}
// The region is not stored, so the two corner queries below give the same answer whatever was
// added, and clearing or activating a group changes nothing.
void Global_addAdsOcclusionRegion(MethodInvocation&) {}

void Global_getAdsOcclusionRegionMin(MethodInvocation& inv)
{
    inv.ret[0].setFloat(NoRegionCorner);
    inv.ret[1].setFloat(NoRegionCorner);
}

void Global_getAdsOcclusionRegionMax(MethodInvocation& inv)
{
    inv.ret[0].setFloat(NoRegionCorner);
    inv.ret[1].setFloat(NoRegionCorner);
}

void Global_clearAdsOcclusionRegionGroup(MethodInvocation&) {}
void Global_setActiveStateAdsOcclusionRegionGroup(MethodInvocation&) {}
void Global_setPresenceMode(MethodInvocation&) {}
} // namespace

// The first name matches a handler above without its Global_ prefix, and the second is the
// constant with its signature. Functions that do nothing are registered too, so scripts can use
// the same calls on every platform.
SCRIPT_GLOBAL_FUNCTION(storeHaveDlcsChanged, StorePresenceScriptFunctions::storeHaveDlcsChanged)
SCRIPT_GLOBAL_FUNCTION(storeAreDlcsCorrupted, StorePresenceScriptFunctions::storeAreDlcsCorrupted)
SCRIPT_GLOBAL_FUNCTION(storeHasNativeGUI, StorePresenceScriptFunctions::storeHasNativeGUI)
SCRIPT_GLOBAL_FUNCTION(storeGetOnlineState, StorePresenceScriptFunctions::storeGetOnlineState)
SCRIPT_GLOBAL_FUNCTION(storeBeginUserSignIn, StorePresenceScriptFunctions::storeBeginUserSignIn)
SCRIPT_GLOBAL_FUNCTION(storeGetNumProducts, StorePresenceScriptFunctions::storeGetNumProducts)
SCRIPT_GLOBAL_FUNCTION(storeGetProductInfo, StorePresenceScriptFunctions::storeGetProductInfo)
SCRIPT_GLOBAL_FUNCTION(storeGetProductPrice, StorePresenceScriptFunctions::storeGetProductPrice)
SCRIPT_GLOBAL_FUNCTION(storeOpenBuyPage, StorePresenceScriptFunctions::storeOpenBuyPage)
SCRIPT_GLOBAL_FUNCTION(storeGetBuyPageState, StorePresenceScriptFunctions::storeGetBuyPageState)
SCRIPT_GLOBAL_FUNCTION(storeRequestCloseBuyPage, StorePresenceScriptFunctions::storeRequestCloseBuyPage)
SCRIPT_GLOBAL_FUNCTION(showUserProfile, StorePresenceScriptFunctions::showUserProfile)
SCRIPT_GLOBAL_FUNCTION(addAdsOcclusionRegion, StorePresenceScriptFunctions::addAdsOcclusionRegion)
SCRIPT_GLOBAL_FUNCTION(getAdsOcclusionRegionMin, StorePresenceScriptFunctions::getAdsOcclusionRegionMin)
SCRIPT_GLOBAL_FUNCTION(getAdsOcclusionRegionMax, StorePresenceScriptFunctions::getAdsOcclusionRegionMax)
SCRIPT_GLOBAL_FUNCTION(clearAdsOcclusionRegionGroup, StorePresenceScriptFunctions::clearAdsOcclusionRegionGroup)
SCRIPT_GLOBAL_FUNCTION(setActiveStateAdsOcclusionRegionGroup, StorePresenceScriptFunctions::setActiveStateAdsOcclusionRegionGroup)
SCRIPT_GLOBAL_FUNCTION(setPresenceMode, StorePresenceScriptFunctions::setPresenceMode)
