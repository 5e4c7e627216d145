/*
 * Publishes the script functions for overlays in two halves. The namespace holds one
 * MethodDeclaration constant per function, and the entries at global scope repeat the same names
 * in the same order. The constants are only declared here, so a source file that includes this
 * header has to define them.
 */
#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The overlays from scripts: the common setters and the per-frame draw, image overlays from
// a file, from a texture entity or from a web address, video overlays and render overlays.
namespace OverlayScriptFunctions
{
// The extern keyword matters: a const object at namespace scope is otherwise private to each
// source file that includes the header.
extern const MethodDeclaration setOverlayColor;
extern const MethodDeclaration setOverlayUVs;
extern const MethodDeclaration setOverlayLayer;
extern const MethodDeclaration setOverlayRotation;
extern const MethodDeclaration renderOverlay;
extern const MethodDeclaration createImageOverlay;
extern const MethodDeclaration createImageOverlayWithTexture;
extern const MethodDeclaration createWebImageOverlay;
extern const MethodDeclaration flushWebCache;
extern const MethodDeclaration createVideoOverlay;
extern const MethodDeclaration playVideoOverlay;
extern const MethodDeclaration stopVideoOverlay;
extern const MethodDeclaration isVideoOverlayPlaying;
extern const MethodDeclaration createRenderOverlay;
extern const MethodDeclaration updateRenderOverlay;
extern const MethodDeclaration setRenderOverlayCamera;
extern const MethodDeclaration setRenderOverlayAspectRatio;
} // namespace OverlayScriptFunctions

// These stand outside the namespace, so an entry and its constant can share one name. A function
// added to one list belongs in the other too.
SCRIPT_DECLARE_ENTRY(setOverlayColor);
SCRIPT_DECLARE_ENTRY(setOverlayUVs);
SCRIPT_DECLARE_ENTRY(setOverlayLayer);
SCRIPT_DECLARE_ENTRY(setOverlayRotation);
SCRIPT_DECLARE_ENTRY(renderOverlay);
SCRIPT_DECLARE_ENTRY(createImageOverlay);
SCRIPT_DECLARE_ENTRY(createImageOverlayWithTexture);
SCRIPT_DECLARE_ENTRY(createWebImageOverlay);
SCRIPT_DECLARE_ENTRY(flushWebCache);
SCRIPT_DECLARE_ENTRY(createVideoOverlay);
SCRIPT_DECLARE_ENTRY(playVideoOverlay);
SCRIPT_DECLARE_ENTRY(stopVideoOverlay);
SCRIPT_DECLARE_ENTRY(isVideoOverlayPlaying);
SCRIPT_DECLARE_ENTRY(createRenderOverlay);
SCRIPT_DECLARE_ENTRY(updateRenderOverlay);
SCRIPT_DECLARE_ENTRY(setRenderOverlayCamera);
SCRIPT_DECLARE_ENTRY(setRenderOverlayAspectRatio);
