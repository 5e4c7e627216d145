/*
 * Declares the scene graph's script methods twice under the same names, as a constant that
 * describes arguments and results and as a script entry. Both lists have the same order and must
 * change together.
 */
#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The scene graph from scripts: parents and children, linking, empty transform groups,
// visibility and the culling override, clones and the nodes' user attributes.
namespace SceneGraphScriptFunctions
{
extern const MethodDeclaration getParent;
extern const MethodDeclaration link;
extern const MethodDeclaration unlink;
extern const MethodDeclaration getNumOfChildren;
extern const MethodDeclaration getChildAt;
extern const MethodDeclaration getChild;
extern const MethodDeclaration getChildIndex;
extern const MethodDeclaration setCullOverride;
extern const MethodDeclaration getCullOverride;
// The odd one out: it creates a node instead of working on one, so its first Lua argument is the
// name and not an entity id.
extern const MethodDeclaration createTransformGroup;
extern const MethodDeclaration setVisibility;
extern const MethodDeclaration getVisibility;
extern const MethodDeclaration getEffectiveVisibility;
extern const MethodDeclaration clone;
extern const MethodDeclaration getUserAttribute;
extern const MethodDeclaration setUserAttribute;
} // namespace SceneGraphScriptFunctions

// These stay at global scope, outside the namespace that holds the constants of the same names.
SCRIPT_DECLARE_ENTRY(getParent);
SCRIPT_DECLARE_ENTRY(link);
SCRIPT_DECLARE_ENTRY(unlink);
SCRIPT_DECLARE_ENTRY(getNumOfChildren);
SCRIPT_DECLARE_ENTRY(getChildAt);
SCRIPT_DECLARE_ENTRY(getChild);
SCRIPT_DECLARE_ENTRY(getChildIndex);
SCRIPT_DECLARE_ENTRY(setCullOverride);
SCRIPT_DECLARE_ENTRY(getCullOverride);
SCRIPT_DECLARE_ENTRY(createTransformGroup);
SCRIPT_DECLARE_ENTRY(setVisibility);
SCRIPT_DECLARE_ENTRY(getVisibility);
SCRIPT_DECLARE_ENTRY(getEffectiveVisibility);
SCRIPT_DECLARE_ENTRY(clone);
SCRIPT_DECLARE_ENTRY(getUserAttribute);
SCRIPT_DECLARE_ENTRY(setUserAttribute);
