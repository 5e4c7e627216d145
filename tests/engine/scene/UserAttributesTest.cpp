/*
 * Checks how a node's named attributes are created, retyped, looked up and copied. The tests fill
 * a UserAttributes through getOrCreate, change values through the pointer it returns and look them
 * up again with find. The last test goes through TransformGroup::clone and copyFrom, where a copy
 * must not share attributes with its source.
 */
#include "engine/scene/TransformGroup.h"
#include "engine/scene/UserAttributes.h"

#include <gtest/gtest.h>

#include <string>

TEST(UserAttributes, MissingNamesAreCreatedWithTheZeroOfTheirType)
{
    UserAttributes attributes;
    const uint32_t types[] = {UserAttribute::Boolean, UserAttribute::Integer, UserAttribute::Float,
                              UserAttribute::String, UserAttribute::ScriptCallback};
    for (uint32_t type : types) {
        // The name carries the type's number, which is how attribute3 further down is known to be
        // the String one.
        const std::string name = "attribute" + std::to_string(type);
        EXPECT_EQ(attributes.find(name.c_str()), nullptr);
        UserAttribute* a = attributes.getOrCreate(name.c_str(), type);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getType(), type);
        // Getters that do not fit the attribute's type must still answer, with false, 0, 0.0f or a
        // null text.
        EXPECT_FALSE(a->getBool());
        EXPECT_EQ(a->getInt(), 0);
        EXPECT_EQ(a->getFloat(), 0.0f);
        EXPECT_EQ(a->getString(), nullptr);
        EXPECT_EQ(attributes.find(name.c_str()), a);
    }
    // An existing name keeps its attribute and type, whatever type is asked for.
    UserAttribute* existing = attributes.find("attribute3");
    EXPECT_EQ(attributes.getOrCreate("attribute3", UserAttribute::Float), existing);
    EXPECT_EQ(existing->getType(), UserAttribute::String);
}

TEST(UserAttributes, SettersChangeTheTypeAndFreeOldTexts)
{
    UserAttributes attributes;
    UserAttribute* a = attributes.getOrCreate("value", UserAttribute::String);
    a->setString("some text");
    EXPECT_STREQ(a->getString(), "some text");
    a->setInt(-42);
    EXPECT_EQ(a->getType(), UserAttribute::Integer);
    EXPECT_EQ(a->getInt(), -42);
    // The text is gone once the type is no longer a text one; null tells that apart from an empty
    // string.
    EXPECT_EQ(a->getString(), nullptr);
    a->setScriptCallback("onCreate");
    EXPECT_EQ(a->getType(), UserAttribute::ScriptCallback);
    EXPECT_STREQ(a->getScriptCallback(), "onCreate");
    // A setter that freed its old text before copying the argument would read freed memory here.
    a->setScriptCallback(a->getScriptCallback()); // its own text as the argument
    EXPECT_STREQ(a->getScriptCallback(), "onCreate");
    a->setFloat(2.5f);
    EXPECT_EQ(a->getType(), UserAttribute::Float);
    EXPECT_EQ(a->getFloat(), 2.5f);
    a->setBool(true);
    EXPECT_EQ(a->getType(), UserAttribute::Boolean);
    EXPECT_TRUE(a->getBool());
}

TEST(UserAttributes, NamesCompareWithCase)
{
    UserAttributes attributes;
    attributes.getOrCreate("onCreate", UserAttribute::ScriptCallback)->setScriptCallback("a");
    attributes.getOrCreate("oncreate", UserAttribute::ScriptCallback)->setScriptCallback("b");
    EXPECT_EQ(attributes.size(), 2u);
    EXPECT_STREQ(attributes.find("onCreate")->getScriptCallback(), "a");
    EXPECT_STREQ(attributes.find("oncreate")->getScriptCallback(), "b");
    // A third spelling must match neither entry, so lookups may not fold case.
    EXPECT_EQ(attributes.find("ONCREATE"), nullptr);
    // Byte-wise order: capitals first.
    EXPECT_EQ(attributes.getAll().begin()->first, "onCreate");
}

TEST(UserAttributes, ClonesOfANodeHoldIndependentTexts)
{
    TransformGroup source("source");
    source.getUserAttributes().getOrCreate("label", UserAttribute::String)->setString("first");
    source.getUserAttributes().getOrCreate("count", UserAttribute::Integer)->setInt(7);
    // Taken while source holds two attributes; the changes that follow must not reach the clone.
    std::unique_ptr<TransformGroup> clone = source.clone();
    source.getUserAttributes().find("label")->setString("changed");
    source.getUserAttributes().getOrCreate("late", UserAttribute::Float);

    const UserAttributes& copied = clone->getUserAttributes();
    EXPECT_EQ(copied.size(), 2u);
    EXPECT_STREQ(copied.find("label")->getString(), "first");
    EXPECT_EQ(copied.find("count")->getInt(), 7);
    EXPECT_NE(copied.find("label"), source.getUserAttributes().find("label"));

    // copyFrom replaces what was there.
    UserAttributes other;
    other.getOrCreate("gone", UserAttribute::Boolean);
    other.copyFrom(source.getUserAttributes());
    EXPECT_EQ(other.find("gone"), nullptr);
    // These are label, count and late; late came after the clone, which therefore has two.
    EXPECT_EQ(other.size(), 3u);
    // Copying onto itself must keep all three, though clearing the target first would empty the
    // source as well.
    other.copyFrom(other);
    EXPECT_EQ(other.size(), 3u);
}
