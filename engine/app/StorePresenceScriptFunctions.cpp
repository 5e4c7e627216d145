#include "engine/app/StorePresenceScriptFunctions.h"

#include "base/string/StringUtilUtf8.h"
#include "engine/app/EngineManager.h"
#include "engine/render/TextureFont.h"
#include "platform/ios/StoreUtil.h"

namespace StorePresenceScriptFunctions
{
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t I = Value::IntType;
constexpr int32_t S = Value::StringType;
const MethodDeclaration storeHaveDlcsChanged({B}, {});
const MethodDeclaration storeAreDlcsCorrupted({B}, {});
const MethodDeclaration storeHasNativeGUI({B}, {});
const MethodDeclaration storeGetOnlineState({I}, {});
const MethodDeclaration storeBeginUserSignIn({B}, {});
const MethodDeclaration storeGetNumProducts({I}, {});
const MethodDeclaration storeGetProductInfo({S, S, S, S}, {I});
const MethodDeclaration storeGetProductPrice({S, B}, {I});
const MethodDeclaration storeOpenBuyPage({B}, {I});
const MethodDeclaration storeGetBuyPageState({I}, {});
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
    for (const char* p = text != nullptr ? text : ""; *p != '\0';) {
        uint32_t codePoint = 0;
        const uint32_t length = StringUtil::utf8Decode(p, codePoint);
        if (length == 0 || font == nullptr || !font->hasGlyph(codePoint))
            return false;
        p += length;
    }
    return true;
}
} // namespace StorePresenceScriptFunctions

namespace
{
constexpr int32_t NumProducts = 6;
constexpr int32_t StoreOnline = 2;
constexpr int32_t StoreNone = 0;
constexpr float NoRegionCorner = -1.0f;

void setBool(Value& value, bool flag)
{
    value.m_type = Value::BoolType;
    value.b = flag ? 1 : 0;
}

void setInt(Value& value, int32_t number)
{
    value.m_type = Value::IntType;
    value.i = number;
}

void setFloat(Value& value, float number)
{
    value.m_type = Value::FloatType;
    value.f = number;
}

void setText(Value& value, const char* text)
{
    value.m_type = Value::StringType;
    value.s = text;
}

void Global_storeHaveDlcsChanged(MethodInvocation& inv) { setBool(inv.ret[0], false); }
void Global_storeAreDlcsCorrupted(MethodInvocation& inv) { setBool(inv.ret[0], false); }
void Global_storeHasNativeGUI(MethodInvocation& inv) { setBool(inv.ret[0], false); }
void Global_storeGetOnlineState(MethodInvocation& inv) { setInt(inv.ret[0], StoreOnline); }
void Global_storeBeginUserSignIn(MethodInvocation& inv) { setBool(inv.ret[0], true); }
void Global_storeGetNumProducts(MethodInvocation& inv) { setInt(inv.ret[0], NumProducts); }

void Global_storeGetProductInfo(MethodInvocation& inv)
{
    const StoreProduct* product = StoreUtil::getProduct(inv.arg[0].i);
    setText(inv.ret[0], product != nullptr ? product->id.c_str() : "");
    setText(inv.ret[1], product != nullptr ? product->name.c_str() : "");
    setText(inv.ret[2], product != nullptr ? product->description.c_str() : "");
    setText(inv.ret[3], product != nullptr ? product->imageFilename.c_str() : "");
}

// The second result is declared Bool but carries the price as a number.
void Global_storeGetProductPrice(MethodInvocation& inv)
{
    const StoreProduct* product = StoreUtil::getProduct(inv.arg[0].i);
    if (product == nullptr) {
        setText(inv.ret[0], "");
        setFloat(inv.ret[1], 0.0f);
        return;
    }
    const TextureFont* font = EngineManager::getInstance().getTextureFont();
    const bool shown = StorePresenceScriptFunctions::canShowText(font, product->priceText.c_str());
    setText(inv.ret[0], shown ? product->priceText.c_str() : product->fallbackPriceText.c_str());
    setFloat(inv.ret[1], product->price);
}

void Global_storeOpenBuyPage(MethodInvocation& inv) { setBool(inv.ret[0], false); }
void Global_storeGetBuyPageState(MethodInvocation& inv) { setInt(inv.ret[0], StoreNone); }
void Global_storeRequestCloseBuyPage(MethodInvocation&) {}
void Global_showUserProfile(MethodInvocation&) {}
void Global_addAdsOcclusionRegion(MethodInvocation&) {}

void Global_getAdsOcclusionRegionMin(MethodInvocation& inv)
{
    setFloat(inv.ret[0], NoRegionCorner);
    setFloat(inv.ret[1], NoRegionCorner);
}

void Global_getAdsOcclusionRegionMax(MethodInvocation& inv)
{
    setFloat(inv.ret[0], NoRegionCorner);
    setFloat(inv.ret[1], NoRegionCorner);
}

void Global_clearAdsOcclusionRegionGroup(MethodInvocation&) {}
void Global_setActiveStateAdsOcclusionRegionGroup(MethodInvocation&) {}
void Global_setPresenceMode(MethodInvocation&) {}
} // namespace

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
