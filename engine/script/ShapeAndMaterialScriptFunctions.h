#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// Shapes and materials from scripts: the geometry, custom-shader parameters (per shape or
// on the shared materials), reflection-map settings, the material list, the split type,
// and the albedo and normal maps of a material; and TextureArrayConstructor, which builds
// a texture array from image files as a texture entity.
namespace ShapeAndMaterialScriptFunctions
{
extern const MethodDeclaration getGeometry;
extern const MethodDeclaration setShaderParameter;
extern const MethodDeclaration getShaderParameter;
extern const MethodDeclaration getHasShaderParameter;
extern const MethodDeclaration setReflectionMapObjectMasks;
extern const MethodDeclaration setReflectionMapScaling;
extern const MethodDeclaration getNumMaterials;
extern const MethodDeclaration getMaterial;
extern const MethodDeclaration setMaterial;
extern const MethodDeclaration getSplitType;
extern const MethodDeclaration setMaterialDiffuseMap;
extern const MethodDeclaration setMaterialNormalMap;
extern const MethodDeclaration TextureArrayConstructorNew;
} // namespace ShapeAndMaterialScriptFunctions

SCRIPT_DECLARE_ENTRY(getGeometry);
SCRIPT_DECLARE_ENTRY(setShaderParameter);
SCRIPT_DECLARE_ENTRY(getShaderParameter);
SCRIPT_DECLARE_ENTRY(getHasShaderParameter);
SCRIPT_DECLARE_ENTRY(setReflectionMapObjectMasks);
SCRIPT_DECLARE_ENTRY(setReflectionMapScaling);
SCRIPT_DECLARE_ENTRY(getNumMaterials);
SCRIPT_DECLARE_ENTRY(getMaterial);
SCRIPT_DECLARE_ENTRY(setMaterial);
SCRIPT_DECLARE_ENTRY(getSplitType);
SCRIPT_DECLARE_ENTRY(setMaterialDiffuseMap);
SCRIPT_DECLARE_ENTRY(setMaterialNormalMap);

SCRIPT_DECLARE_ENTRY(TextureArrayConstructor_new);
SCRIPT_DECLARE_ENTRY(TextureArrayConstructor_gc);
SCRIPT_DECLARE_METHOD(TextureArrayConstructor, addLayerFilename);
SCRIPT_DECLARE_METHOD(TextureArrayConstructor, finalize);
