/*
 * Checks that finding a whole set of attribute names in one walk over an attribute array gives the
 * same answers as a separate linear lookup of each name. The array is laid out as expat hands it
 * over: name and value pointers in turn, ended by a null name. The first test runs both ways over
 * several arrays and compares the results by index; the second checks which names a set leaves out
 * when it is built.
 */
#include "engine/scene/U3MElementTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// What a name lookup of each name gives, for comparison with one walk.
std::vector<const char*> lookupEach(const std::vector<const char*>& names, const char** attributes)
{
    std::vector<const char*> values;
    for (const char* name : names) {
        const char* found = nullptr;
        // Steps over name and value pairs and stops at the first match, so a repeated name gives
        // its first value.
        for (const char** a = attributes; a[0] != nullptr; a += 2)
            if (std::strcmp(a[0], name) == 0) {
                found = a[1];
                break;
            }
        values.push_back(found);
    }
    return values;
}

// Names that share first letters, a one-letter name and prefixes of one another.
const std::vector<const char*> Names = {"clipDistance", "compound", "compoundChild", "c", "scale", "static", "nodeId"};

// Must hold the same names in the same order as Names, because results are compared by index. The
// size check in the test would notice a missing name but not a swapped pair.
U3MAttributes::NameSet nameSet()
{
    return U3MAttributes::NameSet{"clipDistance", "compound", "compoundChild", "c", "scale", "static", "nodeId"};
}
} // namespace

TEST(U3MAttributeNames, OneWalkFindsWhatEachLookupFinds)
{
    const char* none[] = {nullptr};
    const char* unrelated[] = {"name", "a", "translation", "1 2 3", nullptr};
    // Near misses in both directions: "clip" is cut short, "compoundChildren" runs past
    // "compoundChild", and "co" lies between "c" and "compound". None may match.
    const char* prefixes[] = {"compoundChil", "x", "compoundChildren", "y", "co", "z", "clip", "w", nullptr};
    const char* all[] = {"nodeId", "7",        "c",      "1 0 0", "compoundChild", "true", "scale",
                         "2 2 2",  "compound", "false",  "static", "true",         "clipDistance", "30",
                         nullptr};
    // The first attribute of a name wins.
    const char* repeated[] = {"scale", "first", "c", "one", "scale", "second", "c", "two", nullptr};
    const char** cases[] = {none, unrelated, prefixes, all, repeated};
    const U3MAttributes::NameSet set = nameSet();
    ASSERT_EQ(set.size(), Names.size());
    for (size_t k = 0; k < std::size(cases); ++k) {
        // Filled with a non-null marker, so find has to write null itself for a name that is
        // absent.
        std::vector<const char*> values(set.size(), "untouched");
        set.find(cases[k], values.data());
        const std::vector<const char*> expected = lookupEach(Names, cases[k]);
        for (size_t i = 0; i < Names.size(); ++i)
            EXPECT_EQ(values[i], expected[i]) << "case " << k << ", name " << Names[i];
        bool anyExpected = false;
        for (const char* value : expected)
            anyExpected = anyExpected || value != nullptr;
        EXPECT_EQ(set.any(cases[k]), anyExpected) << "case " << k;
    }
}

TEST(U3MAttributeNames, EmptyNamesAndNamesPastTheLimitAreLeftOut)
{
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i)
        many.push_back("n" + std::to_string(i));
    // The empty name takes no slot, so n0 gets index 0 and n31 gets index 31. Of the 34 names
    // after it, n32 and n33 no longer fit into the 32.
    const U3MAttributes::NameSet set{"",           many[0].c_str(),  many[1].c_str(),  many[2].c_str(),
                                     many[3].c_str(), many[4].c_str(), many[5].c_str(),  many[6].c_str(),
                                     many[7].c_str(), many[8].c_str(), many[9].c_str(),  many[10].c_str(),
                                     many[11].c_str(), many[12].c_str(), many[13].c_str(), many[14].c_str(),
                                     many[15].c_str(), many[16].c_str(), many[17].c_str(), many[18].c_str(),
                                     many[19].c_str(), many[20].c_str(), many[21].c_str(), many[22].c_str(),
                                     many[23].c_str(), many[24].c_str(), many[25].c_str(), many[26].c_str(),
                                     many[27].c_str(), many[28].c_str(), many[29].c_str(), many[30].c_str(),
                                     many[31].c_str(), many[32].c_str(), many[33].c_str()};
    EXPECT_EQ(set.size(), 32u);
    // An attribute with an empty name must not match either, although the set was given an empty
    // name.
    const char* past[] = {"n33", "1", "", "2", nullptr};
    EXPECT_FALSE(set.any(past));
    const char* last[] = {"n31", "3", nullptr};
    std::vector<const char*> values(set.size());
    set.find(last, values.data());
    EXPECT_STREQ(values[31], "3");
}
