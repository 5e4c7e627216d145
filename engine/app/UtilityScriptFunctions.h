/*
 * Offers two handles on each utility script function: a constant stating its parameter and result
 * types, and an entry point declared under the same name. The two lists run in the same order, and
 * a function has to appear in both. The constants get their values in the source file that holds
 * the handlers, so a changed signature is edited there and not here. perlinNoise2D stands apart as
 * a plain C++ function that native code can call without a script invocation.
 */
#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

#include <cstdint>

// The utility script functions that plain Lua lacks: 32-bit bit operations, rotations,
// UTF-8 text, Base64, the engine's print, digests, directory listings, the language list,
// the text filter, the entity existence test and 2D value noise. Their entry points stand
// in the registration list.
namespace UtilityScriptFunctions
{
// These extern declarations must be seen by the defining source: a constant at namespace scope is
// otherwise local to its file, and other users of the name would fail to link.
extern const MethodDeclaration bitAND;
extern const MethodDeclaration bitOR;
extern const MethodDeclaration bitNOT;
extern const MethodDeclaration bitXOR;
extern const MethodDeclaration bitShiftLeft;
extern const MethodDeclaration bitShiftRight;
extern const MethodDeclaration bitHighestSet;
extern const MethodDeclaration mathEulerToQuaternion;
// Takes three angles in radians, then the vector's three components.
extern const MethodDeclaration mathEulerRotateVector;
// Takes the quaternion as x, y, z, w, then the vector. The quaternion is not normalised first.
extern const MethodDeclaration mathQuaternionRotateVector;
extern const MethodDeclaration getLevenshteinDistance;
extern const MethodDeclaration asciiToUtf8;
extern const MethodDeclaration unicodeToUtf8;
extern const MethodDeclaration utf8ToUnicode;
extern const MethodDeclaration utf8Strlen;
extern const MethodDeclaration utf8Substr;
extern const MethodDeclaration utf8ToUpper;
extern const MethodDeclaration utf8ToLower;
extern const MethodDeclaration base64Encode;
extern const MethodDeclaration base64Decode;
extern const MethodDeclaration print;
extern const MethodDeclaration entityExists;
extern const MethodDeclaration getMD5;
extern const MethodDeclaration getFileMD5;
// Reports entries through a named callback; the result is a count, not a list.
extern const MethodDeclaration getFiles;
extern const MethodDeclaration isAbsolutPath;
extern const MethodDeclaration getSystemLanguage;
extern const MethodDeclaration getLanguage;
extern const MethodDeclaration getLanguageName;
extern const MethodDeclaration getLanguageCode;
extern const MethodDeclaration getNumOfLanguages;
extern const MethodDeclaration getIsLanguageEnabled;
extern const MethodDeclaration getGameTerritory;
extern const MethodDeclaration searchText;
// Returns a masked copy, whereas searchText only says whether a blocked word occurs.
extern const MethodDeclaration filterText;
extern const MethodDeclaration getPerlinNoise2D;

// Fractal 2D value noise over `octaves` octaves; 0 octaves (or fewer) give NaN.
float perlinNoise2D(float x, float y, float persistence, int32_t octaves, int32_t seed);
} // namespace UtilityScriptFunctions

// Declared outside the namespace, so an entry point and the constant of the same name are told
// apart by the UtilityScriptFunctions qualifier on the constant.
SCRIPT_DECLARE_ENTRY(bitAND);
SCRIPT_DECLARE_ENTRY(bitOR);
SCRIPT_DECLARE_ENTRY(bitNOT);
SCRIPT_DECLARE_ENTRY(bitXOR);
SCRIPT_DECLARE_ENTRY(bitShiftLeft);
SCRIPT_DECLARE_ENTRY(bitShiftRight);
SCRIPT_DECLARE_ENTRY(bitHighestSet);
SCRIPT_DECLARE_ENTRY(mathEulerToQuaternion);
SCRIPT_DECLARE_ENTRY(mathEulerRotateVector);
SCRIPT_DECLARE_ENTRY(mathQuaternionRotateVector);
SCRIPT_DECLARE_ENTRY(getLevenshteinDistance);
SCRIPT_DECLARE_ENTRY(asciiToUtf8);
SCRIPT_DECLARE_ENTRY(unicodeToUtf8);
SCRIPT_DECLARE_ENTRY(utf8ToUnicode);
SCRIPT_DECLARE_ENTRY(utf8Strlen);
SCRIPT_DECLARE_ENTRY(utf8Substr);
SCRIPT_DECLARE_ENTRY(utf8ToUpper);
SCRIPT_DECLARE_ENTRY(utf8ToLower);
SCRIPT_DECLARE_ENTRY(base64Encode);
SCRIPT_DECLARE_ENTRY(base64Decode);
SCRIPT_DECLARE_ENTRY(print);
SCRIPT_DECLARE_ENTRY(entityExists);
SCRIPT_DECLARE_ENTRY(getMD5);
SCRIPT_DECLARE_ENTRY(getFileMD5);
SCRIPT_DECLARE_ENTRY(getFiles);
SCRIPT_DECLARE_ENTRY(isAbsolutPath);
SCRIPT_DECLARE_ENTRY(getSystemLanguage);
SCRIPT_DECLARE_ENTRY(getLanguage);
SCRIPT_DECLARE_ENTRY(getLanguageName);
SCRIPT_DECLARE_ENTRY(getLanguageCode);
SCRIPT_DECLARE_ENTRY(getNumOfLanguages);
SCRIPT_DECLARE_ENTRY(getIsLanguageEnabled);
SCRIPT_DECLARE_ENTRY(getGameTerritory);
SCRIPT_DECLARE_ENTRY(searchText);
SCRIPT_DECLARE_ENTRY(filterText);
SCRIPT_DECLARE_ENTRY(getPerlinNoise2D);
