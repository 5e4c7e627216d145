/*
 * Checks the byte format that the debugger uses for keys, values, variables and stack entries, and
 * the framer that cuts a byte stream into packets. The codec tests build records with the helpers
 * at the top, write them to a BitStream, compare the bytes as hex, read them back and write them
 * once more. Records hold manually owned text and arrays, so a test frees both the record it built
 * and the one it read. Hostile or cut input is crafted field by field and has to fail without
 * touching the destination. The framer tests copy segments into the space the framer offers,
 * commit them and then drain the finished packets, with and without a target buffer for the
 * payload.
 */
#include "base/scripting/debugger/TCPDebugPacketFramer.h"
#include "base/scripting/debugger/TCPDebugProtocol.h"
#include "base/scripting/debugger/TCPDebugUtil.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Counts whole bytes, so a stream that ends inside a byte still shows that last byte. A true
// boolean key gives "0280": the kind 02, then the flag in the top bit of the next byte.
std::string hexOf(const BitStream& stream)
{
    return test::toHex(std::string(reinterpret_cast<const char*>(stream.getData()), stream.getNumberOfBytesUsed()));
}

ScriptDebugKey boolKey(bool flag)
{
    ScriptDebugKey key;
    key.kind = ScriptDebugKey::BooleanKey;
    key.payload.boolean = flag ? 1 : 0;
    return key;
}

// Takes the kind as a plain number without a check, which lets a test build a key of kind 9 that
// has no name in the enumeration.
ScriptDebugKey referenceKey(int32_t kind, int32_t reference)
{
    ScriptDebugKey key;
    key.kind = kind;
    key.payload.reference = reference;
    return key;
}

// Moves the elements into a heap array that the path key takes over. The tests free just the outer
// key afterwards, so an element passed in here, such as a string or an inner path, must not be
// freed on its own.
ScriptDebugKey pathOf(std::vector<ScriptDebugKey> elements)
{
    ScriptDebugKey* array = new ScriptDebugKey[elements.size()];
    for (size_t i = 0; i < elements.size(); ++i)
        array[i] = elements[i];
    return ScriptDebugKey::makePath(array, static_cast<uint32_t>(elements.size()));
}

// The text is copied to the heap because the tests free values with the owned-strings flag set; a
// pointer to a literal would be deleted there.
ScriptDebugValue stringValue(const char* text)
{
    return ScriptDebugValue::makeString(ScriptDebugKey::copyText(text));
}

// A function value is split over two members: source kind and first line sit in the payload, the
// source text in the child. The text is a heap copy for the same reason as in stringValue.
ScriptDebugValue functionValue(int32_t sourceKind, const char* source, int32_t firstLine)
{
    ScriptDebugValue value;
    value.kind = ScriptDebugValue::FunctionValue;
    value.payload.function.sourceKind = sourceKind;
    value.payload.function.firstLine = firstLine;
    value.child.source = ScriptDebugKey::copyText(source);
    return value;
}

// A table with the entries, or (entries absent) one of count entries not included.
ScriptDebugValue tableValue(std::vector<ScriptDebugVariable> entries, bool included = true, uint32_t count = 0)
{
    ScriptDebugValue value;
    value.kind = ScriptDebugValue::TableValue;
    // Without entries the child pointer keeps its default and just the count is set. A count of 3
    // is then sent as -3, which is fdffffff in little-endian order.
    if (!included) {
        value.payload.count = count;
        return value;
    }
    // The count parameter is ignored on this path; the number of entries decides. An empty list
    // still allocates an array, so in memory an included empty table differs from one not
    // included, while both are sent as a count of 0.
    value.payload.count = static_cast<uint32_t>(entries.size());
    value.child.entries = new ScriptDebugVariable[entries.size()];
    for (size_t i = 0; i < entries.size(); ++i)
        value.child.entries[i] = entries[i];
    return value;
}

// The payload is stored through its count member whatever the kind is. The listed table case
// relies on this: 5 stored here is written as 05000000.
ScriptDebugValue simpleValue(int32_t kind, uint32_t payload = 0)
{
    ScriptDebugValue value;
    value.kind = kind;
    value.payload.count = payload;
    return value;
}

// Frees a record built above or read back (strings owned in both).
struct OwnedVariable
{
    ScriptDebugVariable variable;
    // Runs also when an ASSERT leaves a test early. A variable that was never filled must
    // therefore keep its default kinds, for which there is nothing to release.
    ~OwnedVariable()
    {
        ScriptDebugKey::free(variable.key);
        ScriptDebugValue::free(variable.value, true);
    }
};

// Two variables are compared through their encodings, which covers nested entries, paths and texts
// in one string comparison.
std::string encodeVariable(const ScriptDebugVariable& variable, const char* profile = "")
{
    BitStream stream;
    TCPDebugUtil::writeVariable(stream, variable, profile);
    return hexOf(stream);
}

struct KeyCase
{
    const char* name;
    ScriptDebugKey key;
    const char* hex; // null: only the round trip is checked
};

// Writes a key, reads it back and writes the result again. The hex pins the format itself, while
// the second encoding shows that the reader kept what the writer needs.
TEST(TCPDebugUtilTest, EveryKeyKindRoundTripsWithItsBytes)
{
    // The first byte is the kind and the payload follows in little-endian order. The number 1.0 is
    // 01 and the eight bytes of the double, the string "ab" is 03, the 16-bit length 0200 and the
    // bytes 6162, and reference 17 is 04 and 11000000.
    std::vector<KeyCase> cases = {
        {"none", ScriptDebugKey{}, "00"},
        {"number", ScriptDebugKey::makeNumber(1.0), "01000000000000f03f"},
        {"boolean", boolKey(true), "0280"},
        {"string", ScriptDebugKey::makeString("ab"), "0302006162"},
        {"table reference", referenceKey(ScriptDebugKey::TableKey, 17), "0411000000"},
        {"function reference", referenceKey(ScriptDebugKey::FunctionKey, -1), "05ffffffff"},
        {"empty path", ScriptDebugKey::makePath(nullptr, 0), "0600000000"},
        {"path", pathOf({ScriptDebugKey::makeString("a"), ScriptDebugKey::makeNumber(2.0)}), nullptr},
        {"path inside a path",
         pathOf({ScriptDebugKey::makeString("t"), pathOf({boolKey(false), ScriptDebugKey::makeString("x")}),
                 referenceKey(ScriptDebugKey::TableKey, 3)}),
         nullptr},
        {"kind past the table", referenceKey(9, 1234), "09"},
    };
    for (KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream stream;
        TCPDebugUtil::writeKey(stream, c.key);
        if (c.hex != nullptr) {
            EXPECT_EQ(hexOf(stream), c.hex);
        }
        ScriptDebugKey read;
        ASSERT_TRUE(TCPDebugUtil::readKey(stream, read));
        // The reader has to consume exactly the bits written. One bit too few or too many would
        // shift whatever follows the key in a larger record.
        EXPECT_EQ(stream.getNumberOfUnreadBits(), 0u);
        // A kind past the table is sent as its kind byte alone: 1234 does not appear in "09". The
        // payload cannot match after reading, so such a key is compared by kind and bytes only.
        if (c.key.kind <= ScriptDebugKey::PathKey) {
            EXPECT_EQ(ScriptDebugKey::compare(read, c.key, true), 0);
        }
        EXPECT_EQ(read.kind, c.key.kind);
        BitStream again;
        TCPDebugUtil::writeKey(again, read);
        EXPECT_EQ(hexOf(again), hexOf(stream));
        ScriptDebugKey::free(read);
        ScriptDebugKey::free(c.key);
    }
}

struct ValueCase
{
    const char* name;
    ScriptDebugValue value;
    const char* hex;
};

// Follows the same write, read and write again pattern as the key test, but values have no compare
// function here, so equality rests on the kind and on the second encoding.
TEST(TCPDebugUtilTest, EveryValueKindRoundTripsWithItsBytes)
{
    // The native function shows the field order: 06 for the kind, 01 for the source kind, length
    // 0500, the five bytes of "print", then line -1 as ffffffff. An address travels without its
    // number, so 0x1234 leaves just 04.
    std::vector<ValueCase> cases = {
        {"nil", ScriptDebugValue{}, "00"},
        {"number", ScriptDebugValue::makeNumber(-2.0), "0100000000000000c0"},
        {"boolean", ScriptDebugValue::makeBoolean(false), "0200"},
        {"string", stringValue("hi"), "0302006869"},
        {"empty string", stringValue(""), "030000"},
        {"address, not sent", simpleValue(ScriptDebugValue::AddressValue, 0x1234), "04"},
        {"table of 3 not included", tableValue({}, false, 3), "05fdffffff"},
        {"table of 0 included", tableValue({}), "0500000000"},
        {"empty table not included", tableValue({}, false, 0), "0500000000"},
        {"table with entries",
         tableValue({{ScriptDebugKey::makeNumber(1.0), stringValue("x")},
                     {ScriptDebugKey::makeString("k"), tableValue({{boolKey(true), ScriptDebugValue::makeNumber(4.0)}})}}),
         nullptr},
        {"native function", functionValue(ScriptDebugValue::SourceNative, "print", -1), "060105007072696e74ffffffff"},
        {"text chunk", functionValue(ScriptDebugValue::SourceText, "return 1", -1), nullptr},
        {"listed table", simpleValue(ScriptDebugValue::ListedTableValue, 5), "0705000000"},
        {"kind past the table", simpleValue(12, 99), "0c"},
    };
    for (ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream stream;
        TCPDebugUtil::writeValue(stream, c.value, "");
        if (c.hex != nullptr) {
            EXPECT_EQ(hexOf(stream), c.hex);
        }
        ScriptDebugValue read;
        ASSERT_TRUE(TCPDebugUtil::readValue(stream, read, ""));
        EXPECT_EQ(stream.getNumberOfUnreadBits(), 0u);
        EXPECT_EQ(read.kind, c.value.kind);
        BitStream again;
        TCPDebugUtil::writeValue(again, read, "");
        EXPECT_EQ(hexOf(again), hexOf(stream));
        // The second argument says that the strings are owned. It is true for both values, because
        // the reader allocates its own texts just as the helpers do.
        ScriptDebugValue::free(read, true);
        ScriptDebugValue::free(c.value, true);
    }
}

// The count on the wire is signed and its sign carries the meaning: positive means that so many
// entries follow, negative that the table has that many but they were left out.
TEST(TCPDebugUtilTest, TablesReadBackAsTheCountSaysWhetherTheirEntriesCame)
{
    struct Case
    {
        const char* name;
        ScriptDebugValue value;
        uint32_t count;
        bool entries;
    };
    // The count -3 reads back as 3 with no entries. A count of 0 reads back with a null entries
    // pointer even though the sender had an allocated empty array, so a reader cannot tell those
    // two apart.
    std::vector<Case> cases = {
        {"-3: three entries not included", tableValue({}, false, 3), 3, false},
        {"0 included reads as empty", tableValue({}), 0, false},
        {"2 included", tableValue({{boolKey(true), ScriptDebugValue{}}, {boolKey(false), stringValue("v")}}), 2, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream stream;
        TCPDebugUtil::writeValue(stream, c.value, "");
        ScriptDebugValue read;
        ASSERT_TRUE(TCPDebugUtil::readValue(stream, read, ""));
        EXPECT_EQ(read.kind, ScriptDebugValue::TableValue);
        EXPECT_EQ(read.payload.count, c.count);
        EXPECT_EQ(read.child.entries != nullptr, c.entries);
        // Indexing is allowed only when entries came. The second entry is the one checked, since
        // it is found correctly only if the first was consumed to its exact end.
        if (c.entries) {
            EXPECT_EQ(read.child.entries[1].key.payload.boolean, 0);
            EXPECT_STREQ(read.child.entries[1].value.payload.text, "v");
        }
        ScriptDebugValue::free(read, true);
        ScriptDebugValue::free(c.value, true);
    }
}

// One path is put through both directions separately, so the two expected columns are independent
// results and not a round trip.
TEST(TCPDebugUtilTest, ProfileTokenReplacesALeadingProfileFolderBothWays)
{
    struct Case
    {
        const char* path;
        const char* profile;
        const char* sent;     // toProfilePath
        const char* received; // fromProfilePath
    };
    // With profile "/home/p" the first seven characters of "/home/p/save.lua" give way to the
    // token and "/save.lua" stays. Letter case is ignored for the folder and for the token alike.
    // "/home" is shorter than the profile and stays as it is, and a token that does not lead the
    // path is not expanded.
    const Case cases[] = {
        {"/home/p/save.lua", "/home/p", "$profile$/save.lua", "/home/p/save.lua"},
        {"/HOME/P/save.lua", "/home/p", "$profile$/save.lua", "/HOME/P/save.lua"},
        {"/other/x.lua", "/home/p", "/other/x.lua", "/other/x.lua"},
        {"/home", "/home/p", "/home", "/home"},
        {"a.lua", "", "$profile$a.lua", "a.lua"},
        {"", "", "$profile$", ""},
        {"$PROFILE$/x.lua", "/p", "$PROFILE$/x.lua", "/p/x.lua"},
        {"$profile$", "", "$profile$$profile$", ""},
        {"x/$profile$", "/p", "x/$profile$", "x/$profile$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TCPDebugUtil::toProfilePath(c.path, c.profile), c.sent);
        EXPECT_EQ(TCPDebugUtil::fromProfilePath(c.path, c.profile), c.received);
    }
}

TEST(TCPDebugUtilTest, FileSourcesOfStackEntriesAndFunctionsCarryTheToken)
{
    // Checked against python's struct: the fields of this entry fall on byte boundaries.
    ScriptDebugStackEntry entry;
    entry.sourceKind = ScriptDebugValue::SourceFile;
    entry.firstLine = 7;
    entry.currentLine = 41;
    // The capital P differs from the "/profile" given to the writer, so the token appears only if
    // the folder is matched without regard to case.
    entry.source = "/Profile/scripts/main.lua";
    entry.functionName = "update";
    BitStream stream;
    TCPDebugUtil::writeStackEntry(stream, entry, "/profile");
    const std::string expected = test::runCommand(
        test::python() + " -c \"import struct; s=b'\\$profile\\$/scripts/main.lua'; n=b'update'; "
                         "print((struct.pack('<BiH', 0, 41, len(s)) + s + struct.pack('<H', len(n)) + n).hex())\"");
    // Python's print ends its output with a newline, so one is added to the hex before comparing.
    EXPECT_EQ(hexOf(stream) + "\n", expected);

    ScriptDebugStackEntry read;
    // Reading with another profile shows the purpose of the token: a path below the sender's
    // folder becomes the same path below the receiver's.
    ASSERT_TRUE(TCPDebugUtil::readStackEntry(stream, read, "/elsewhere"));
    EXPECT_EQ(read.source, "/elsewhere/scripts/main.lua");
    EXPECT_EQ(read.currentLine, 41);
    EXPECT_EQ(read.functionName, "update");
    EXPECT_EQ(read.firstLine, -1); // not sent

    // Other source kinds travel as they are.
    entry.sourceKind = ScriptDebugValue::SourceNative;
    entry.source = "/profile/print";
    BitStream native;
    TCPDebugUtil::writeStackEntry(native, entry, "/profile");
    // The same record is read into again, so its source must be replaced and not kept from the
    // first entry.
    ASSERT_TRUE(TCPDebugUtil::readStackEntry(native, read, "/elsewhere"));
    EXPECT_EQ(read.source, "/profile/print");

    OwnedVariable function{{ScriptDebugKey::makeString("f"), functionValue(ScriptDebugValue::SourceFile,
                                                                           "/profile/a.lua", 3)}};
    BitStream sent;
    // Functions take the same route as stack entries, this time with the profile in capitals and
    // the path in small letters. Unlike in a stack entry, the first line is sent and comes back as
    // 3.
    TCPDebugUtil::writeVariable(sent, function.variable, "/PROFILE");
    OwnedVariable back;
    ASSERT_TRUE(TCPDebugUtil::readVariable(sent, back.variable, "/game"));
    EXPECT_STREQ(back.variable.value.child.source, "/game/a.lua");
    EXPECT_EQ(back.variable.value.payload.function.firstLine, 3);
    EXPECT_EQ(back.variable.value.payload.function.sourceKind, ScriptDebugValue::SourceFile);
}

// Bytes written field by field, to build input no writer makes.
std::vector<uint8_t> craft(const std::function<void(BitStream&)>& write)
{
    BitStream stream;
    write(stream);
    // The bytes are copied out because the stream and its buffer end with this function.
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
}

// Writes just a key. Two levels give 06 01000000 06 01000000 00, a path of one key around a path
// of one key around no key. The caller still has to append a value byte to make a complete
// variable.
void nestPaths(BitStream& s, uint32_t levels)
{
    for (uint32_t i = 0; i < levels; ++i)
        s.writeUInt8(ScriptDebugKey::PathKey), s.writeUInt32(1);
    s.writeUInt8(ScriptDebugKey::NoKey);
}

// Here a level is the start of a whole variable: no key, then a table of one entry. One level
// gives 00 05 01000000 and the innermost 00 00, so the result is complete and needs nothing
// appended.
void nestTables(BitStream& s, uint32_t levels)
{
    for (uint32_t i = 0; i < levels; ++i)
        s.writeUInt8(ScriptDebugKey::NoKey), s.writeUInt8(ScriptDebugValue::TableValue), s.writeInt32(1);
    s.writeUInt8(ScriptDebugKey::NoKey), s.writeUInt8(ScriptDebugValue::NilValue);
}

// Counts come from the other side of the connection, so the reader may neither allocate nor
// recurse on their word alone. Each case is decoded as a variable, key first and value after it.
TEST(TCPDebugUtilTest, PeerGivenCountsAndNestingAreBoundedByTheBytesAndADepth)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool readable;
    };
    // The inputs nested 1000 deep are complete in bytes and fail on depth alone, while 60 levels
    // must pass, so the limit lies between the two. INT32_MIN is readable because a negative count
    // promises no entries and needs no bytes behind it, unlike 0x7FFFFFFF.
    const std::vector<Case> cases = {
        {"path count past the bits left", craft([](BitStream& s) { s.writeUInt8(6), s.writeUInt32(0xFFFFFFFF); }),
         false},
        {"path one key short",
         craft([](BitStream& s) { s.writeUInt8(6), s.writeUInt32(3), s.writeUInt8(0), s.writeUInt8(0); }),
         false},
        {"paths nested 60 deep", craft([](BitStream& s) { nestPaths(s, 60), s.writeUInt8(0); }), true},
        {"paths nested 1000 deep", craft([](BitStream& s) { nestPaths(s, 1000), s.writeUInt8(0); }), false},
        {"tables nested 60 deep", craft([](BitStream& s) { nestTables(s, 60); }), true},
        {"tables nested 1000 deep", craft([](BitStream& s) { nestTables(s, 1000); }), false},
        {"table count past the bits left",
         craft([](BitStream& s) { s.writeUInt8(0), s.writeUInt8(5), s.writeInt32(0x7FFFFFFF); }), false},
        {"most negative table count",
         craft([](BitStream& s) { s.writeUInt8(0), s.writeUInt8(5), s.writeInt32(INT32_MIN); }), true},
        {"string longer than the bytes",
         craft([](BitStream& s) { s.writeUInt8(3), s.writeUInt16(500), s.writeUInt8('a'); }), false},
        {"function without its line",
         craft([](BitStream& s) { s.writeUInt8(0), s.writeUInt8(6), s.writeUInt8(0), s.writeUInt16(0); }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream stream(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), false);
        ScriptDebugVariable variable;
        // The kinds 77 and 88 are marks that the reader would not leave behind by chance. They
        // must survive a failed read, which shows that the destination is written only after the
        // whole variable was decoded.
        variable.key.kind = 77;
        variable.value.kind = 88;
        const bool readable = TCPDebugUtil::readVariable(stream, variable, "");
        EXPECT_EQ(readable, c.readable);
        // Only a variable that was really read owns memory. After a failure the marked kinds are
        // checked and nothing is freed.
        if (readable) {
            ScriptDebugKey::free(variable.key);
            ScriptDebugValue::free(variable.value, true);
        } else {
            EXPECT_EQ(variable.key.kind, 77);
            EXPECT_EQ(variable.value.kind, 88);
        }
    }
}

TEST(TCPDebugUtilTest, EveryTruncationOfAVariableFailsAndLeavesTheDestination)
{
    // Mixes a path, strings, a function and a table inside a table, so that the cuts fall into
    // different kinds of fields and into partly built nested records.
    OwnedVariable full{{pathOf({ScriptDebugKey::makeString("a"), ScriptDebugKey::makeNumber(2.0)}),
                        tableValue({{ScriptDebugKey::makeString("k"), functionValue(0, "/x.lua", 4)},
                                    {boolKey(true), tableValue({{ScriptDebugKey{}, stringValue("deep")}})}})}};
    BitStream whole;
    TCPDebugUtil::writeVariable(whole, full.variable, "");
    const uint32_t bits = whole.getNumberOfBitsUsed();
    std::vector<uint8_t> bytes(whole.getData(), whole.getData() + whole.getNumberOfBytesUsed());
    // Stops one byte short of the full size. The used bytes are the used bits rounded up, so
    // dropping even one byte removes at least one needed bit: 17 bits take 3 bytes, and 2 bytes
    // hold only 16.
    for (uint32_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        BitStream cut(bytes.data(), length, false);
        ScriptDebugVariable variable;
        variable.value.kind = 88;
        EXPECT_FALSE(TCPDebugUtil::readVariable(cut, variable, ""));
        EXPECT_EQ(variable.key.kind, ScriptDebugKey::NoKey);
        EXPECT_EQ(variable.value.kind, 88);
    }
    BitStream exact(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    OwnedVariable read;
    ASSERT_TRUE(TCPDebugUtil::readVariable(exact, read.variable, ""));
    // The end is compared in bits, because the last byte may hold padding that the reader must not
    // consume.
    EXPECT_EQ(exact.getReadOffset(), bits);
    EXPECT_EQ(encodeVariable(read.variable), encodeVariable(full.variable));
}

// Plays the part of a socket: segments arrive in pieces of varying size, and the packets that come
// out must not depend on where the cuts fell.
TEST(TCPDebugUtilTest, FramerCutsPacketsAndRefusesLengthsThatCannotBeFramed)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> segments;
        std::vector<std::string> packets; // hex
        bool badLength;
    };
    // A packet starts with a 32-bit little-endian length that counts itself, then a type byte.
    // Here 6 is four length bytes, the type 2 and one payload byte. The explicit size is needed
    // since the zeros would otherwise end the string.
    const std::string p1 = std::string("\x06\0\0\0\x02\x11", 6);
    const std::string p2 = std::string("\x05\0\0\0\x00", 5);
    // The length bytes 05 20 03 00 are 0x00032005, which is 204805: five bytes of header and
    // 204800 of payload.
    std::string big = std::string("\x05\x20\x03\0\x05", 5) + std::string(200 * 1024, 'z'); // 204805 bytes
    std::string piece = std::string("\x19\x00\x01\0\x0c", 5); // 65561 bytes, as a read reply of 64 KB
    // Fills up to the announced 0x00010019, which is 65561 bytes. The value changes from byte to
    // byte, so a part stored at the wrong place shows up in the comparison.
    for (uint32_t i = 5; i < 65561; ++i)
        piece += static_cast<char>(i * 7);
    auto header = [](uint32_t length) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>(length >> (8 * i));
        return bytes;
    };
    // The shortest packet that can be framed is five bytes, the length and the type, so 0, 1 and 4
    // are refused as soon as the four length bytes are in. The maximum itself is accepted and
    // waits for more data, and one byte above it is refused. Packets completed before a bad length
    // are still delivered.
    const std::vector<Case> cases = {
        {"two in one segment", {p1 + p2}, {test::toHex(p1), test::toHex(p2)}, false},
        {"one split byte by byte", {p1.substr(0, 1), p1.substr(1, 2), p1.substr(3, 2), p1.substr(5)}, {test::toHex(p1)},
         false},
        {"one and a half, then the rest", {p1 + p2.substr(0, 3), p2.substr(3)}, {test::toHex(p1), test::toHex(p2)},
         false},
        {"200 KB", {big.substr(0, 70000), big.substr(70000)}, {test::toHex(big)}, false},
        // A file piece received into its own buffer, then the packets behind it as usual.
        {"a piece with packets behind it",
         {p1 + piece.substr(0, 3), piece.substr(3, 30000), piece.substr(30003) + p2 + p1},
         {test::toHex(p1), test::toHex(piece), test::toHex(p2), test::toHex(p1)},
         false},
        {"a piece whose header comes byte by byte",
         {piece.substr(0, 1), piece.substr(1, 1), piece.substr(2, 1), piece.substr(3, 1), piece.substr(4)},
         {test::toHex(piece)},
         false},
        {"length 0", {p1 + header(0)}, {test::toHex(p1)}, true},
        {"length 4", {header(4)}, {}, true},
        {"length 1 without its type", {header(1)}, {}, true},
        {"length above 16 MiB", {header(TCPDebugProtocol::MaxPacketLength + 1)}, {}, true},
        {"length 0xFFFFFFFF", {header(0xFFFFFFFF)}, {}, true},
        {"length of 16 MiB waits", {header(TCPDebugProtocol::MaxPacketLength) + "\x02"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCPDebugPacketFramer framer;
        std::vector<std::string> packets;
        TCPDebugPacketFramer::Result result = TCPDebugPacketFramer::Result::NeedMore;
        for (const std::string& segment : c.segments) {
            size_t done = 0;
            while (done < segment.size()) {
                uint32_t space = 0;
                uint8_t* room = framer.getReceiveSpace(space);
                ASSERT_GT(space, 0u);
                // The framer decides how much it takes at a time, so a long segment needs several
                // rounds of space, copy and commit.
                const size_t n = std::min<size_t>(space, segment.size() - done);
                memcpy(room, segment.data() + done, n);
                framer.commit(static_cast<uint32_t>(n));
                done += n;
                std::unique_ptr<BitStream> packet;
                // One commit can complete more than one packet, as with two in one segment, so
                // packets are taken until the framer reports something else. That last result is
                // kept for the check after the loops.
                while ((result = framer.takePacket(packet)) == TCPDebugPacketFramer::Result::Packet)
                    packets.push_back(test::toHex(std::string(reinterpret_cast<const char*>(packet->getData()),
                                                              packet->getNumberOfBytesUsed())));
                // Leaves only the loop over the current segment. A case that expects a bad length
                // therefore has to put it into its last segment, or the next segment would still
                // be fed in.
                if (result == TCPDebugPacketFramer::Result::BadLength)
                    break;
            }
        }
        EXPECT_EQ(packets, c.packets);
        EXPECT_EQ(result == TCPDebugPacketFramer::Result::BadLength, c.badLength);
        // The buffer has to stay within four steps even after the 200 KB packet and after a header
        // that announces 16 MiB, so an announced length alone must not make it grow to that size.
        EXPECT_LE(framer.getBufferSize(), 4u * TCPDebugPacketFramer::StepSize);
        EXPECT_EQ(framer.getBufferSize() % TCPDebugPacketFramer::StepSize, 0u);
    }
}
// Targets read replies of one request id whose byte count is what the test expects.
struct ReplyTargetFinder : TCPDebugPacketFramer::TargetFinder
{
    uint8_t* findTarget(const uint8_t* header, uint32_t length) override
    {
        ++asked;
        uint32_t id = 0;
        // The id follows the four length bytes and the type byte, so it starts at offset 5. It is
        // copied out because that address is not aligned for a 32-bit read.
        memcpy(&id, header + 5, 4);
        // The length must equal the 25 bytes of fixed fields plus the destination's size, so a
        // reply cannot write past the buffer. A null result leaves the packet in the framer's own
        // storage.
        return header[4] == 12 && id == wantedId && length == 25 + destination.size() ? destination.data() : nullptr;
    }
    bool expectsTargets() override { return expecting; }

    uint32_t wantedId = 7;
    bool expecting = true;
    std::vector<uint8_t> destination;
    uint32_t asked = 0;
};

// Lays out the fixed 25 bytes: length at 0, type 12 at 4, id at 5 and byte count at 13. The
// remaining bytes stay zero. The payload follows directly, so 100 bytes make a packet of 125.
std::string readReply(uint32_t id, const std::string& bytes)
{
    std::string packet(25, '\0');
    const uint32_t length = static_cast<uint32_t>(25 + bytes.size());
    const uint32_t count = static_cast<uint32_t>(bytes.size());
    memcpy(&packet[0], &length, 4);
    packet[4] = 12;
    memcpy(&packet[5], &id, 4);
    memcpy(&packet[13], &count, 4);
    return packet + bytes;
}

// A payload with a target goes straight to the destination and just its fields come out as a
// packet. If the target is dropped halfway, the packet has to come out at full length instead.
TEST(TCPDebugUtilTest, FramerReceivesTargetedBytesStraightIntoTheirTarget)
{
    std::string bytes;
    // The product i * 13 alone repeats after 256 bytes. Adding i >> 9 changes the pattern from one
    // 512-byte block to the next, so a shifted block is noticed.
    for (uint32_t i = 0; i < 70000; ++i)
        bytes += static_cast<char>(i * 13 + (i >> 9));
    const std::string targeted = readReply(7, bytes);
    const std::string other = readReply(8, bytes.substr(0, 100));
    const std::string small = std::string("\x06\0\0\0\x02\x11", 6);
    struct Case
    {
        const char* name;
        std::vector<std::string> segments;
        bool expecting;
        // Receives after which the target is dropped (0: never).
        uint32_t dropAfter;
    };
    const std::string stream = small + targeted + other + small;
    // The cuts of the odd pieces are chosen against the layout: 9 falls three bytes into the
    // reply's length field, after the 6 bytes of the small packet, and 29 falls two bytes before
    // the end of its 25 fixed fields.
    const std::vector<Case> cases = {
        {"whole in one segment", {stream}, true, 0},
        {"whole without asking for the header first", {stream}, false, 0},
        {"in odd pieces", {stream.substr(0, 9), stream.substr(9, 20), stream.substr(29, 40000), stream.substr(40029)},
         true, 0},
        {"dropped while arriving", {stream.substr(0, 40), stream.substr(40, 3000), stream.substr(3040)}, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCPDebugPacketFramer framer;
        ReplyTargetFinder finder;
        finder.expecting = c.expecting;
        // The destination gets its size before the first receive, since the finder compares the
        // announced length with it, and it must not be resized while the framer holds a pointer
        // into it.
        finder.destination.assign(bytes.size(), 0);
        framer.setTargetFinder(&finder);
        std::vector<std::string> packets;
        std::vector<bool> wentToTarget;
        uint32_t receives = 0;
        size_t consumed = 0;
        size_t inTargetAtDrop = 0;
        for (const std::string& segment : c.segments) {
            size_t done = 0;
            while (done < segment.size()) {
                uint32_t space = 0;
                uint8_t* room = framer.getReceiveSpace(space);
                ASSERT_GT(space, 0u);
                const size_t n = std::min<size_t>(space, segment.size() - done);
                memcpy(room, segment.data() + done, n);
                framer.commit(static_cast<uint32_t>(n));
                done += n;
                consumed += n;
                if (++receives == c.dropAfter) {
                    ASSERT_EQ(framer.getCurrentTarget(), finder.destination.data());
                    // Takes off the small packet and the fixed fields to get the payload bytes
                    // already in the target. With 3040 bytes consumed this would be 3040 - 6 - 25
                    // = 3009.
                    inTargetAtDrop = consumed - small.size() - 25;
                    framer.dropTarget();
                    EXPECT_EQ(framer.getCurrentTarget(), nullptr);
                }
                std::unique_ptr<BitStream> packet;
                while (framer.takePacket(packet) == TCPDebugPacketFramer::Result::Packet) {
                    packets.emplace_back(reinterpret_cast<const char*>(packet->getData()), packet->getNumberOfBytesUsed());
                    // The answer concerns the packet just taken, so it is asked for before the
                    // next call of takePacket.
                    wentToTarget.push_back(framer.wasLastPacketTargeted());
                }
            }
        }
        ASSERT_EQ(packets.size(), 4u);
        EXPECT_EQ(packets[0], small);
        EXPECT_EQ(packets[2], other);
        EXPECT_EQ(packets[3], small);
        // Only the second packet may have gone to the target, and not even that one once the
        // target was dropped. The reply with id 8 stays in the framer.
        EXPECT_EQ(wentToTarget, (std::vector<bool>{false, c.dropAfter == 0, false, false}));
        if (c.dropAfter == 0) {
            // Only the fields stay in the packet; the bytes are in the target.
            EXPECT_EQ(packets[1], targeted.substr(0, 25));
            EXPECT_TRUE(std::string(finder.destination.begin(), finder.destination.end()) == bytes);
        } else {
            // The whole packet: its bytes up to the drop zero, those after it as received.
            const size_t k = inTargetAtDrop;
            // The size is asserted first because the substr calls below would throw on a packet
            // shorter than their start offset.
            ASSERT_EQ(packets[1].size(), targeted.size());
            EXPECT_EQ(packets[1].substr(0, 25), targeted.substr(0, 25));
            EXPECT_EQ(packets[1].substr(25, k), std::string(k, '\0'));
            EXPECT_TRUE(packets[1].substr(25 + k) == targeted.substr(25 + k));
            // Bytes that reached the destination before the drop stay there. They are not copied
            // back, which is why the packet holds zeros in their place.
            EXPECT_TRUE(std::string(finder.destination.begin(), finder.destination.begin() + static_cast<long>(k)) ==
                        bytes.substr(0, k));
            EXPECT_GT(k, 0u);
        }
        EXPECT_GT(finder.asked, 0u);
    }
}
} // namespace
