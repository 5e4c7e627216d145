/*
 * Packs save folders into single bundles and unpacks them again, checking both directions against
 * Python's zlib and against bundles assembled by hand. A bundle is the magic "BXSG", the payload
 * size as a 32-bit word and a zlib stream; the payload is a record count followed by the records.
 * word(), record() and bundleOf() build these layers from the inside out, so a test can spoil one
 * layer and leave the others intact. packed() and unpack() run the engine's side, and readFiles()
 * turns a folder into a map for comparison. Every test works in a temporary folder of its own.
 */
#include "platform/ios/SaveGameBundle.h"

#include "base/io/ZlibUtil.h"
#include "base/os/FileUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Writes the low byte first whatever the host's byte order: 5 becomes 05 00 00 00.
std::string word(uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

// One record as the format lays it out: the name padded with 1 to 4 zero bytes, the data
// with 0 to 3.
std::string record(const std::string& name, const std::string& data)
{
    // The name padding is 4 minus the remainder, so a name of 4 bytes still gets 4 zeros and a
    // zero byte follows every name. The outer % 4 on the data turns that 4 into 0: 5 bytes get 3
    // zeros, 4 bytes get none.
    return word(uint32_t(name.size())) + name + std::string(4 - name.size() % 4, '\0') + word(uint32_t(data.size())) +
           data + std::string((4 - data.size() % 4) % 4, '\0');
}

// compress() hands out an array that the caller must delete[]; the bytes are copied into the
// string before that.
std::string zlibOf(const std::string& bytes)
{
    uint8_t* out = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(ZlibUtil::compress(bytes.data(), uint32_t(bytes.size()), out, length));
    std::string stream(reinterpret_cast<char*>(out), length);
    delete[] out;
    return stream;
}

// The stated size is a separate argument so that a test can make the header disagree with the
// payload.
std::string bundleOf(const std::string& payload, uint32_t statedSize)
{
    return "BXSG" + word(statedSize) + zlibOf(payload);
}

std::string bundleOf(const std::string& payload)
{
    return bundleOf(payload, uint32_t(payload.size()));
}

// An ASSERT in a helper needs a void function and leaves just the helper: the calling test is
// marked as failed but runs on.
void writeFiles(const std::string& folder, const Files& files)
{
    fs::create_directories(folder);
    for (const auto& [name, content] : files)
        ASSERT_TRUE(test::writeFile(folder + "/" + name, content));
}

// With the error_code overload a missing folder gives an empty map instead of an exception, the
// same result as an empty folder. Subfolders appear under a marker text, so a stray one breaks a
// comparison as well.
Files readFiles(const std::string& folder)
{
    Files files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        files[entry.path().filename().string()] =
            entry.is_directory() ? std::string("<folder>") : test::readFile(entry.path().string());
    return files;
}

// An empty string stands for failure. It can't be mistaken for a bundle, since even an empty
// folder gives the 8 header bytes and a stream.
std::string packed(const std::string& folder)
{
    std::unique_ptr<uint8_t[]> bundle;
    uint32_t size = 0;
    if (!SaveGameBundle::pack(folder, bundle, size))
        return {};
    return std::string(reinterpret_cast<char*>(bundle.get()), size);
}

bool unpack(const std::string& folder, const std::string& bundle)
{
    return SaveGameBundle::unpack(folder.c_str(), reinterpret_cast<const uint8_t*>(bundle.data()),
                                  uint32_t(bundle.size()));
}

// The payload the folder's listing order gives for these files.
std::string payloadInListingOrder(const std::string& folder, const Files& files)
{
    // The map is sorted by name but the folder listing need not be, so the expected order is taken
    // from FileUtil::listDirectory(). files.at() throws if the folder holds a file the test did
    // not name.
    std::vector<DirectoryEntry> entries;
    FileUtil::listDirectory(folder.c_str(), entries);
    std::string payload;
    uint32_t count = 0;
    for (const DirectoryEntry& entry : entries) {
        if (entry.type == DirectoryEntry::TypeDirectory)
            continue;
        payload += record(entry.name, files.at(entry.name));
        ++count;
    }
    return word(count) + payload;
}

struct SaveGameBundleTest : testing::Test
{
    // python3's zlib reads the bundle: its magic, U and the inflated payload, in hex.
    std::string judgedByPython(const std::string& bundle)
    {
        // The bundle passes through a file, and Python splits it after the 8 header bytes. The
        // script stands in double quotes for the shell and so keeps to single quotes inside. Since
        // the method returns a string, the write can be checked with EXPECT but not with ASSERT.
        const std::string path = dir.file("bundle.bin");
        EXPECT_TRUE(test::writeFile(path, bundle));
        return test::runCommand(test::python() + " -c \"import sys, zlib; b = open(sys.argv[1], 'rb').read(); "
                                                 "sys.stdout.write(b[:8].hex() + ' ' + zlib.decompress(b[8:]).hex())\" '" +
                                path + "'");
    }

    test::TempDir dir;
};
} // namespace

// What python3's zlib finds in packed folders: the header, then the records in listing order.
TEST_F(SaveGameBundleTest, PackedPayloadsReadByPython)
{
    ASSERT_TRUE(test::haveTool(test::python()));
    struct Case
    {
        const char* what;
        Files files;
        size_t payloadSize;
    };
    // The sizes count the inflated payload without the 8-byte header. The first case: 4 for the
    // count, 4 + 8 + 4 + 8 = 24 for a.xml with "hello", and 4 + 4 + 4 + 0 = 12 for the empty b,
    // together 40.
    const Case cases[] = {
        {"a.xml of 5 bytes and an empty b", {{"a.xml", "hello"}, {"b", ""}}, 40},
        {"a name of 4 bytes gets 4 zero bytes", {{"abcd", "xy"}}, 4 + 4 + 8 + 4 + 4},
        {"a name of 3 bytes gets 1", {{"abc", "wxyz"}}, 4 + 4 + 4 + 4 + 4},
        {"an empty folder", {}, 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = dir.file("case" + std::to_string(n++));
        writeFiles(folder, c.files);
        const std::string bundle = packed(folder);
        ASSERT_FALSE(bundle.empty()) << c.what;
        const std::string payload = payloadInListingOrder(folder, c.files);
        EXPECT_EQ(payload.size(), c.payloadSize) << c.what;
        EXPECT_EQ(judgedByPython(bundle), test::toHex("BXSG" + word(uint32_t(payload.size()))) + " " + test::toHex(payload))
            << c.what;
    }
    // The 40-byte example byte for byte, in whichever order the folder lists its two files.
    const std::string ab = record("a.xml", "hello") + record("b", "");
    const std::string ba = record("b", "") + record("a.xml", "hello");
    const std::string judged = judgedByPython(packed(dir.file("case0")));
    // The judged text begins with the header in hex and a space, so just its end is compared with
    // the payload.
    EXPECT_TRUE(judged.ends_with(test::toHex(word(2) + ab)) || judged.ends_with(test::toHex(word(2) + ba))) << judged;
    // The expected payloads elsewhere are built by record(), so record() itself is held against
    // literal bytes here. They are 24 + 12 = 36 bytes; the leading count makes 40.
    EXPECT_EQ(test::toHex(ab), "05000000612e786d6c00000005000000"
                               "68656c6c6f000000"
                               "010000006200000000000000");
}

// Subfolders and a missing folder add no records; an empty bundle unpacks to nothing.
TEST_F(SaveGameBundleTest, FoldersAreNotPacked)
{
    writeFiles(dir.file("save"), {{"career.xml", "<c/>"}});
    fs::create_directories(dir.file("save/sub"));
    test::writeFile(dir.file("save/sub/inner.xml"), "inner");
    // 4 bytes for the count, 20 for the name's length, the 10-byte name with its 2 zeros and the
    // data's length, and 4 for "<c/>".
    EXPECT_EQ(judgedByPython(packed(dir.file("save"))),
              test::toHex("BXSG" + word(4 + 20 + 4)) + " " + test::toHex(word(1) + record("career.xml", "<c/>")));

    // A missing folder is no failure: it packs like an empty one, with a record count of 0.
    const std::string empty = packed(dir.file("missing"));
    EXPECT_EQ(judgedByPython(empty), test::toHex("BXSG" + word(4)) + " " + test::toHex(word(0)));
    fs::create_directories(dir.file("out"));
    EXPECT_TRUE(unpack(dir.file("out"), empty));
    EXPECT_TRUE(readFiles(dir.file("out")).empty());
}

// A file whose size is no longer the listed one fails the pack and hands nothing out.
TEST_F(SaveGameBundleTest, AFileThatChangedSinceTheListingFailsThePack)
{
    const Files files = {{"a.xml", "hello"}, {"b.xml", "world!"}};
    writeFiles(dir.file("save"), files);
    // With -1 the file is one byte longer than its listing says, as if it had grown; with 1 it is
    // one byte shorter. Both directions must be noticed.
    for (const int64_t delta : {-1, 1}) {
        std::vector<DirectoryEntry> listing;
        FileUtil::listDirectory(dir.file("save").c_str(), listing);
        ASSERT_EQ(listing.size(), 2u);
        listing.back().size += delta;
        std::unique_ptr<uint8_t[]> bundle;
        // The 7 is a marker: a failing pack() must leave the caller's size as it was, just as it
        // leaves the pointer null.
        uint32_t size = 7;
        EXPECT_FALSE(SaveGameBundle::pack(dir.file("save"), listing, bundle, size)) << delta;
        EXPECT_EQ(bundle, nullptr);
        EXPECT_EQ(size, 7u);
        EXPECT_EQ(readFiles(dir.file("save")), files);
    }
}

// A folder packed by an independent python3 packer unpacks to the same files.
TEST_F(SaveGameBundleTest, APython3BundleUnpacksToTheSameFiles)
{
    ASSERT_TRUE(test::haveTool(test::python()));
    std::mt19937 rng(7);
    // The lengths cover the padding cases: 3000 and 4 bytes of data get no zeros, 4099 get 1, and
    // names of 12 and 4 bytes get a full 4. The random bytes include values that text files would
    // not have.
    const Files files = {{"careerSavegame.xml", "<careerSavegame money=\"1200\"/>"},
                         {"vehicles.xml", std::string(3000, 'v')},
                         {"density.grle", test::randomBytes(rng, 4099)},
                         {"e", ""},
                         {"four", "1234"}};
    writeFiles(dir.file("save"), files);
    const std::string script = dir.file("pack.py");
    // In Python -len(data) % 4 is never negative: for 4099 bytes it is 1, which agrees with the
    // padding in record(). The script sorts the names, so unpacking must not depend on the
    // engine's own listing order.
    test::writeFile(script, "import os, struct, sys, zlib\n"
                            "folder, out = sys.argv[1], sys.argv[2]\n"
                            "names = sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))\n"
                            "payload = struct.pack('<I', len(names))\n"
                            "for n in names:\n"
                            "    data = open(os.path.join(folder, n), 'rb').read()\n"
                            "    name = n.encode()\n"
                            "    payload += struct.pack('<I', len(name)) + name + b'\\0' * (4 - len(name) % 4)\n"
                            "    payload += struct.pack('<I', len(data)) + data + b'\\0' * (-len(data) % 4)\n"
                            "open(out, 'wb').write(b'BXSG' + struct.pack('<I', len(payload)) + zlib.compress(payload, 9))\n");
    // Starts at a value that means failure, so a command whose exit code is not reported can't
    // pass as a success.
    int code = -1;
    test::runCommand(test::python() + " '" + script + "' '" + dir.file("save") + "' '" + dir.file("py.bin") + "'", &code);
    ASSERT_EQ(code, 0);
    fs::create_directories(dir.file("out"));
    ASSERT_TRUE(unpack(dir.file("out"), test::readFile(dir.file("py.bin"))));
    for (const auto& [name, content] : files) {
        // cmp compares the files outside the test's own reading code; the map comparison after the
        // loop also catches files that should not be there.
        test::runCommand("cmp -s '" + dir.file("save/" + name) + "' '" + dir.file("out/" + name) + "'", &code);
        EXPECT_EQ(code, 0) << name;
    }
    EXPECT_EQ(readFiles(dir.file("out")), files);
    // And the engine's own bundle of the folder gives the same files again, over the old ones.
    test::writeFile(dir.file("out/e"), "older content");
    // The packed e is empty while the one on disk now holds 13 bytes, so unpacking must truncate
    // an existing file and not just write over its beginning.
    ASSERT_TRUE(unpack(dir.file("out"), packed(dir.file("save"))));
    EXPECT_EQ(readFiles(dir.file("out")), files);
}

// Bundles that fail as a whole write nothing.
TEST_F(SaveGameBundleTest, DamagedBundlesFail)
{
    const std::string payload = word(1) + record("a.xml", "hello");
    const std::string good = bundleOf(payload);
    // Random bytes hardly compress: a stream long enough to yield more than 1 GiB.
    std::mt19937 rng(3);
    // At most about 1032 bytes can come from each stream byte, so 1100000 bytes allow some 1.13
    // billion, more than the 1073741824 of 1 GiB. The case that states 1 GiB + 1 is therefore
    // refused by the fixed limit and not by the limit tied to the stream's length.
    const std::string bigData = test::randomBytes(rng, 1100000);
    const std::string big = word(1) + record("a.xml", bigData);
    // The bundle without its magic and stated size.
    const uint32_t stream = uint32_t(good.size() - 8);
    // The most a stream of this length can inflate to.
    const uint32_t bound = 1032 * stream + 1024;
    struct Case
    {
        const char* what;
        std::string bundle;
        bool unpacks;
    };
    // The stated size acts as an upper limit. The payload here is 28 bytes: stating 27 fails,
    // while stating the far larger bound still unpacks, and one byte more is refused. A stated
    // size may thus exceed the true one, as long as the stream could have yielded it.
    const Case cases[] = {
        {"the whole bundle", good, true},
        {"7 bytes", good.substr(0, 7), false},
        {"a wrong magic", "BXSH" + good.substr(4), false},
        {"a stated size of 0", bundleOf(payload, 0), false},
        {"a payload of 3 bytes", bundleOf("\0\0\0", 3), false},
        {"a stated size below the stream's", bundleOf(payload, uint32_t(payload.size() - 1)), false},
        {"a cut stream", good.substr(0, good.size() - 3), false},
        {"a stated size at what the stream can yield", bundleOf(payload, bound), true},
        {"one byte above it", bundleOf(payload, bound + 1), false},
        {"2^32 - 1", bundleOf(payload, 0xFFFFFFFFu), false},
        {"above 1 GiB for a stream that could yield it", bundleOf(big, (1u << 30) + 1), false},
        {"a large payload at its own size", bundleOf(big), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = dir.file("out" + std::to_string(n++));
        fs::create_directories(folder);
        EXPECT_EQ(unpack(folder, c.bundle), c.unpacks) << c.what;
        // The length tells the two good payloads apart: the bundle with "hello" is far below 1000
        // bytes, the one with random data far above. A failing bundle must leave its folder empty.
        const Files expected = !c.unpacks ? Files{} : c.bundle.size() > 1000 ? Files{{"a.xml", bigData}} : Files{{"a.xml", "hello"}};
        EXPECT_EQ(readFiles(folder), expected) << c.what;
    }
}

// A bad record fails the unpack; the records before it stay written, nothing of it is.
TEST_F(SaveGameBundleTest, ABadRecordFailsAfterTheEarlierOnes)
{
    const std::string first = record("first.xml", "kept");
    struct Case
    {
        const char* what;
        std::string badRecord;
    };
    // Each payload states two records and the second is the bad one. The first three are assembled
    // with word() because record() would give correct lengths and padding; the name with a zero
    // byte needs its length of 3 given, as the literal would otherwise end after "a".
    const Case cases[] = {
        {"data past the payload", word(4) + "last" + std::string(4, '\0') + word(100) + "short"},
        {"a name past the payload", word(40) + "name"},
        {"no byte after the name", word(4) + "name"},
        {"two dots", record("..", "up")},
        {"one dot", record(".", "here")},
        {"a slash", record("sub/x.xml", "deeper")},
        {"a zero byte in the name", record(std::string("a\0b", 3), "zero")},
        {"an empty name", record("", "nameless")},
        {"a missing record", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = dir.file("out" + std::to_string(n++));
        fs::create_directories(folder);
        EXPECT_FALSE(unpack(folder, bundleOf(word(2) + first + c.badRecord))) << c.what;
        EXPECT_EQ(readFiles(folder), (Files{{"first.xml", "kept"}})) << c.what;
    }
    EXPECT_FALSE(fs::exists(dir.file("up")));
    EXPECT_FALSE(fs::exists(dir.file("sub")));
    // Bytes after the last record are no fault.
    fs::create_directories(dir.file("tail"));
    // The count decides where reading stops, so the 8 bytes behind the single record are not taken
    // for another one.
    EXPECT_TRUE(unpack(dir.file("tail"), bundleOf(word(1) + first + "trailing")));
    EXPECT_EQ(readFiles(dir.file("tail")), (Files{{"first.xml", "kept"}}));
}

// Paths above 511 characters fail instead of being cut: no file appears under the cut name.
TEST_F(SaveGameBundleTest, PathsLongerThan511CharactersFail)
{
    std::string folder = dir.path();
    // Grows the path in steps of at most 100 characters, because file systems also limit the
    // length of a single name. The last step adds a slash on top of what was lacking, so the
    // folder ends at 480 or 481 characters.
    while (folder.size() < 480)
        folder += "/" + std::string(std::min<size_t>(100, 480 - folder.size()), 'd');
    fs::create_directories(folder);
    // For a folder of 481 characters this is a name of 29: 481 + 1 + 29 = 511, the longest path
    // that is accepted. The next name makes it 512.
    const std::string fits(511 - folder.size() - 1, 'f');
    const std::string longer = fits + "g";
    fs::create_directories(folder + "/in");
    EXPECT_TRUE(unpack(folder, bundleOf(word(1) + record(fits, "fits"))));
    EXPECT_EQ(test::readFile(folder + "/" + fits), "fits");
    // Cutting the longer path to 511 characters would give exactly this name, so the file must be
    // gone before the next unpack for a cut to be noticed.
    fs::remove(folder + "/" + fits);
    EXPECT_FALSE(unpack(folder, bundleOf(word(1) + record(longer, "cut"))));
    EXPECT_EQ(readFiles(folder), (Files{{"in", "<folder>"}}));

    // The pack of a folder holding a file whose path is too long fails.
    test::writeFile(folder + "/" + longer, "long");
    std::unique_ptr<uint8_t[]> bundle;
    uint32_t size = 0;
    EXPECT_FALSE(SaveGameBundle::pack(folder, bundle, size));
    fs::remove(folder + "/" + longer);
    // The same folder with a path of 511 characters packs, which shows that the length of the
    // other path caused the failure.
    test::writeFile(folder + "/" + fits, "short enough");
    EXPECT_TRUE(SaveGameBundle::pack(folder, bundle, size));
}
