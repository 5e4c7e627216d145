#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

class TextureFont;

// The store, presence and advertising script functions of every platform. Here the store
// answers fixed values except for the product queries, which read the placeholder
// catalogue; presence and advertising do nothing.
namespace StorePresenceScriptFunctions
{
extern const MethodDeclaration storeHaveDlcsChanged;
extern const MethodDeclaration storeAreDlcsCorrupted;
extern const MethodDeclaration storeHasNativeGUI;
extern const MethodDeclaration storeGetOnlineState;
extern const MethodDeclaration storeBeginUserSignIn;
extern const MethodDeclaration storeGetNumProducts;
extern const MethodDeclaration storeGetProductInfo;
extern const MethodDeclaration storeGetProductPrice;
extern const MethodDeclaration storeOpenBuyPage;
extern const MethodDeclaration storeGetBuyPageState;
extern const MethodDeclaration storeRequestCloseBuyPage;
extern const MethodDeclaration showUserProfile;
extern const MethodDeclaration addAdsOcclusionRegion;
extern const MethodDeclaration getAdsOcclusionRegionMin;
extern const MethodDeclaration getAdsOcclusionRegionMax;
extern const MethodDeclaration clearAdsOcclusionRegionGroup;
extern const MethodDeclaration setActiveStateAdsOcclusionRegionGroup;
extern const MethodDeclaration setPresenceMode;

// Whether the font has a glyph for every character of the UTF-8 text; false for text that
// does not decode and, but for the empty text, without a font.
bool canShowText(const TextureFont* font, const char* text);
} // namespace StorePresenceScriptFunctions

SCRIPT_DECLARE_ENTRY(storeHaveDlcsChanged);
SCRIPT_DECLARE_ENTRY(storeAreDlcsCorrupted);
SCRIPT_DECLARE_ENTRY(storeHasNativeGUI);
SCRIPT_DECLARE_ENTRY(storeGetOnlineState);
SCRIPT_DECLARE_ENTRY(storeBeginUserSignIn);
SCRIPT_DECLARE_ENTRY(storeGetNumProducts);
SCRIPT_DECLARE_ENTRY(storeGetProductInfo);
SCRIPT_DECLARE_ENTRY(storeGetProductPrice);
SCRIPT_DECLARE_ENTRY(storeOpenBuyPage);
SCRIPT_DECLARE_ENTRY(storeGetBuyPageState);
SCRIPT_DECLARE_ENTRY(storeRequestCloseBuyPage);
SCRIPT_DECLARE_ENTRY(showUserProfile);
SCRIPT_DECLARE_ENTRY(addAdsOcclusionRegion);
SCRIPT_DECLARE_ENTRY(getAdsOcclusionRegionMin);
SCRIPT_DECLARE_ENTRY(getAdsOcclusionRegionMax);
SCRIPT_DECLARE_ENTRY(clearAdsOcclusionRegionGroup);
SCRIPT_DECLARE_ENTRY(setActiveStateAdsOcclusionRegionGroup);
SCRIPT_DECLARE_ENTRY(setPresenceMode);
