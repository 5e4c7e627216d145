/*
 * Binds three native classes to Lua: a filter, a modifier and a batch of recorded operations.
 * Script calls enter through the ScriptEntry functions or the SCRIPT_CLASS_METHOD rows, which pair
 * a declaration of result and argument types with a handler. The handler receives the native
 * object as a void pointer, casts it back, reads its inputs from inv.arg and writes its outputs to
 * inv.ret. Arguments declared with an open type may carry script objects, so handlers release them
 * after the last read, on failure paths too. The filter's constructor and reset are written out by
 * hand because they look for a collected modifier before the binding does.
 */
#include "engine/script/DensityMapScriptClasses.h"

#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/script/DensityMapFilterLua.h"
#include "engine/script/DensityMapModifierLua.h"
#include "engine/script/DensityMapMultiModifier.h"
#include "engine/script/DensityMapScriptSource.h"
#include "engine/script/ScriptEntryPoints.h"
#include "engine/script/WorldScriptUtil.h"

#include <cstring>

namespace DensityMapScriptClasses
{
using T = Value::Type;
// With two lists, the first gives the results and the second the arguments; a single list gives
// arguments. A filter leaves its first argument open because a modifier can stand there, whereas a
// modifier must start from an integer id.
const MethodDeclaration DensityMapFilterNew({}, {T::VoidType, T::VoidType, T::VoidType});
const MethodDeclaration DensityMapModifierNew({}, {T::IntType, T::VoidType, T::VoidType});
const MethodDeclaration DensityMapMultiModifierNew({}, {});
} // namespace DensityMapScriptClasses

namespace
{
using T = Value::Type;
// Short names that keep the declaration tables readable. They must agree with the handlers, which
// read a typed slot straight from its union member, for instance inv.arg[0].s for S, without
// testing the type again.
constexpr int32_t F = T::FloatType;
constexpr int32_t I = T::IntType;
constexpr int32_t S = T::StringType;
// In an argument list the void type leaves the slot open, so whoever reads it has to look at
// m_type first, as layoutOf does.
constexpr int32_t Any = T::VoidType;

constexpr MethodDeclaration OneString({S});
constexpr MethodDeclaration StringAndAny({S, Any});
constexpr MethodDeclaration ReturnsString({S}, {});
constexpr MethodDeclaration ReturnsStringAndInt({S, I}, {});
// A string, an integer and three open slots make five arguments, the count
// filterSetValueCompareParams passes to releaseObjects. A slot added here has to be added there as
// well.
constexpr MethodDeclaration ValueCompareParams({S, I, Any, Any, Any});
constexpr MethodDeclaration ReturnsFourInts({I, I, I, I}, {});
constexpr MethodDeclaration TwoInts({I, I});
constexpr MethodDeclaration ReturnsTwoInts({I, I}, {});
constexpr MethodDeclaration ReturnsInt({I}, {});
constexpr MethodDeclaration OneInt({I});
constexpr MethodDeclaration ThreeAny({Any, Any, Any});
constexpr MethodDeclaration IdAndTwoAny({I, Any, Any});
// Three coordinate pairs (start, width, height), then the layout word. The last slot is open, so a
// value that is not a string counts as no layout word instead of being a type mismatch.
constexpr MethodDeclaration Area({F, F, F, F, F, F, Any});
constexpr MethodDeclaration ReturnsArea({F, F, F, F, F, F}, {});
constexpr MethodDeclaration ExecuteGet({I, I, I}, {Any, Any, Any});
// The first argument is the value to write and the other three are filter slots. Get and SetType
// have no such value, which is why their handlers release three slots and those of Set and Add
// release four.
constexpr MethodDeclaration ExecuteSet({I, I, I}, {I, Any, Any, Any});
// Add declares one integer result more than Set, so a script that unpacks the results by position
// cannot swap one call for the other unchanged.
constexpr MethodDeclaration ExecuteAdd({I, I, I, I}, {I, Any, Any, Any});
constexpr MethodDeclaration ExecuteSetType({I, I}, {Any, Any, Any});
// The value or delta, then the modifier, then three filter slots; the same shape serves the set
// and the add form.
constexpr MethodDeclaration AddExecute({I, Any, Any, Any, Any});
constexpr MethodDeclaration Execute({I, I, I}, {T::BoolType});

DensityMapFilterLua* asFilter(void* self)
{
    return static_cast<DensityMapFilterLua*>(self);
}

DensityMapModifierLua* asModifier(void* self)
{
    return static_cast<DensityMapModifierLua*>(self);
}

// This must name exactly the type createMulti returned. The class has two bases, so a void pointer
// made from its listener base could hold a different address, and the cast back would not correct
// it. The same pairing holds for asFilter with createFilter and asModifier with createModifier.
DensityMapMultiModifier* asMulti(void* self)
{
    return static_cast<DensityMapMultiModifier*>(self);
}

// The layout word of the area setters: a string, else none.
const char* layoutOf(const Value& value)
{
    // The result is the pointer held in the argument, not a copy, so callers use it before they
    // release that argument.
    return value.m_type == Value::StringType ? value.s : nullptr;
}

// Start and two vectors from the six area arguments, the pairs read as points where the
// layout word says so.
void readArea(const MethodInvocation& inv, float out[6])
{
    for (int i = 0; i < 6; ++i)
        out[i] = inv.arg[i].f;
    const char* layout = layoutOf(inv.arg[6]);
    // The six floats are rewritten in place. Without a layout word the call still runs, with a
    // null layout, so callers need no case of their own for it.
    DensityMapScriptSource::cornersToVectors(layout, out[0], out[1], out[2], out[3], out[4], out[5]);
}

void writeFloats(MethodInvocation& inv, const float values[6])
{
    for (int i = 0; i < 6; ++i)
        inv.ret[i].setFloat(values[i]);
}

// A collected DensityMapModifier given where a filter's source is read: the binding would
// refuse it as a dead instance, while scripts are told it is the modifier that is gone.
bool isCollectedModifier(lua_State* state, int index)
{
    // The class test comes first so that a null object can only mean a modifier that is gone, not
    // some other kind of value.
    return LuaScriptSystem::isInstanceOf(state, index, DensityMapModifierLua::ClassName) &&
           LuaScriptSystem::getObjectAt(state, index) == nullptr;
}

// Shared by the filter's constructor and its reset, so scripts see the same message from both. It
// is filed under the filter's class, since that is the call the script made.
void reportCollectedModifier()
{
    DensityMapScriptSource::reportError(DensityMapFilterLua::ClassName,
                                        "Error: Supplied object to DensityMapFilter is NULL.\n");
}

const char* typeCompareName(uint32_t mode)
{
    switch (mode) {
    case DensityMapFilter::TypeCompareEqual:
        return "equal";
    case DensityMapFilter::TypeCompareNotEqual:
        return "notequal";
    case DensityMapFilter::TypeCompareAlways:
        return "always";
    default:
        return "???";
    }
}

// DensityMapFilter

void* createFilter(MethodInvocation& inv)
{
    auto* filter = new DensityMapFilterLua();
    // A refused source or channel range gives a null result. The half-built filter is deleted here
    // because nothing else owns it yet.
    if (!filter->resetDensityMapAndChannels(inv.arg[0], inv.arg[1], inv.arg[2])) {
        delete filter;
        filter = nullptr;
    }
    // Placed after the reset, which still reads the arguments, and outside the branch so that a
    // refused construction releases them as well.
    WorldScriptUtil::releaseObjects(inv, 3);
    return filter;
}

void deleteFilter(void* object)
{
    // The cast is needed for more than the type check: deleting through a void pointer would not
    // run the destructor.
    delete asFilter(object);
}

void filterSetTypeIndexCompareMode(void* self, MethodInvocation& inv)
{
    asFilter(self)->setTypeIndexCompareMode(inv.arg[0].s);
}

void filterSetTypeIndexAndCompareMode(void* self, MethodInvocation& inv)
{
    DensityMapFilterLua* filter = asFilter(self);
    // This slot is open, so it goes through readInt and not through the union member. The field is
    // unsigned: a -1 is stored as 4294967295, and the getter's cast to int32_t turns it back into
    // -1.
    filter->filter.typeIndex = uint32_t(WorldScriptUtil::readInt(inv.arg[1], 0));
    WorldScriptUtil::releaseObject(inv.arg[1]);
    filter->setTypeIndexCompareMode(inv.arg[0].s);
}

void filterGetTypeIndexCompareMode(void* self, MethodInvocation& inv)
{
    inv.ret[0].setString(typeCompareName(asFilter(self)->filter.typeCompareMode));
}

void filterGetTypeIndexAndCompareMode(void* self, MethodInvocation& inv)
{
    const DensityMapFilter& f = asFilter(self)->filter;
    inv.ret[0].setString(typeCompareName(f.typeCompareMode));
    inv.ret[1].setInt(int32_t(f.typeIndex));
}

void filterSetValueCompareParams(void* self, MethodInvocation& inv)
{
    asFilter(self)->setValueCompareParams(inv.arg[0].s, inv.arg[1].i, inv.arg[2], inv.arg[3], inv.arg[4]);
    WorldScriptUtil::releaseObjects(inv, 5);
}

void filterGetValueCompareParams(void* self, MethodInvocation& inv)
{
    // Reports the range and bit masks the filter now holds, not the compare word and numbers the
    // setter was given. A mask with its top bit set shows up in script as a negative number.
    const DensityMapFilter& f = asFilter(self)->filter;
    inv.ret[0].setInt(f.minValue);
    inv.ret[1].setInt(f.maxValue);
    inv.ret[2].setInt(int32_t(f.mustHaveBits));
    inv.ret[3].setInt(int32_t(f.mustNotHaveBits));
}

void filterSetDensityMapChannels(void* self, MethodInvocation& inv)
{
    DensityMapFilterLua* filter = asFilter(self);
    // Scripts count channels from channelOffset while the filter stores absolute ones. With an
    // offset of 4, a script channel of 2 is stored as 6, and the getter returns 6 - 4 = 2. The
    // number of channels is not shifted.
    filter->filter.firstChannel = filter->channelOffset + inv.arg[0].u;
    filter->filter.numChannels = inv.arg[1].u;
}

void filterGetDensityMapChannels(void* self, MethodInvocation& inv)
{
    const DensityMapFilterLua* filter = asFilter(self);
    inv.ret[0].setInt(int32_t(filter->filter.firstChannel - filter->channelOffset));
    inv.ret[1].setInt(int32_t(filter->filter.numChannels));
}

void filterResetDensityMapAndChannels(void* self, MethodInvocation& inv)
{
    asFilter(self)->resetDensityMapAndChannels(inv.arg[0], inv.arg[1], inv.arg[2]);
    WorldScriptUtil::releaseObjects(inv, 3);
}

void filterGetDensityMapChannelOffset(void* self, MethodInvocation& inv)
{
    inv.ret[0].setInt(int32_t(asFilter(self)->channelOffset));
}

// DensityMapModifier

void* createModifier(MethodInvocation& inv)
{
    auto* modifier = new DensityMapModifierLua();
    // Same ownership rule as for the filter: until this function returns, the new object belongs
    // to it, so a refused reset must delete it.
    if (!modifier->resetDensityMapAndChannels(inv.arg[0], inv.arg[1], inv.arg[2])) {
        delete modifier;
        modifier = nullptr;
    }
    WorldScriptUtil::releaseObjects(inv, 3);
    return modifier;
}

void deleteModifier(void* object)
{
    delete asModifier(object);
}

void modifierSetParallelogramWorldCoords(void* self, MethodInvocation& inv)
{
    float a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = inv.arg[i].f;
    // The pairs go on as the script gave them, together with the layout word. readArea is not used
    // here because the callee takes the layout itself.
    asModifier(self)->setParallelogramWorldCoords(a[0], a[1], a[2], a[3], a[4], a[5], layoutOf(inv.arg[6]));
    WorldScriptUtil::releaseObject(inv.arg[6]);
}

void modifierGetParallelogramWorldCoords(void* self, MethodInvocation& inv)
{
    float out[6];
    // The results are written only on success. Otherwise the local array was not necessarily
    // filled, and the script gets nil for all six.
    if (asModifier(self)->getParallelogramWorldCoords(out))
        writeFloats(inv, out);
}

void modifierSetParallelogramDensityMapCoords(void* self, MethodInvocation& inv)
{
    DensityMapModifierLua* modifier = asModifier(self);
    float a[6];
    readArea(inv, a);
    // Done before the map test so that the early return below does not skip it. The layout word
    // has already been used by readArea.
    WorldScriptUtil::releaseObject(inv.arg[6]);
    // Without a map there is no size to divide by, so the call changes nothing and the earlier
    // area stays in force.
    if (modifier->densityMap == nullptr)
        return;
    const auto w = float(modifier->densityMap->getWidth());
    const auto h = float(modifier->densityMap->getHeight());
    // The area is kept as fractions of the map, the form the UV methods read and write directly.
    // On a map 1024 wide and 512 high, a start of (256, 128) becomes (0.25, 0.25). The vectors are
    // scaled the same way, x by width and y by height.
    modifier->parallelogram = DensityMapParallelogram{a[0] / w, a[1] / h, a[2] / w, a[3] / h, a[4] / w, a[5] / h};
}

void modifierGetParallelogramDensityMapCoords(void* self, MethodInvocation& inv)
{
    const DensityMapModifierLua* modifier = asModifier(self);
    const DensityMapParallelogram& p = modifier->parallelogram;
    // A modifier without a map answers with six zeros, not nil, because the factors become 0. With
    // a map 512 wide, a stored startX of 0.25 comes back as 128.
    const float w = modifier->densityMap != nullptr ? float(modifier->densityMap->getWidth()) : 0.0f;
    const float h = modifier->densityMap != nullptr ? float(modifier->densityMap->getHeight()) : 0.0f;
    const float out[6] = {p.startX * w, p.startY * h, p.widthX * w, p.widthY * h, p.heightX * w, p.heightY * h};
    writeFloats(inv, out);
}

void modifierSetParallelogramUVCoords(void* self, MethodInvocation& inv)
{
    float a[6];
    readArea(inv, a);
    WorldScriptUtil::releaseObject(inv.arg[6]);
    // Stored without scaling and without a map test, so this works on a modifier that has no map,
    // unlike the setter in map coordinates.
    asModifier(self)->parallelogram = DensityMapParallelogram{a[0], a[1], a[2], a[3], a[4], a[5]};
}

void modifierGetParallelogramUVCoords(void* self, MethodInvocation& inv)
{
    const DensityMapParallelogram& p = asModifier(self)->parallelogram;
    const float out[6] = {p.startX, p.startY, p.widthX, p.widthY, p.heightX, p.heightY};
    writeFloats(inv, out);
}

void modifierSetPolygonRoundingMode(void* self, MethodInvocation& inv)
{
    asModifier(self)->setPolygonRoundingMode(inv.arg[0].s);
}

void modifierGetPolygonRoundingMode(void* self, MethodInvocation& inv)
{
    // Modes 1 and 3 share the word "nearest", so the word does not tell them apart and handing it
    // back to the setter need not restore mode 3. The bound in the test below must match the
    // length of this table.
    static const char* const Names[] = {"conservative", "nearest", "nearest-expand", "nearest"};
    const uint32_t mode = asModifier(self)->polygonRoundingMode;
    inv.ret[0].setString(mode < 4 ? Names[mode] : "???");
}

void modifierSetNewTypeIndexMode(void* self, MethodInvocation& inv)
{
    asModifier(self)->setNewTypeIndexMode(inv.arg[0].s);
}

void modifierGetNewTypeIndexMode(void* self, MethodInvocation& inv)
{
    const DensityMapModifierLua* modifier = asModifier(self);
    // No separate mode is read: the word is worked out from the index, and the order of tests
    // matters. An index of 0 on a layer whose own index is 0 reads "update", not "zero". An index
    // of 7 on layer 3 matches none of the named cases and reads "(setNewTypeIndex)".
    const int32_t t = modifier->newTypeIndex;
    const char* name = "zero";
    if (t == -1)
        name = "keep";
    else if (t == int32_t(modifier->layerTypeIndex))
        name = "update";
    else if (t != 0)
        name = "(setNewTypeIndex)";
    inv.ret[0].setString(name);
}

void modifierSetNewTypeIndex(void* self, MethodInvocation& inv)
{
    // Writes the same field the mode word is derived from, so setNewTypeIndex(-1) makes
    // getNewTypeIndexMode answer "keep".
    asModifier(self)->newTypeIndex = inv.arg[0].i;
}

void modifierGetNewTypeIndex(void* self, MethodInvocation& inv)
{
    inv.ret[0].setInt(asModifier(self)->newTypeIndex);
}

void modifierSetReturnValueShift(void* self, MethodInvocation& inv)
{
    asModifier(self)->returnValueShift = inv.arg[0].i;
}

void modifierGetReturnValueShift(void* self, MethodInvocation& inv)
{
    inv.ret[0].setInt(asModifier(self)->returnValueShift);
}

void modifierSetDensityMapChannels(void* self, MethodInvocation& inv)
{
    DensityMapModifierLua* modifier = asModifier(self);
    // The script's channel is relative to channelOffset, as on the filter, and becomes absolute
    // here.
    modifier->firstChannel = modifier->channelOffset + inv.arg[0].u;
    modifier->numChannels = inv.arg[1].u;
    // The default filter carries its own copy of the range. Leaving these two lines out would have
    // it go on testing the old channels while the modifier writes the new ones.
    modifier->defaultFilter.firstChannel = modifier->firstChannel;
    modifier->defaultFilter.numChannels = modifier->numChannels;
}

void modifierResetDensityMapAndChannels(void* self, MethodInvocation& inv)
{
    asModifier(self)->resetDensityMapAndChannels(inv.arg[0], inv.arg[1], inv.arg[2]);
    WorldScriptUtil::releaseObjects(inv, 3);
}

void modifierGetDensityMapChannels(void* self, MethodInvocation& inv)
{
    const DensityMapModifierLua* modifier = asModifier(self);
    inv.ret[0].setInt(int32_t(modifier->firstChannel - modifier->channelOffset));
    inv.ret[1].setInt(int32_t(modifier->numChannels));
}

void modifierGetDensityMapChannelOffset(void* self, MethodInvocation& inv)
{
    inv.ret[0].setInt(int32_t(asModifier(self)->channelOffset));
}

void modifierExecuteGetArea(void* self, MethodInvocation& inv)
{
    inv.ret[0].setInt(int32_t(asModifier(self)->executeGetArea()));
}

// An execute whose filters were refused leaves its results nil; objects given where
// filters belong are released either way.
void modifierExecuteGet(void* self, MethodInvocation& inv)
{
    asModifier(self)->executeGet(inv);
    WorldScriptUtil::releaseObjects(inv, 3);
}

void modifierExecuteSet(void* self, MethodInvocation& inv)
{
    asModifier(self)->executeSet(inv);
    // The count takes in the leading integer as well, since slots are numbered from the first
    // argument. Passing 3 here would miss the last filter.
    WorldScriptUtil::releaseObjects(inv, 4);
}

void modifierExecuteAdd(void* self, MethodInvocation& inv)
{
    asModifier(self)->executeAdd(inv);
    WorldScriptUtil::releaseObjects(inv, 4);
}

void modifierExecuteSetType(void* self, MethodInvocation& inv)
{
    asModifier(self)->executeSetType(inv);
    WorldScriptUtil::releaseObjects(inv, 3);
}

// DensityMapMultiModifier

void* createMulti(MethodInvocation&)
{
    // There are no arguments that could be refused and none to release, so this constructor has no
    // null path.
    return new DensityMapMultiModifier();
}

void deleteMulti(void* object)
{
    delete asMulti(object);
}

void multiUpdateParallelogramWorldCoords(void* self, MethodInvocation& inv)
{
    const Value* a = inv.arg;
    // The layout word is passed on for all three coordinate kinds of the batch; no conversion to
    // vectors happens in these handlers.
    asMulti(self)->updateParallelogramWorldCoords(a[0].f, a[1].f, a[2].f, a[3].f, a[4].f, a[5].f, layoutOf(a[6]));
    WorldScriptUtil::releaseObject(inv.arg[6]);
}

void multiUpdateParallelogramDensityMapCoords(void* self, MethodInvocation& inv)
{
    const Value* a = inv.arg;
    // No division by map size here, unlike the single modifier: a batch can hold entries for
    // several maps, so there is no one width and height to scale by.
    asMulti(self)->updateParallelogramDensityMapCoords(a[0].f, a[1].f, a[2].f, a[3].f, a[4].f, a[5].f,
                                                       layoutOf(a[6]));
    WorldScriptUtil::releaseObject(inv.arg[6]);
}

void multiUpdateParallelogramUVCoords(void* self, MethodInvocation& inv)
{
    const Value* a = inv.arg;
    asMulti(self)->updateParallelogramUVCoords(a[0].f, a[1].f, a[2].f, a[3].f, a[4].f, a[5].f, layoutOf(a[6]));
    WorldScriptUtil::releaseObject(inv.arg[6]);
}

void multiAddExecuteSet(void* self, MethodInvocation& inv)
{
    // The arguments may be released straight after recording, because an operation holds its
    // filters by value and an entry points at maps, not at the script's modifier.
    asMulti(self)->addExecuteSet(inv);
    WorldScriptUtil::releaseObjects(inv, 5);
}

void multiAddExecuteAdd(void* self, MethodInvocation& inv)
{
    asMulti(self)->addExecuteAdd(inv);
    WorldScriptUtil::releaseObjects(inv, 5);
}

void multiExecute(void* self, MethodInvocation& inv)
{
    // These are the counts of this run, not a running sum over earlier ones. Passing true also
    // empties the batch, so a later execute needs new addExecute calls; with false the same
    // operations can run again.
    const DensityMapMultiModifier::Totals totals = asMulti(self)->execute(inv.arg[0].b != 0);
    // The position is what the script sees: sum, passed pixels, then pixels, matching the three
    // integers declared in Execute. maxPixels is not handed to the script.
    inv.ret[0].setInt(totals.sum);
    inv.ret[1].setInt(totals.numPassedPixels);
    inv.ret[2].setInt(totals.numPixels);
}
} // namespace

int ScriptEntry_DensityMapFilter_new(lua_State* state)
{
    // Argument 1 is the class table.
    if (isCollectedModifier(state, 2)) {
        reportCollectedModifier();
        // Returning 0 tells Lua there are no results, so the script's variable becomes nil and no
        // filter is created.
        return 0;
    }
    return ReflectionAndScriptBinding::invokeConstructor(state, DensityMapFilterLua::ClassName, "DensityMapFilter:new",
                                                         DensityMapScriptClasses::DensityMapFilterNew, &createFilter);
}

// For the Lua finalizer: the native filter lives until its script object is collected, and is then
// deleted through deleteFilter.
int ScriptEntry_DensityMapFilter_gc(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeFinalizer(state, &deleteFilter);
}

// Each row gives the class, the script method name, the declaration and the handler. Declaration
// and handler must change together: ReturnsStringAndInt, for example, needs a handler that sets
// ret[0] to a string and ret[1] to an integer. The filter's reset has no row, as its entry point
// is written out below.
SCRIPT_CLASS_METHOD(DensityMapFilter, setTypeIndexCompareMode, OneString, &filterSetTypeIndexCompareMode)
SCRIPT_CLASS_METHOD(DensityMapFilter, setTypeIndexAndCompareMode, StringAndAny, &filterSetTypeIndexAndCompareMode)
SCRIPT_CLASS_METHOD(DensityMapFilter, getTypeIndexCompareMode, ReturnsString, &filterGetTypeIndexCompareMode)
SCRIPT_CLASS_METHOD(DensityMapFilter, getTypeIndexAndCompareMode, ReturnsStringAndInt,
                    &filterGetTypeIndexAndCompareMode)
SCRIPT_CLASS_METHOD(DensityMapFilter, setValueCompareParams, ValueCompareParams, &filterSetValueCompareParams)
SCRIPT_CLASS_METHOD(DensityMapFilter, getValueCompareParams, ReturnsFourInts, &filterGetValueCompareParams)
SCRIPT_CLASS_METHOD(DensityMapFilter, setDensityMapChannels, TwoInts, &filterSetDensityMapChannels)
SCRIPT_CLASS_METHOD(DensityMapFilter, getDensityMapChannels, ReturnsTwoInts, &filterGetDensityMapChannels)
SCRIPT_CLASS_METHOD(DensityMapFilter, getDensityMapChannelOffset, ReturnsInt, &filterGetDensityMapChannelOffset)

const MethodDeclaration& ScriptDeclaration_DensityMapFilter_resetDensityMapAndChannels()
{
    // A local static is built on the first call and then kept, so the returned reference stays
    // valid for the rest of the program.
    static const MethodDeclaration copy(ThreeAny);
    return copy;
}

int ScriptEntry_DensityMapFilter_resetDensityMapAndChannels(lua_State* state)
{
    // Argument 1 is the filter itself.
    if (LuaScriptSystem::isInstanceOf(state, 1, DensityMapFilterLua::ClassName) &&
        LuaScriptSystem::getSelfObject(state) != nullptr && isCollectedModifier(state, 2)) {
        // Reached only when the receiver is itself a live filter. With a wrong or dead receiver
        // the test fails early and the call goes on to invokeMethod, so a bad receiver is not
        // misreported as a bad modifier.
        reportCollectedModifier();
        return 0;
    }
    return ReflectionAndScriptBinding::invokeMethod(state, "DensityMapFilter", "resetDensityMapAndChannels",
                                                    ScriptDeclaration_DensityMapFilter_resetDensityMapAndChannels(),
                                                    &filterResetDensityMapAndChannels);
}

// No check for a collected modifier is needed here: the first argument is declared as an integer
// id, so a modifier is not a valid source. The same holds for the modifier's reset, which is why
// that one can be an ordinary row.
int ScriptEntry_DensityMapModifier_new(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeConstructor(state, DensityMapModifierLua::ClassName,
                                                         "DensityMapModifier:new",
                                                         DensityMapScriptClasses::DensityMapModifierNew,
                                                         &createModifier);
}

int ScriptEntry_DensityMapModifier_gc(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeFinalizer(state, &deleteModifier);
}

SCRIPT_CLASS_METHOD(DensityMapModifier, setParallelogramWorldCoords, Area, &modifierSetParallelogramWorldCoords)
SCRIPT_CLASS_METHOD(DensityMapModifier, getParallelogramWorldCoords, ReturnsArea,
                    &modifierGetParallelogramWorldCoords)
SCRIPT_CLASS_METHOD(DensityMapModifier, setParallelogramDensityMapCoords, Area,
                    &modifierSetParallelogramDensityMapCoords)
SCRIPT_CLASS_METHOD(DensityMapModifier, getParallelogramDensityMapCoords, ReturnsArea,
                    &modifierGetParallelogramDensityMapCoords)
SCRIPT_CLASS_METHOD(DensityMapModifier, setParallelogramUVCoords, Area, &modifierSetParallelogramUVCoords)
SCRIPT_CLASS_METHOD(DensityMapModifier, getParallelogramUVCoords, ReturnsArea, &modifierGetParallelogramUVCoords)
SCRIPT_CLASS_METHOD(DensityMapModifier, setPolygonRoundingMode, OneString, &modifierSetPolygonRoundingMode)
SCRIPT_CLASS_METHOD(DensityMapModifier, getPolygonRoundingMode, ReturnsString, &modifierGetPolygonRoundingMode)
SCRIPT_CLASS_METHOD(DensityMapModifier, setNewTypeIndexMode, OneString, &modifierSetNewTypeIndexMode)
SCRIPT_CLASS_METHOD(DensityMapModifier, getNewTypeIndexMode, ReturnsString, &modifierGetNewTypeIndexMode)
SCRIPT_CLASS_METHOD(DensityMapModifier, setNewTypeIndex, OneInt, &modifierSetNewTypeIndex)
SCRIPT_CLASS_METHOD(DensityMapModifier, getNewTypeIndex, ReturnsInt, &modifierGetNewTypeIndex)
SCRIPT_CLASS_METHOD(DensityMapModifier, setReturnValueShift, OneInt, &modifierSetReturnValueShift)
SCRIPT_CLASS_METHOD(DensityMapModifier, getReturnValueShift, ReturnsInt, &modifierGetReturnValueShift)
SCRIPT_CLASS_METHOD(DensityMapModifier, setDensityMapChannels, TwoInts, &modifierSetDensityMapChannels)
SCRIPT_CLASS_METHOD(DensityMapModifier, resetDensityMapAndChannels, IdAndTwoAny,
                    &modifierResetDensityMapAndChannels)
SCRIPT_CLASS_METHOD(DensityMapModifier, getDensityMapChannels, ReturnsTwoInts, &modifierGetDensityMapChannels)
SCRIPT_CLASS_METHOD(DensityMapModifier, getDensityMapChannelOffset, ReturnsInt, &modifierGetDensityMapChannelOffset)
SCRIPT_CLASS_METHOD(DensityMapModifier, executeGetArea, ReturnsInt, &modifierExecuteGetArea)
SCRIPT_CLASS_METHOD(DensityMapModifier, executeGet, ExecuteGet, &modifierExecuteGet)
SCRIPT_CLASS_METHOD(DensityMapModifier, executeSet, ExecuteSet, &modifierExecuteSet)
SCRIPT_CLASS_METHOD(DensityMapModifier, executeAdd, ExecuteAdd, &modifierExecuteAdd)
SCRIPT_CLASS_METHOD(DensityMapModifier, executeSetType, ExecuteSetType, &modifierExecuteSetType)

int ScriptEntry_DensityMapMultiModifier_new(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeConstructor(state, DensityMapMultiModifier::ClassName,
                                                         "DensityMapMultiModifier:new",
                                                         DensityMapScriptClasses::DensityMapMultiModifierNew,
                                                         &createMulti);
}

int ScriptEntry_DensityMapMultiModifier_gc(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeFinalizer(state, &deleteMulti);
}

// All three area updates share one declaration, so a script can change the coordinate kind by
// changing the method name, with the arguments kept in the same order.
SCRIPT_CLASS_METHOD(DensityMapMultiModifier, updateParallelogramWorldCoords, Area,
                    &multiUpdateParallelogramWorldCoords)
SCRIPT_CLASS_METHOD(DensityMapMultiModifier, updateParallelogramDensityMapCoords, Area,
                    &multiUpdateParallelogramDensityMapCoords)
SCRIPT_CLASS_METHOD(DensityMapMultiModifier, updateParallelogramUVCoords, Area, &multiUpdateParallelogramUVCoords)
SCRIPT_CLASS_METHOD(DensityMapMultiModifier, addExecuteSet, AddExecute, &multiAddExecuteSet)
SCRIPT_CLASS_METHOD(DensityMapMultiModifier, addExecuteAdd, AddExecute, &multiAddExecuteAdd)
SCRIPT_CLASS_METHOD(DensityMapMultiModifier, execute, Execute, &multiExecute)
