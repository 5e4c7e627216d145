#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The script functions that draw text with the engine font, end 2D layers, drive the
// on-screen keyboard and add debug primitives to the scene renderer's debug renderer.
namespace TextAndDebugDrawScriptFunctions
{
extern const MethodDeclaration renderText;
extern const MethodDeclaration renderText3D;
extern const MethodDeclaration setTextColor;
extern const MethodDeclaration setTextLineBounds;
extern const MethodDeclaration setTextBold;
extern const MethodDeclaration setTextAlignment;
extern const MethodDeclaration setTextVerticalAlignment;
extern const MethodDeclaration setTextWrapWidth;
extern const MethodDeclaration setTextWidthScale;
extern const MethodDeclaration setTextLineHeightScale;
extern const MethodDeclaration getTextWidth;
extern const MethodDeclaration getTextHeight;
extern const MethodDeclaration getTextLength;
extern const MethodDeclaration getTextLineLength;
extern const MethodDeclaration getText3DWidth;
extern const MethodDeclaration getText3DHeight;
extern const MethodDeclaration getText3DLength;
extern const MethodDeclaration getText3DLineLength;
extern const MethodDeclaration getCanRenderUnicode;
extern const MethodDeclaration replaceUnrenderableCharacters;
extern const MethodDeclaration setTextDepthTestEnabled;
extern const MethodDeclaration setTextRenderOverlay;
extern const MethodDeclaration new2DLayer;
extern const MethodDeclaration imeIsSupported;
extern const MethodDeclaration imeOpen;
extern const MethodDeclaration imeIsOpen;
extern const MethodDeclaration imeAbort;
extern const MethodDeclaration openNativeHelpMenu;
extern const MethodDeclaration imeIsComplete;
extern const MethodDeclaration imeGetLastString;
extern const MethodDeclaration imeGetCursorPos;
extern const MethodDeclaration drawDebugPoint;
extern const MethodDeclaration drawDebugLine;
extern const MethodDeclaration drawDebugTriangle;
extern const MethodDeclaration drawDebugArrow;

// The category every script debug primitive is added under.
constexpr uint32_t DebugCategory = 511;

// The truth value of a flag argument that may be left out: missing, nil and text mean true.
bool isFlagSet(const Value& value);
// "normal" 0, "search" 1, "password" 2, "url" 3, "email" 4, "numeric" 5, without regard to
// case; anything else 0.
int32_t getKeyboardType(const char* name);
} // namespace TextAndDebugDrawScriptFunctions

SCRIPT_DECLARE_ENTRY(renderText);
SCRIPT_DECLARE_ENTRY(renderText3D);
SCRIPT_DECLARE_ENTRY(setTextColor);
SCRIPT_DECLARE_ENTRY(setTextLineBounds);
SCRIPT_DECLARE_ENTRY(setTextBold);
SCRIPT_DECLARE_ENTRY(setTextAlignment);
SCRIPT_DECLARE_ENTRY(setTextVerticalAlignment);
SCRIPT_DECLARE_ENTRY(setTextWrapWidth);
SCRIPT_DECLARE_ENTRY(setTextWidthScale);
SCRIPT_DECLARE_ENTRY(setTextLineHeightScale);
SCRIPT_DECLARE_ENTRY(getTextWidth);
SCRIPT_DECLARE_ENTRY(getTextHeight);
SCRIPT_DECLARE_ENTRY(getTextLength);
SCRIPT_DECLARE_ENTRY(getTextLineLength);
SCRIPT_DECLARE_ENTRY(getText3DWidth);
SCRIPT_DECLARE_ENTRY(getText3DHeight);
SCRIPT_DECLARE_ENTRY(getText3DLength);
SCRIPT_DECLARE_ENTRY(getText3DLineLength);
SCRIPT_DECLARE_ENTRY(getCanRenderUnicode);
SCRIPT_DECLARE_ENTRY(replaceUnrenderableCharacters);
SCRIPT_DECLARE_ENTRY(setTextDepthTestEnabled);
SCRIPT_DECLARE_ENTRY(setTextRenderOverlay);
SCRIPT_DECLARE_ENTRY(new2DLayer);
SCRIPT_DECLARE_ENTRY(imeIsSupported);
SCRIPT_DECLARE_ENTRY(imeOpen);
SCRIPT_DECLARE_ENTRY(imeIsOpen);
SCRIPT_DECLARE_ENTRY(imeAbort);
SCRIPT_DECLARE_ENTRY(openNativeHelpMenu);
SCRIPT_DECLARE_ENTRY(imeIsComplete);
SCRIPT_DECLARE_ENTRY(imeGetLastString);
SCRIPT_DECLARE_ENTRY(imeGetCursorPos);
SCRIPT_DECLARE_ENTRY(drawDebugPoint);
SCRIPT_DECLARE_ENTRY(drawDebugLine);
SCRIPT_DECLARE_ENTRY(drawDebugTriangle);
SCRIPT_DECLARE_ENTRY(drawDebugArrow);
