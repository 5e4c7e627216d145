// The script-side density-map filter and modifier objects fed call blocks built from the
// bytes: integers, floats with NaN, infinities and huge values, strings, booleans, ids of the
// fixture's layers and entities, instances of both classes and null instances. Each step is
// a reset, a word setter, a world-coordinate call, a field copy, one of the four operations,
// a replacement of the bit-vector entity's map under the objects that use it, or a step of
// a multi-modifier batch: addExecuteSet, addExecuteAdd, execute with either flag, an update
// call, or a filter's type index set to any value.
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/script/DensityMapMultiModifier.h"
#include "fuzz/FuzzValueReader.h"
#include "tests/support/DensityMapObjectsFixture.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <string>

using namespace densityobjects;

namespace
{
// The pools are small so that later steps often come back to an object an earlier one has set.
// Picks are taken modulo these counts, so no byte can index past an array.
constexpr uint32_t NumFilters = 4;
constexpr uint32_t NumModifiers = 3;
constexpr uint32_t NumBatches = 2;

// One list serves the compare, rounding and type-index setters and the layout argument of the
// coordinate calls alike, so each of them also meets foreign words, odd case and an empty text.
const char* const Words[] = {
    "equal",  "equals",  "notequal", "true", "pass", "always", "none", "greater", "between", "inclusive",
    "conservative", "nearest", "nearest-expand", "update", "keep", "zero", "EQUALS", "Nearest", "xpp", "xvv",
    "p", "", "xPv",
};
constexpr uint32_t NumWords = sizeof(Words) / sizeof(Words[0]);

// floatArgument and value index this table with a literal 8, so it must not become shorter than
// that. 2147483648 and 4294967296 are 2^31 and 2^32, the first values past the ranges of int32_t
// and uint32_t.
const float Specials[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          1e30f,
                          -1e30f,
                          4294967296.0f,
                          2147483648.0f,
                          -0.0f};

// Built anew for each input, so that no objects carry over from one run to the next. One of the
// instances holds an address inside this same object, so a copied State would still point into its
// source.
struct State
{
    Fixture fixture;
    DensityMapFilterLua filters[NumFilters];
    DensityMapModifierLua modifiers[NumModifiers];
    ScriptClassObject filterInstances[NumFilters];
    ScriptClassObject modifierInstances[NumModifiers];
    // Two instances name a known class but carry no object. The third is given a real filter by
    // the constructor, under a foreign class name, so only the name tells that it does not count
    // as one.
    ScriptClassObject oddInstances[3] = {{nullptr, DensityMapFilterLua::ClassName},
                                         {nullptr, DensityMapModifierLua::ClassName},
                                         {nullptr, "TerrainDeformation"}};
    // Texts taken from the input; a deque keeps each where it is.
    std::deque<std::string> texts;
    // After the fixture, so that the batches go before the maps they listen to.
    DensityMapMultiModifier batches[NumBatches];

    State()
    {
        for (uint32_t i = 0; i < NumFilters; ++i)
            filterInstances[i] = instanceOf(&filters[i]);
        for (uint32_t i = 0; i < NumModifiers; ++i)
            modifierInstances[i] = instanceOf(&modifiers[i]);
        oddInstances[2].object = &filters[0];
    }
};

// A listed word, null, or (0xfe, length, bytes) a text of the input's own.
const char* word(fuzz::Reader& in, State& s)
{
    const uint8_t b = in.byte();
    if (b == 0xff)
        return nullptr;
    if (b == 0xfe) {
        // Nothing removes a text during the run, so the pointer returned below stays good until
        // the State goes, even if an object holds on to it between steps.
        std::string& text = s.texts.emplace_back();
        // The length is 0 to 23. A zero byte among the characters ends the C string early.
        for (uint32_t n = in.byte() % 24; n > 0; --n)
            text.push_back(char(in.byte()));
        return text.c_str();
    }
    // Bytes up to 0xfd wrap round the 23 words: 24 gives Words[1], "equals".
    return Words[b % NumWords];
}

// The low two bits of the first byte choose the source. With 0 the next bits pick a special, so
// 0x0c gives Specials[3], 1e30. With 1 the byte itself becomes a small number from -63.5 to 62.5,
// so 0x05 gives 2.5 and 0xfd gives -1.5. Otherwise the reader supplies the number.
float floatArgument(fuzz::Reader& in)
{
    const uint8_t kind = in.byte();
    if ((kind & 3) == 0)
        return Specials[(kind >> 2) % 8];
    if ((kind & 3) == 1)
        return float(int8_t(kind)) * 0.5f;
    return in.number();
}

// Ids are looked up at the moment of use, because case 15 of step can drop the typed layer; from
// then on its slot yields 0, like the default.
uint32_t entityId(State& s, uint8_t which)
{
    switch (which % 6) {
    case 0:
        return s.fixture.typed != nullptr ? s.fixture.typed->getId() : 0;
    case 1:
        return s.fixture.plain->getId();
    case 2:
        return s.fixture.bits->getId();
    case 3:
        return s.fixture.terrain->getId();
    case 4:
        return 0x7fffffff;
    default:
        return 0;
    }
}

// Kinds that are 0 modulo 12 leave the value without a type, which stands for a missing argument.
// The class values are made from instances inside s, so s must outlive the call block.
Value value(fuzz::Reader& in, State& s)
{
    Value v{};
    v.clearType();
    const uint8_t kind = in.byte();
    switch (kind % 12) {
    case 1:
        v.setInt(int32_t(in.word()));
        break;
    case 2:
        // The type tag and the union member are set by hand here, and the two must match. Words
        // above 0x7fffffff reach the callee as large unsigned numbers.
        v.m_type = Value::UIntType;
        v.u = in.word();
        break;
    case 3:
        v.setFloat(in.number());
        break;
    case 4:
        v.setFloat(Specials[in.byte() % 8]);
        break;
    case 5:
        v.m_type = Value::DoubleType;
        // 1e300 is finite as a double but beyond what a float can hold, so narrowing it is an edge
        // case of its own.
        v.d = (in.byte() & 1) != 0 ? double(Specials[in.byte() % 8]) : 1e300;
        break;
    case 6:
        v.setString(word(in, s));
        break;
    case 7:
        v.setBool((in.byte() & 1) != 0);
        break;
    case 8:
        v.setInt(int32_t(entityId(s, in.byte())));
        break;
    case 9:
        v = classValue(&s.filterInstances[in.byte() % NumFilters]);
        break;
    case 10:
        v = classValue(&s.modifierInstances[in.byte() % NumModifiers]);
        break;
    case 11:
        v = classValue(&s.oddInstances[in.byte() % 3]);
        break;
    default:
        break;
    }
    return v;
}

// Fills the first 0 to 5 arguments and leaves the rest without a type: a count byte of 8 gives 8 %
// 6 = 2, so only arg[0] and arg[1] are set. The types are cleared first because the callers pass
// in a freshly declared block.
void fillCall(fuzz::Reader& in, State& s, MethodInvocation& invocation)
{
    invocation.clearTypes();
    const uint32_t count = in.byte() % 6;
    for (uint32_t i = 0; i < count; ++i)
        invocation.arg[i] = value(in, s);
}

void step(fuzz::Reader& in, State& s)
{
    // These three bytes are read for every step, even where the operation uses neither the filter
    // nor the modifier.
    const uint8_t op = in.byte();
    DensityMapFilterLua& filter = s.filters[in.byte() % NumFilters];
    DensityMapModifierLua& modifier = s.modifiers[in.byte() % NumModifiers];
    switch (op % 20) {
    case 0: {
        // Each argument is read in a statement of its own. C++ does not fix the order in which
        // call arguments are evaluated, so reads inside the call could hand out the bytes
        // differently from one compiler to another.
        const Value source = value(in, s);
        const Value first = value(in, s);
        const Value number = value(in, s);
        filter.resetDensityMapAndChannels(source, first, number);
        break;
    }
    case 1: {
        const Value id = value(in, s);
        const Value first = value(in, s);
        const Value number = value(in, s);
        modifier.resetDensityMapAndChannels(id, first, number);
        break;
    }
    case 2:
        filter.setTypeIndexCompareMode(word(in, s));
        break;
    case 3: {
        const char* w = word(in, s);
        const int32_t value1 = int32_t(in.word());
        const Value value2 = value(in, s);
        const Value must = value(in, s);
        const Value mustNot = value(in, s);
        filter.setValueCompareParams(w, value1, value2, must, mustNot);
        break;
    }
    case 4:
        modifier.setPolygonRoundingMode(word(in, s));
        break;
    case 5:
        modifier.setNewTypeIndexMode(word(in, s));
        break;
    case 6: {
        float f[6];
        for (float& v : f)
            v = floatArgument(in);
        modifier.setParallelogramWorldCoords(f[0], f[1], f[2], f[3], f[4], f[5], word(in, s));
        break;
    }
    case 7: {
        float out[6];
        modifier.getParallelogramWorldCoords(out);
        break;
    }
    case 8:
    case 9:
    case 10:
    case 11: {
        MethodInvocation invocation;
        fillCall(in, s, invocation);
        if (op % 16 == 8)
            modifier.executeGet(invocation);
        else if (op % 16 == 9)
            modifier.executeSet(invocation);
        else if (op % 16 == 10)
            modifier.executeAdd(invocation);
        else
            modifier.executeSetType(invocation);
        break;
    }
    case 12: {
        // The script interface's plain field copies.
        DensityMapParallelogram& p = modifier.parallelogram;
        // The division brings the small numbers of floatArgument between -1 and 1 (62.5 becomes
        // about 0.98), while NaN and the infinities stay as they are.
        for (float* f : {&p.startX, &p.startY, &p.widthX, &p.widthY, &p.heightX, &p.heightY})
            *f = floatArgument(in) / 64.0f;
        break;
    }
    case 13:
        // Written straight to the fields, past the setters, so the operations meet combinations no
        // setter has checked. A channel range can end at 19 + 19 = 38, far above the 16 channels
        // case 14 gives a map at most.
        modifier.newTypeIndex = int32_t(in.word());
        modifier.returnValueShift = int32_t(in.word());
        modifier.polygonRoundingMode = in.byte() % 5;
        filter.filter.typeIndex = in.byte();
        filter.filter.firstChannel = in.byte() % 20;
        filter.filter.numChannels = in.byte() % 20;
        break;
    case 14: {
        // A new map for the bit-vector entity: objects on the old one lose it.
        DensityMapDesc desc = DensityMapEntity::bitVectorDesc(1 + in.byte() % 16);
        // The type-index channels can outnumber the channels, 2 against 1, and either size passed
        // below can be 0.
        desc.numTypeIndexChannels = in.byte() % 3;
        s.fixture.bits->createNew(desc, in.byte() % 70, in.byte() % 70, (in.byte() & 1) != 0);
        break;
    }
    case 15:
        // The layer goes; modifiers reset from it lose their terrain.
        s.fixture.typed.reset();
        break;
    case 16:
    case 17: {
        // Mostly a modifier in argument 1; with the flag bit any values.
        DensityMapMultiModifier& batch = s.batches[in.byte() % NumBatches];
        MethodInvocation invocation;
        const uint8_t shape = in.byte();
        // Values drawn freely put a modifier in argument 1 only about once in twelve, so the other
        // branch places one there to get the batch filled. Its extra arguments number 0 to 3: a
        // shape of 6 fills arg[2] and arg[3].
        if ((shape & 0x80) != 0) {
            fillCall(in, s, invocation);
        } else {
            invocation.clearTypes();
            invocation.arg[0] = value(in, s);
            invocation.arg[1] = classValue(&s.modifierInstances[in.byte() % NumModifiers]);
            for (uint32_t i = 0; i < shape % 4; ++i)
                invocation.arg[2 + i] = value(in, s);
        }
        if (op % 20 == 16)
            batch.addExecuteSet(invocation);
        else
            batch.addExecuteAdd(invocation);
        break;
    }
    case 18: {
        MethodInvocation invocation;
        fillCall(in, s, invocation);
        // The batch may still be empty, or may have been filled before case 14 or 15 took a map
        // away.
        s.batches[in.byte() % NumBatches].execute(invocation);
        break;
    }
    default: {
        DensityMapMultiModifier& batch = s.batches[in.byte() % NumBatches];
        const uint8_t which = in.byte();
        if (which % 4 == 3) {
            // Unlike case 13, which stays within a byte, this sets the type index to any 32-bit
            // value.
            filter.filter.typeIndex = in.word();
            filter.filter.typeCompareMode = in.byte() % 4;
            break;
        }
        float f[6];
        for (float& v : f)
            v = floatArgument(in);
        const char* layout = word(in, s);
        if (which % 4 == 0)
            batch.updateParallelogramWorldCoords(f[0], f[1], f[2], f[3], f[4], f[5], layout);
        else if (which % 4 == 1)
            batch.updateParallelogramDensityMapCoords(f[0], f[1], f[2], f[3], f[4], f[5], layout);
        else
            batch.updateParallelogramUVCoords(f[0], f[1], f[2], f[3], f[4], f[5], layout);
        break;
    }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Reader in(data, size);
    State s;
    // The cap of 64 steps bounds the time one input can take. No results are compared here, so a
    // fault shows only as a crash or a failed check in the code being run.
    for (uint32_t steps = 0; steps < 64 && !in.empty(); ++steps)
        step(in, s);
    return 0;
}
