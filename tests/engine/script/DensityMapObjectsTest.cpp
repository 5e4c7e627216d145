/*
 * Checks the density-map filter and modifier objects directly from C++, without a running script.
 * A reset binds an object to the map and channel range of an entity or of another modifier.
 * Compare words, rounding words and areas then shape what the execute calls count and change.
 * Filters reach those calls as instance blocks in the argument slots, and the counters come back
 * in the ret slots of the same call block. The tests pin these results down together with the
 * exact log lines, where the caller site is unknown because no chunk is running.
 */
#include "engine/script/DensityMapFilterLua.h"
#include "engine/script/DensityMapModifierLua.h"

#include "base/scripting/lua/MethodInvocation.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/DensityMapObjectsFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace densityobjects;

namespace
{
// Gives each test its own fixture with fresh maps, since gtest builds a new object per test. The
// two reset helpers pass an entity id as a script value and leave the channel arguments out unless
// a test gives them.
class DensityMapObjectsTest : public ::testing::Test
{
public:
    // Resets a modifier from an entity with the given channel arguments.
    bool reset(DensityMapModifierLua& modifier, uint32_t id, const Value& first = noValue(),
               const Value& number = noValue())
    {
        return modifier.resetDensityMapAndChannels(intValue(int32_t(id)), first, number);
    }
    bool reset(DensityMapFilterLua& filter, uint32_t id, const Value& first = noValue(),
               const Value& number = noValue())
    {
        return filter.resetDensityMapAndChannels(intValue(int32_t(id)), first, number);
    }

    // Every error line is followed by the caller-site line of its class.
    static void expectSiteAfterEachError(const test::LogCapture& log, const std::string& className)
    {
        // An odd count would mean a message without its site line. The assertions end just this
        // helper, so a calling test goes on after a failure here.
        ASSERT_FALSE(log.errors.empty());
        ASSERT_EQ(log.errors.size() % 2, 0u);
        for (size_t i = 1; i < log.errors.size(); i += 2)
            EXPECT_EQ(log.errors[i], className + ": called from Unknown caller site\n") << log.errors[i - 1];
    }

    // The texels of the map whose channels [first, first + count) hold value.
    static uint32_t countTexels(DensityMap* map, uint32_t first, uint32_t count, uint32_t value)
    {
        // Reads the texels one by one, independently of the execute calls whose counters are
        // compared with the result.
        DensityMapModifier handle(map);
        uint32_t n = 0;
        // With first = 1 and count = 2 the mask is 3, so a texel of 6 gives (6 >> 1) & 3 = 3 and
        // counts for value 3. The comparison adds 1 or 0. count has to stay below 32 for the
        // shift.
        for (uint32_t y = 0; y < map->getHeight(); ++y)
            for (uint32_t x = 0; x < map->getWidth(); ++x)
                n += ((ChunkedBitSquare::readValue(handle, x, y) >> first) & ((1u << count) - 1)) == value;
        return n;
    }

    Fixture fixture;
};

TEST_F(DensityMapObjectsTest, TypeCompareWordsIgnoreCaseAndUnknownOnesKeepTheMode)
{
    struct Case
    {
        const char* word;
        uint32_t mode;
    };
    const Case cases[] = {{"EQUALS", 0}, {"equal", 0}, {"NotEqual", 1}, {"None", 2}, {"TRUE", 2},
                          {"pass", 2},   {"Always", 2}};
    DensityMapFilterLua filter;
    ASSERT_TRUE(reset(filter, fixture.typed->getId()));
    for (const Case& c : cases) {
        // None of the words gives 7, so a word that left the mode alone would be noticed.
        filter.filter.typeCompareMode = 7;
        filter.setTypeIndexCompareMode(c.word);
        EXPECT_EQ(filter.filter.typeCompareMode, c.mode) << c.word;
    }
    test::LogCapture log;
    // "equality" begins like a known word, but the whole word has to match. A null word is
    // reported as well. The mode stays at the 2 that "Always" set last.
    filter.setTypeIndexCompareMode("equality");
    filter.setTypeIndexCompareMode(nullptr);
    EXPECT_EQ(filter.filter.typeCompareMode, 2u);
    ASSERT_EQ(log.errors.size(), 4u);
    EXPECT_EQ(log.errors[0], "DensityMapFilter: invalid type compare mode 'equality'.\n");
    expectSiteAfterEachError(log, "DensityMapFilter");
}

TEST_F(DensityMapObjectsTest, ValueCompareWordsSetTheRangeThatPasses)
{
    struct Case
    {
        const char* word;
        int32_t value1;
        Value value2;
        int32_t min;
        int32_t max;
    };
    // "greater" starts one above its value, 5 giving 6, but stops at 0x7fffffff instead of
    // overflowing. "between" takes its upper end from a number, cutting 3.9 to 3. Without one, or
    // with the string "4", the range stays open at the top.
    const Case cases[] = {
        {"greater", 5, noValue(), 6, 0x7fffffff},  {"between", 2, intValue(4), 2, 4},
        {"between", 2, noValue(), 2, 0x7fffffff},  {"BETWEEN", 2, stringValue("4"), 2, 0x7fffffff},
        {"between", 1, floatValue(3.9f), 1, 3},    {"equal", 0, noValue(), 0, 0},
        {"Equals", 9, noValue(), 9, 9},            {"always", 4, intValue(5), 0, 0x7fffffff},
        {"greater", 0x7fffffff, noValue(), 0x7fffffff, 0x7fffffff},
    };
    DensityMapFilterLua filter;
    ASSERT_TRUE(reset(filter, fixture.plain->getId()));
    for (const Case& c : cases) {
        filter.setValueCompareParams(c.word, c.value1, c.value2, noValue(), noValue());
        EXPECT_EQ(filter.filter.minValue, c.min) << c.word << " " << c.value1;
        EXPECT_EQ(filter.filter.maxValue, c.max) << c.word << " " << c.value1;
    }

    // The range decides which texels an executeGet counts: values 0 .. 7 in eight columns.
    DensityMapModifierLua modifier;
    ASSERT_TRUE(reset(modifier, fixture.plain->getId()));
    for (uint32_t v = 0; v < 8; ++v) {
        // Column v, one texel wide on the 64-texel map and as high as the map, gets the value v.
        modifier.parallelogram = {float(v) / 64.0f, 0.0f, 1.0f / 64.0f, 0.0f, 0.0f, 1.0f};
        MethodInvocation set{};
        set.arg[0] = intValue(int32_t(v));
        ASSERT_EQ(modifier.executeSet(set), 3);
    }
    // Narrowed to the first row of those eight columns, so the area holds each of the values 0 to
    // 7 exactly once.
    modifier.parallelogram = {0.0f, 0.0f, 8.0f / 64.0f, 0.0f, 0.0f, 1.0f / 64.0f};
    struct Passing
    {
        const char* word;
        int32_t value1;
        Value value2;
        uint32_t passed;
    };
    // The block points at the filter itself, so one block serves each case while the filter's
    // range changes between the calls.
    ScriptClassObject instance = instanceOf(&filter);
    // Of the values 0 to 7, "greater 5" passes 6 and 7, "between 2 and 4" passes three, "between
    // 2" without an end passes 2 to 7, and "equal 0" passes one.
    const Passing passing[] = {{"greater", 5, noValue(), 2},  {"between", 2, intValue(4), 3},
                               {"between", 2, noValue(), 6},  {"equal", 0, noValue(), 1}};
    for (const Passing& p : passing) {
        filter.setValueCompareParams(p.word, p.value1, p.value2, noValue(), noValue());
        MethodInvocation get{};
        get.arg[0] = classValue(&instance);
        ASSERT_EQ(modifier.executeGet(get), 3);
        // ret[1] counts the texels that passed the filter; ret[2] counts those of the area and
        // stays 8 whatever the filter is.
        EXPECT_EQ(uint32_t(get.ret[1].i), p.passed) << p.word << " " << p.value1;
        EXPECT_EQ(get.ret[2].i, 8);
    }

    // An unknown word opens the range and still sets the bits.
    filter.setValueCompareParams("equal", 3, noValue(), noValue(), noValue());
    test::LogCapture log;
    // The range was 3 to 3 before this call, so 0 to 0x7fffffff shows that it was opened rather
    // than kept. The bit arguments are still taken, the float 1.5 as 1.
    filter.setValueCompareParams("above", 3, intValue(4), intValue(0x4), floatValue(1.5f));
    EXPECT_EQ(filter.filter.minValue, 0);
    EXPECT_EQ(filter.filter.maxValue, 0x7fffffff);
    EXPECT_EQ(filter.filter.mustHaveBits, 4u);
    EXPECT_EQ(filter.filter.mustNotHaveBits, 1u);
    ASSERT_EQ(log.errors.size(), 2u);
    EXPECT_EQ(log.errors[0], "DensityMapFilter: invalid value compare mode 'above'.\n");
    expectSiteAfterEachError(log, "DensityMapFilter");
}

TEST_F(DensityMapObjectsTest, RoundingAndNewTypeWordsAreCaseSensitive)
{
    DensityMapModifierLua modifier;
    ASSERT_TRUE(reset(modifier, fixture.typed->getId()));
    // "nearest" comes a second time so that the mode is 1 before "inclusive" has to bring it to 0.
    const std::pair<const char*, uint32_t> rounding[] = {
        {"nearest", 1}, {"nearest-expand", 2}, {"conservative", 0}, {"nearest", 1}, {"inclusive", 0}};
    for (const auto& [word, mode] : rounding) {
        modifier.setPolygonRoundingMode(word);
        EXPECT_EQ(modifier.polygonRoundingMode, mode) << word;
    }
    test::LogCapture log;
    // Unlike the type compare words, these must match in case. The unknown word ends at mode 0,
    // and the unknown new type word at the layer's own type, 3.
    modifier.setPolygonRoundingMode("Nearest");
    EXPECT_EQ(modifier.polygonRoundingMode, 0u);
    modifier.setNewTypeIndexMode("Keep");
    EXPECT_EQ(modifier.newTypeIndex, 3);
    // Two faults with a message and a site line each, which puts the messages at indices 0 and 2.
    ASSERT_EQ(log.errors.size(), 4u);
    EXPECT_EQ(log.errors[0], "DensityMapModifier: invalid polygon rounding mode 'Nearest'.\n");
    EXPECT_EQ(log.errors[2], "DensityMapModifier: invalid new type index mode 'Keep'.\n");
    expectSiteAfterEachError(log, "DensityMapModifier");

    // -1 stands for leaving the type as it is, 0 for type zero, and "update" goes back to the
    // layer's type 3 after the two other values.
    modifier.setNewTypeIndexMode("keep");
    EXPECT_EQ(modifier.newTypeIndex, -1);
    modifier.setNewTypeIndexMode("zero");
    EXPECT_EQ(modifier.newTypeIndex, 0);
    modifier.setNewTypeIndexMode("update");
    EXPECT_EQ(modifier.newTypeIndex, 3);

    // A bit-vector entity's modifier has layer type 0.
    DensityMapModifierLua bits;
    ASSERT_TRUE(reset(bits, fixture.bits->getId()));
    // "keep" first moves the value to -1, so the 0 after "update" must come from the layer type
    // and not from the reset.
    bits.setNewTypeIndexMode("keep");
    bits.setNewTypeIndexMode("update");
    EXPECT_EQ(bits.newTypeIndex, 0);

    // Vertex operations keep their mode whatever the word.
    modifier.polygonRoundingMode = DensityMap::RoundingVertexOperations;
    log.clear();
    modifier.setPolygonRoundingMode("nearest");
    EXPECT_EQ(modifier.polygonRoundingMode, 3u);
    EXPECT_TRUE(log.errors.empty());
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "DensityMapModifier: density map is configured for vertex operations; no rounding "
                               "type options are available.\n");
    const std::vector<std::string> infos = {"DensityMapModifier: vertex operations always use round-to-nearest mode.\n",
                                            "DensityMapModifier: called from Unknown caller site\n"};
    EXPECT_EQ(log.infos, infos);
}

TEST_F(DensityMapObjectsTest, ResetsFromDetailLayersAndBitVectorEntities)
{
    DensityMapFilterLua filter;
    // Made before the first reset so that the lines about defaulted channels are captured too.
    test::LogCapture log;
    ASSERT_TRUE(reset(filter, fixture.plain->getId()));
    EXPECT_EQ(filter.filter.densityMap, fixture.plainMap);
    // A layer without types lets every type pass: mode 2 with type index 0, and its values start
    // at channel 0 of the map.
    EXPECT_EQ(filter.filter.typeCompareMode, 2u);
    EXPECT_EQ(filter.filter.typeIndex, 0u);
    EXPECT_EQ(filter.filter.firstChannel, 0u);
    EXPECT_EQ(filter.filter.numChannels, 4u);
    // Both absent channel arguments are defaulted, each with its site line.
    const std::vector<std::string> defaults = {
        "DensityMapFilter: defaulting first channel to 0\n", "DensityMapFilter: called from Unknown caller site\n",
        "DensityMapFilter: defaulting num channels to 4\n", "DensityMapFilter: called from Unknown caller site\n"};
    EXPECT_EQ(log.infos, defaults);
    EXPECT_TRUE(log.errors.empty());

    ASSERT_TRUE(reset(filter, fixture.typed->getId(), intValue(1), intValue(2)));
    EXPECT_EQ(filter.filter.densityMap, fixture.typedMap);
    EXPECT_EQ(filter.filter.typeCompareMode, 0u);
    EXPECT_EQ(filter.filter.typeIndex, 3u);
    // Channels are given relative to the layer. Its values start at channel 2 of the typed map, so
    // first channel 1 becomes 1 + 2 = 3, while the count of 2 is kept.
    EXPECT_EQ(filter.filter.firstChannel, 3u);
    EXPECT_EQ(filter.filter.numChannels, 2u);
    EXPECT_EQ(filter.channelOffset, 2u);
    // The filter left the first map's listeners for the second's; each map also keeps its
    // layer's own storage handle.
    EXPECT_EQ(fixture.plainMap->getDeletedListeners().size(), 1u);
    EXPECT_EQ(fixture.typedMap->getDeletedListeners().size(), 2u);

    // 1.7 is cut to 1, and the bit vector's values start at channel 1, giving 2. They take up
    // channels 1 and 2, so the defaulted count is the single channel left.
    ASSERT_TRUE(reset(filter, fixture.bits->getId(), floatValue(1.7f)));
    DensityMap* bitsMap = fixture.bits->getDensityMap();
    EXPECT_EQ(filter.filter.densityMap, bitsMap);
    EXPECT_EQ(filter.channelOffset, 1u);
    EXPECT_EQ(filter.filter.typeCompareMode, 2u);
    EXPECT_EQ(filter.filter.firstChannel, 2u);
    EXPECT_EQ(filter.filter.numChannels, 1u);

    DensityMapModifierLua modifier;
    ASSERT_TRUE(reset(modifier, fixture.typed->getId(), intValue(1)));
    EXPECT_EQ(modifier.densityMap, fixture.typedMap);
    EXPECT_EQ(modifier.defaultFilter.typeCompareMode, 0u);
    EXPECT_EQ(modifier.defaultFilter.typeIndex, 3u);
    EXPECT_EQ(modifier.firstChannel, 3u);
    // The defaulted count ends with the layer's own values, not with the map: three channels from
    // 3 reach channel 5 of an 8-channel map.
    EXPECT_EQ(modifier.numChannels, 3u);
    EXPECT_EQ(modifier.channelOffset, 2u);
    EXPECT_EQ(modifier.newTypeIndex, 3);
    EXPECT_EQ(modifier.layerTypeIndex, 3u);
    EXPECT_EQ(modifier.getTerrain(), &fixture.terrain->getTerrain());

    ASSERT_TRUE(reset(modifier, fixture.plain->getId()));
    EXPECT_EQ(modifier.defaultFilter.typeCompareMode, 2u);
    // Without types the new type is -1, the value that "keep" sets, and the layer type is the
    // highest uint32_t.
    EXPECT_EQ(modifier.newTypeIndex, -1);
    EXPECT_EQ(modifier.layerTypeIndex, 0xFFFFFFFFu);

    // Set by hand so that the 0 expected after the next reset shows that a reset clears it.
    modifier.returnValueShift = 5;
    ASSERT_TRUE(reset(modifier, fixture.bits->getId()));
    EXPECT_EQ(modifier.densityMap, bitsMap);
    EXPECT_EQ(modifier.defaultFilter.typeCompareMode, 2u);
    EXPECT_EQ(modifier.firstChannel, 1u);
    EXPECT_EQ(modifier.numChannels, 2u);
    EXPECT_EQ(modifier.channelOffset, 1u);
    // A bit vector lets every type pass like the plain layer, but its new type is 0, not -1. It
    // does not belong to a terrain, so getTerrain gives null.
    EXPECT_EQ(modifier.newTypeIndex, 0);
    EXPECT_EQ(modifier.returnValueShift, 0);
    EXPECT_EQ(modifier.getTerrain(), nullptr);
}

TEST_F(DensityMapObjectsTest, AFilterFromAModifierObjectIsACopy)
{
    DensityMapModifierLua modifier;
    ASSERT_TRUE(reset(modifier, fixture.typed->getId(), intValue(1), intValue(2)));
    ScriptClassObject instance = instanceOf(&modifier);
    DensityMapFilterLua filter;
    // The channel arguments are ignored.
    ASSERT_TRUE(filter.resetDensityMapAndChannels(classValue(&instance), intValue(0), intValue(1)));
    EXPECT_EQ(filter.filter.densityMap, fixture.typedMap);
    EXPECT_EQ(filter.filter.firstChannel, 3u);
    EXPECT_EQ(filter.filter.numChannels, 2u);
    EXPECT_EQ(filter.filter.typeIndex, 3u);
    EXPECT_EQ(filter.channelOffset, 2u);
    // The modifier's fields are changed first and then the whole object is reset to another map. A
    // filter that shared anything with it would follow one of these changes.
    modifier.defaultFilter.firstChannel = 5;
    modifier.channelOffset = 0;
    ASSERT_TRUE(reset(modifier, fixture.plain->getId()));
    EXPECT_EQ(filter.filter.densityMap, fixture.typedMap);
    EXPECT_EQ(filter.filter.firstChannel, 3u);
    EXPECT_EQ(filter.channelOffset, 2u);
}

TEST_F(DensityMapObjectsTest, FailedResetsReportAndLeaveTheObject)
{
    DensityMapFilterLua filter;
    ASSERT_TRUE(reset(filter, fixture.plain->getId()));
    DensityMapModifierLua modifier;
    ASSERT_TRUE(reset(modifier, fixture.plain->getId()));
    // A copy of the settings, taken before the failing resets so that each of them can be compared
    // with it.
    const DensityMapFilter before = filter.filter;

    DensityMapFilterLua other;
    ScriptClassObject wrongClass = instanceOf(&other);
    // Has the right class name but no object behind it, so it gets past the class check and must
    // be caught by the null check that follows.
    ScriptClassObject nullModifier{nullptr, DensityMapModifierLua::ClassName};
    // 2147483632 in decimal and still positive as an int32_t, so the id passes through intValue
    // unchanged and appears like this in the messages.
    const uint32_t missing = 0x7ffffff0;
    struct Case
    {
        Value source;
        std::string message;
    };
    // Each row fails at another point: wrong class, no object, no such entity, an entity of an
    // unusable kind, and values that are neither a number nor an object. The string "7" is not
    // converted to an id.
    const Case cases[] = {
        {classValue(&wrongClass), "Error: Supplied object to DensityMapFilter is not a DensityMapModifier.\n"},
        {classValue(&nullModifier), "Error: Supplied object to DensityMapFilter is NULL.\n"},
        {intValue(int32_t(missing)), "Error: DensityMapFilter with invalid entity id 2147483632.\n"},
        {intValue(int32_t(fixture.terrain->getId())), "Error: DensityMapFilter has invalid entity 'terrain'.\n"},
        {stringValue("7"), "Error: Invalid object parameter in DensityMapFilter.\n"},
        {noValue(), "Error: Invalid object parameter in DensityMapFilter.\n"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the count of two errors belongs to this reset alone.
        test::LogCapture log;
        // One channel is asked for while the filter holds four, so a reset that wrote its channels
        // before failing would show in numChannels.
        EXPECT_FALSE(filter.resetDensityMapAndChannels(c.source, intValue(0), intValue(1)));
        ASSERT_EQ(log.errors.size(), 2u) << c.message;
        EXPECT_EQ(log.errors[0], c.message);
        expectSiteAfterEachError(log, "DensityMapFilter");
        EXPECT_EQ(filter.filter.densityMap, before.densityMap);
        EXPECT_EQ(filter.filter.numChannels, before.numChannels);
    }

    // The modifier words its messages differently from the filter, and for an entity of the wrong
    // kind it prints the id, not the name.
    const std::pair<uint32_t, std::string> modifierCases[] = {
        {missing, "DensityMapModifier: invalid entity id 2147483632.\n"},
        {fixture.terrain->getId(),
         "DensityMapModifier: invalid entity type " + std::to_string(fixture.terrain->getId()) + ".\n"},
    };
    for (const auto& [id, message] : modifierCases) {
        test::LogCapture log;
        EXPECT_FALSE(reset(modifier, id, intValue(0), intValue(1)));
        ASSERT_EQ(log.errors.size(), 2u);
        EXPECT_EQ(log.errors[0], message);
        expectSiteAfterEachError(log, "DensityMapModifier");
        EXPECT_EQ(modifier.densityMap, fixture.plainMap);
        EXPECT_EQ(modifier.numChannels, 4u);
    }
}

TEST_F(DensityMapObjectsTest, AFirstChannelBeyondTheMapEndsAtItsEndWithNoChannels)
{
    // 0xFFFFFFF0 + the offset of 2 wraps below 8 in 32 bits.
    for (const uint32_t first : {6u, 7u, 100u, 0xFFFFFFF0u, 0xFFFFFFFEu}) {
        // The typed map has 8 channels and an offset of 2, so 6 is the lowest first channel out of
        // range: 6 + 2 = 8. 0xFFFFFFFE + 2 wraps to 0 in 32 bits, so a check on the wrapped sum
        // would let it through.
        DensityMapModifierLua modifier;
        test::LogCapture log;
        // Built as an unsigned value because the highest of these numbers do not fit an int32_t.
        ASSERT_TRUE(reset(modifier, fixture.typed->getId(), Value{.u = first, .m_type = Value::UIntType},
                          intValue(0)));
        EXPECT_EQ(modifier.firstChannel, 8u) << first;
        EXPECT_EQ(modifier.numChannels, 0u) << first;
        // One report has three lines: the fault, the values as they were passed in, and the site.
        // A count of 0 fits behind channel 8, so a second report does not follow.
        ASSERT_EQ(log.errors.size(), 3u) << first;
        EXPECT_EQ(log.errors[0], "DensityMapModifier: firstChannel is beyond range for 8-channel DensityMap typed.bdm\n");
        EXPECT_EQ(log.errors[1], "DensityMapModifier: firstChannel = " + std::to_string(first) +
                                     ", numChannels = 0, channelOffset = 2\n");
        EXPECT_EQ(log.errors[2], "DensityMapModifier: called from Unknown caller site\n");
    }
    // A filter with a count as well: both cuts are logged.
    DensityMapFilterLua filter;
    test::LogCapture log;
    // 1e30 is limited to the highest uint32_t, as the logged 4294967295 shows. The first channel
    // is then cut to 6, which is 8 less the offset, and with no room left the count of 3 is cut to
    // 0. The second report therefore prints 6 as the first channel.
    ASSERT_TRUE(reset(filter, fixture.typed->getId(), floatValue(1e30f), intValue(3)));
    EXPECT_EQ(filter.filter.firstChannel, 8u);
    EXPECT_EQ(filter.filter.numChannels, 0u);
    ASSERT_EQ(log.errors.size(), 6u);
    EXPECT_EQ(log.errors[1], "DensityMapFilter: firstChannel = 4294967295, numChannels = 3, channelOffset = 2\n");
    EXPECT_EQ(log.errors[3], "DensityMapFilter: numChannels is beyond range for 8-channel DensityMap typed.bdm\n");
    EXPECT_EQ(log.errors[4], "DensityMapFilter: firstChannel = 6, numChannels = 3, channelOffset = 2\n");
}

TEST_F(DensityMapObjectsTest, CollectFiltersPicksTheMainFilterAndMasks)
{
    DensityMapModifierLua modifier;
    ASSERT_TRUE(reset(modifier, fixture.typed->getId(), intValue(0), intValue(4)));
    DensityMapFilterLua onTarget;
    ASSERT_TRUE(reset(onTarget, fixture.typed->getId(), intValue(0), intValue(4)));
    DensityMapFilterLua onTarget2;
    ASSERT_TRUE(reset(onTarget2, fixture.typed->getId(), intValue(0), intValue(4)));
    DensityMapFilterLua plain;
    ASSERT_TRUE(reset(plain, fixture.plain->getId()));
    DensityMapFilterLua bits;
    ASSERT_TRUE(reset(bits, fixture.bits->getId()));
    // On the modifier's own map but with another channel range, which is enough to make it a mask
    // instead of the main filter.
    DensityMapFilterLua otherRange;
    ASSERT_TRUE(reset(otherRange, fixture.typed->getId(), intValue(1), intValue(2)));
    ScriptClassObject t1 = instanceOf(&onTarget), t2 = instanceOf(&onTarget2), p = instanceOf(&plain),
                      b = instanceOf(&bits), r = instanceOf(&otherRange);

    // The expected filters are compared as pointers, so the test tells which object was picked and
    // not just which settings.
    struct Case
    {
        std::vector<ScriptClassObject*> args;
        const DensityMapFilter* main;
        const DensityMapFilter* mask;
        const DensityMapFilter* mask2;
    };
    // The first filter with the modifier's map and channels becomes the main one, wherever it
    // stands; a second such filter is a mask. The others fill the two mask places in order. If
    // none matches, the modifier's default filter is the main one. The same filter given twice
    // takes one place.
    const Case cases[] = {
        {{}, &modifier.defaultFilter, nullptr, nullptr},
        {{&p, &t1}, &onTarget.filter, &plain.filter, nullptr},
        {{&t1, &p}, &onTarget.filter, &plain.filter, nullptr},
        {{&t1, &t2}, &onTarget.filter, &onTarget2.filter, nullptr},
        {{&p, &b}, &modifier.defaultFilter, &plain.filter, &bits.filter},
        {{&r, &t2, &b}, &onTarget2.filter, &otherRange.filter, &bits.filter},
        {{&p, &p}, &modifier.defaultFilter, &plain.filter, nullptr},
    };
    test::LogCapture log;
    for (const Case& c : cases) {
        MethodInvocation invocation{};
        // Slot 0 stays empty as the place of a set or add amount, and collectFilters is told to
        // begin at slot 1.
        for (size_t i = 0; i < c.args.size(); ++i)
            invocation.arg[i + 1] = classValue(c.args[i]);
        const DensityMapFilter *main = nullptr, *mask = nullptr, *mask2 = nullptr;
        ASSERT_TRUE(modifier.collectFilters(invocation, 1, "name", main, mask, mask2));
        EXPECT_EQ(main, c.main);
        EXPECT_EQ(mask, c.mask);
        EXPECT_EQ(mask2, c.mask2);
    }
    EXPECT_TRUE(log.errors.empty());

    // Three masks are too many; a number is no filter, and nothing is written.
    MethodInvocation three{};
    // None of the three matches the modifier's map and channels, so each would need a mask place
    // and there are two.
    three.arg[0] = classValue(&p);
    three.arg[1] = classValue(&b);
    three.arg[2] = classValue(&r);
    EXPECT_EQ(modifier.executeGet(three), 0);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: Filter setup for 'DensityMapModifier:executeGet' is too complex.\n");

    log.clear();
    MethodInvocation number{};
    // 9 is the value to set; the 4 stands where a filter is expected and stops the call.
    number.arg[0] = intValue(9);
    number.arg[1] = intValue(4);
    EXPECT_EQ(modifier.executeSet(number), 0);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: Supplied object to 'DensityMapModifier:executeSet' is not a valid "
                             "DensityMapFilter.\n");
    // The modifier's four channels start at 2 in the map. They are still 0 in all 64 * 64 texels,
    // so the call was refused before it wrote anything.
    EXPECT_EQ(countTexels(fixture.typedMap, 2, 4, 0), 64u * 64u);

    // A filter instance without its object is no filter either.
    log.clear();
    ScriptClassObject gone{nullptr, DensityMapFilterLua::ClassName};
    MethodInvocation empty{};
    empty.arg[0] = classValue(&gone);
    EXPECT_EQ(modifier.executeSetType(empty), 0);
    EXPECT_EQ(log.errors.size(), 1u);
}

TEST_F(DensityMapObjectsTest, OperationsReturnTheirCounters)
{
    DensityMapModifierLua modifier;
    ASSERT_TRUE(reset(modifier, fixture.bits->getId()));
    DensityMap* map = fixture.bits->getDensityMap();
    // An area of 4 by 2 texels. The steps below build on each other: the set gives 3, the get sums
    // it, the add lowers it to 2, and the type change comes last.
    modifier.parallelogram = {0.0f, 0.0f, 4.0f / 64.0f, 0.0f, 0.0f, 2.0f / 64.0f};

    MethodInvocation set{};
    set.arg[0] = intValue(3);
    ASSERT_EQ(modifier.executeSet(set), 3);
    // Counted from the texels themselves, so the counters below are held against what was really
    // written instead of an assumed area.
    const uint32_t n = countTexels(map, 1, 2, 3);
    ASSERT_GT(n, 0u);
    // ret[0] is the sum of the values before the set, so it is 0 on the untouched map.
    EXPECT_EQ(set.ret[0].i, 0);
    EXPECT_EQ(uint32_t(set.ret[1].i), n);
    EXPECT_EQ(uint32_t(set.ret[2].i), n);

    MethodInvocation get{};
    ASSERT_EQ(modifier.executeGet(get), 3);
    EXPECT_EQ(uint32_t(get.ret[0].i), 3 * n);
    EXPECT_EQ(uint32_t(get.ret[1].i), n);
    EXPECT_EQ(uint32_t(get.ret[2].i), n);

    MethodInvocation add{};
    // -1.9 is cut towards zero to -1, so each texel goes from 3 to 2. ret[0] is the sum before the
    // add, 3 * n, and ret[2] the change made, -n.
    add.arg[0] = floatValue(-1.9f);
    ASSERT_EQ(modifier.executeAdd(add), 4);
    EXPECT_EQ(uint32_t(add.ret[0].i), 3 * n);
    EXPECT_EQ(uint32_t(add.ret[1].i), n);
    EXPECT_EQ(add.ret[2].i, -int32_t(n));
    EXPECT_EQ(uint32_t(add.ret[3].i), n);
    EXPECT_EQ(countTexels(map, 1, 2, 2), n);

    // The reset had left 0 here; with 1 the write can be seen in channel 0, which holds the type
    // below the two value channels.
    modifier.newTypeIndex = 1;
    MethodInvocation setType{};
    ASSERT_EQ(modifier.executeSetType(setType), 2);
    EXPECT_EQ(uint32_t(setType.ret[0].i), n);
    EXPECT_EQ(uint32_t(setType.ret[1].i), n);
    EXPECT_EQ(countTexels(map, 0, 1, 1), n);

    // A filter whose map was replaced becomes a mask without a map: zeros.
    DensityMapFilterLua stale;
    ASSERT_TRUE(reset(stale, fixture.bits->getId()));
    DensityMapFilterLua plain;
    ASSERT_TRUE(reset(plain, fixture.plain->getId()));
    ScriptClassObject instance = instanceOf(&stale);
    // Replacing the map clears the pointers of the objects that used the old one. That hits the
    // modifier as well as the filter, so the modifier is reset to the new map below and the filter
    // is left without one.
    fixture.bits->createNew(DensityMapEntity::bitVectorDesc(2), 64, 64, false);
    EXPECT_EQ(stale.filter.densityMap, nullptr);
    ASSERT_TRUE(reset(modifier, fixture.bits->getId()));
    test::LogCapture log;
    MethodInvocation masked{};
    masked.arg[0] = classValue(&instance);
    // The count of results stays 3 although nothing could be counted. A missing map gives zeros,
    // while a refused filter setup gives no results.
    ASSERT_EQ(modifier.executeGet(masked), 3);
    EXPECT_EQ(log.errors, std::vector<std::string>{"DensityMapModifier: mask has NULL density map.\n"});
    EXPECT_EQ(masked.ret[0].i, 0);
    EXPECT_EQ(masked.ret[1].i, 0);
    EXPECT_EQ(masked.ret[2].i, 0);

    // A modifier whose map is gone reports it and gives zeros.
    fixture.bits->createNew(DensityMapEntity::bitVectorDesc(2), 32, 32, false);
    EXPECT_EQ(modifier.densityMap, nullptr);
    for (auto execute : {&DensityMapModifierLua::executeGet, &DensityMapModifierLua::executeSet,
                         &DensityMapModifierLua::executeAdd, &DensityMapModifierLua::executeSetType}) {
        log.clear();
        MethodInvocation after{};
        after.arg[0] = intValue(1);
        // For these two, slot 0 is already the first filter slot, where the number 1 would be
        // refused as a filter before the missing map is noticed.
        if (execute == &DensityMapModifierLua::executeGet || execute == &DensityMapModifierLua::executeSetType)
            after.arg[0] = noValue();
        const int32_t count = (modifier.*execute)(after);
        // The calls return different counts, from 2 for the type change to 4 for the add, so the
        // loop goes by the count each one gave.
        ASSERT_GE(count, 2);
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(after.ret[i].i, 0);
        EXPECT_EQ(log.errors, std::vector<std::string>{"DensityMapModifier: filter has NULL density map.\n"});
    }
}

TEST_F(DensityMapObjectsTest, WorldCoordinatesGoThroughTheLayersTerrain)
{
    test::ServedFolder folder;
    BaseTerrain& terrain = fixture.terrain->getTerrain();
    ASSERT_TRUE(terraintest::loadSamples(terrain, folder, std::vector<uint16_t>(33 * 33, 0), 33));
    ASSERT_TRUE(terrain.applyHeightMap(true, true));
    // 33 samples make 32 steps of 2 units, so the terrain is 64 units wide with the origin at its
    // centre.
    terrain.setUnitsPerPixel(2.0f);

    DensityMapModifierLua points;
    ASSERT_TRUE(reset(points, fixture.typed->getId()));
    DensityMapModifierLua vectors;
    ASSERT_TRUE(reset(vectors, fixture.typed->getId()));
    DensityMapModifierLua layoutV;
    ASSERT_TRUE(reset(layoutV, fixture.typed->getId()));
    // "p" marks a corner point and "v" a vector, the second letter for the width and the third for
    // the height. The points (8, 4) and (-8, 20) less the start (-8, 4) give the vectors (16, 0)
    // and (0, 16) used in the next two calls. A null word means vectors.
    ASSERT_TRUE(points.setParallelogramWorldCoords(-8.0f, 4.0f, 8.0f, 4.0f, -8.0f, 20.0f, "xpp"));
    ASSERT_TRUE(vectors.setParallelogramWorldCoords(-8.0f, 4.0f, 16.0f, 0.0f, 0.0f, 16.0f, nullptr));
    ASSERT_TRUE(layoutV.setParallelogramWorldCoords(-8.0f, 4.0f, 16.0f, 0.0f, 0.0f, 16.0f, "xvv"));
    // x = -8 gives (-8 + 32) / 64 = 0.375, y = 4 gives (4 + 32) / 64 = 0.5625, and 16 units are 16
    // / 64 = 0.25. These fractions are exact in a float, so plain equality will do.
    const DensityMapParallelogram expected{0.375f, 0.5625f, 0.25f, 0.0f, 0.0f, 0.25f};
    for (const DensityMapModifierLua* m : {&points, &vectors, &layoutV}) {
        EXPECT_EQ(m->parallelogram.startX, expected.startX);
        EXPECT_EQ(m->parallelogram.startY, expected.startY);
        EXPECT_EQ(m->parallelogram.widthX, expected.widthX);
        EXPECT_EQ(m->parallelogram.widthY, expected.widthY);
        EXPECT_EQ(m->parallelogram.heightX, expected.heightX);
        EXPECT_EQ(m->parallelogram.heightY, expected.heightY);
    }
    // A short word marks nothing; "xP" only the width.
    ASSERT_TRUE(layoutV.setParallelogramWorldCoords(-8.0f, 4.0f, 16.0f, 0.0f, 0.0f, 16.0f, "p"));
    // Taken as a point, the width would have been (16 + 8) / 64 = 0.375.
    EXPECT_EQ(layoutV.parallelogram.widthX, 0.25f);
    // The width is the point (8, 4), 16 units from the start, and the height is still a vector;
    // the letter may be a capital.
    ASSERT_TRUE(layoutV.setParallelogramWorldCoords(-8.0f, 4.0f, 8.0f, 4.0f, 0.0f, 16.0f, "xP"));
    EXPECT_EQ(layoutV.parallelogram.widthX, 0.25f);
    EXPECT_EQ(layoutV.parallelogram.heightY, 0.25f);
    float out[6] = {};
    // Goes the other way, and gives width and height back as vectors although they were set from
    // points.
    ASSERT_TRUE(points.getParallelogramWorldCoords(out));
    const float world[6] = {-8.0f, 4.0f, 16.0f, 0.0f, 0.0f, 16.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], world[i]) << i;

    // Without a terrain, or once the layer it came from is gone, nothing is set.
    DensityMapModifierLua bits;
    ASSERT_TRUE(reset(bits, fixture.bits->getId()));
    const DensityMapParallelogram whole = bits.parallelogram;
    test::LogCapture log;
    EXPECT_FALSE(bits.setParallelogramWorldCoords(1.0f, 1.0f, 2.0f, 0.0f, 0.0f, 2.0f, nullptr));
    EXPECT_EQ(bits.parallelogram.widthX, whole.widthX);
    // Ends the layer that points was reset from, so its way to the terrain is gone although the
    // object itself still exists.
    fixture.typed.reset();
    // The sevens show that a failed call leaves the caller's array as it was.
    float untouched[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(points.getParallelogramWorldCoords(untouched));
    EXPECT_EQ(untouched[0], 7.0f);
    // One message and one site line for each of the two refused calls; the setter and the getter
    // use the same message.
    ASSERT_EQ(log.errors.size(), 4u);
    EXPECT_EQ(log.errors[0], "DensityMapModifier: can't translate from world coords without a terrain object.\n");
    EXPECT_EQ(log.errors[2], log.errors[0]);
    expectSiteAfterEachError(log, "DensityMapModifier");
}
} // namespace
