#include "base/io/FileDigestCache.h"

#include "base/io/FileDigestCacheSettings.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <utime.h>
#include <vector>

namespace
{
std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// md5sum of the file's bytes followed by the salt.
std::string md5sum(const std::string& path, const std::string& salt)
{
    const std::string out =
        test::runCommand("{ cat " + shellQuote(path) + "; printf '%s' " + shellQuote(salt) + "; } | md5sum");
    return out.substr(0, 32);
}

std::string digestOf(const std::string& path, const std::string& salt, bool useCache = true)
{
    char out[33];
    memset(out, '#', sizeof(out));
    if (!FileManager::getInstance().getFileMD5(path.c_str(), salt.c_str(), out, useCache))
        return "failed";
    EXPECT_EQ(out[32], '#'); // no terminator
    return std::string(out, 32);
}

std::string digestFrom(FileDigestCache& cache, const std::string& path, const std::string& salt)
{
    uint8_t digest[MD5Util::DigestSize];
    if (!cache.getFileDigest(path.c_str(), salt.c_str(), true, digest))
        return "failed";
    return test::toHex(std::string(reinterpret_cast<const char*>(digest), sizeof(digest)));
}

void setModificationTime(const std::string& path, time_t time)
{
    utimbuf times{time, time};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// Reads a cache file independently in python: checks magic, zero word and the keyed check
// and prints "count", then one line per record: key, digest, time, size.
std::vector<std::string> parseWithPython(const test::TempDir& dir, const std::string& cacheFile)
{
    const std::string key =
        test::toHex(std::string(reinterpret_cast<const char*>(FileDigestCacheSettings::CheckKey), 64));
    const std::string script = "import hmac, hashlib, struct, sys\n"
                               "b = open(sys.argv[1], 'rb').read()\n"
                               "key = bytes.fromhex(sys.argv[2])\n"
                               "assert b[:4] == b'!NiZ', 'magic'\n"
                               "assert struct.unpack('<I', b[4:8])[0] == 0, 'zero'\n"
                               "mac = hmac.new(key, b[24:], hashlib.sha256).digest()[:16]\n"
                               "assert mac == b[8:24], 'check'\n"
                               "n = struct.unpack('<I', b[24:28])[0]\n"
                               "assert len(b) == 28 + 48 * n, 'length'\n"
                               "print(n)\n"
                               "for i in range(n):\n"
                               "    r = b[28 + 48 * i: 76 + 48 * i]\n"
                               "    t, s = struct.unpack('<QQ', r[32:48])\n"
                               "    print(r[:16].hex(), r[16:32].hex(), t, s)\n";
    EXPECT_TRUE(test::writeFile(dir.file("parse.py"), script));
    int code = -1;
    const std::string out =
        test::runCommand(test::python() + " " + dir.file("parse.py") + " " + shellQuote(cacheFile) + " " + key + " 2>&1",
                         &code);
    EXPECT_EQ(code, 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string md5Hex(const std::string& text)
{
    uint8_t digest[MD5Util::DigestSize];
    MD5Util::computeDigest(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), digest);
    return test::toHex(std::string(reinterpret_cast<const char*>(digest), sizeof(digest)));
}

class FileDigestCacheTest : public ::testing::Test
{
protected:
    std::string profile() const { return m_dir.path() + "/"; }
    std::string cacheFile() const { return profile() + "AVD_52946.dat"; }
    std::string makeFile(const std::string& name, const std::string& bytes, time_t time = 1600000000)
    {
        const std::string path = m_dir.file(name);
        EXPECT_TRUE(test::writeFile(path, bytes));
        setModificationTime(path, time);
        return path;
    }
    // A valid cache file with one entry per salt for one file.
    std::string savedCache(const std::vector<std::string>& salts)
    {
        const std::string path = makeFile("data.txt", "the data");
        FileDigestCache cache;
        cache.load(profile().c_str());
        for (const std::string& salt : salts)
            EXPECT_NE(digestFrom(cache, path, salt), "failed");
        EXPECT_TRUE(cache.save());
        return test::readFile(cacheFile());
    }

    test::TempDir m_dir;
};
} // namespace

TEST_F(FileDigestCacheTest, DigestIsMd5OfFileFollowedBySalt)
{
    std::mt19937 rng(118);
    struct Case
    {
        std::string bytes;
        std::string salt;
    };
    const Case cases[] = {
        {"", ""},
        {"", "only the salt"},
        {"hello", ""},
        {"hello", "pepper"},
        {test::randomBytes(rng, 1 << 20), "x"},             // one whole piece
        {test::randomBytes(rng, (3 << 20) + 17), "salty"}, // several pieces, the last short
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = makeFile("file" + std::to_string(n++), c.bytes);
        const std::string expected = md5sum(path, c.salt);
        ASSERT_EQ(expected.size(), 32u);
        EXPECT_EQ(digestOf(path, c.salt), expected) << c.bytes.size() << " " << c.salt;
        EXPECT_EQ(digestOf(path, c.salt), expected) << "cached";
        EXPECT_EQ(digestOf(path, c.salt, false), expected) << "uncached";
    }
    EXPECT_EQ(digestOf(m_dir.file("missing"), "s"), "failed");
    EXPECT_EQ(digestOf(m_dir.file("missing"), "s", false), "failed");
    EXPECT_EQ(digestOf(m_dir.path(), "s"), "failed"); // a directory
    char out[32];
    EXPECT_FALSE(FileManager::getInstance().getFileMD5(nullptr, "s", out));
    EXPECT_FALSE(FileManager::getInstance().getFileMD5(makeFile("n", "n").c_str(), "s", nullptr));
}

TEST_F(FileDigestCacheTest, SavesHeaderAndRecordsAndLoadsThemBack)
{
    const std::string first = makeFile("first.txt", "first contents", 1600000001);
    const std::string second = makeFile("second.txt", "second", 1600000002);
    {
        FileDigestCache cache;
        EXPECT_FALSE(cache.save()); // nowhere to write before a load
        EXPECT_FALSE(cache.load(profile().c_str())); // none there yet
        EXPECT_EQ(cache.getPath(), cacheFile());
        EXPECT_EQ(digestFrom(cache, first, "a"), md5sum(first, "a"));
        EXPECT_EQ(digestFrom(cache, first, "b"), md5sum(first, "b"));
        EXPECT_EQ(digestFrom(cache, second, "a"), md5sum(second, "a"));
        EXPECT_TRUE(cache.save());
    }

    // Two salts of one file are two entries; records come in key order.
    const std::vector<std::string> lines = parseWithPython(m_dir, cacheFile());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "3");
    std::vector<std::string> expected = {
        md5Hex(first + ";*?a") + " " + md5sum(first, "a") + " 1600000001 14",
        md5Hex(first + ";*?b") + " " + md5sum(first, "b") + " 1600000001 14",
        md5Hex(second + ";*?a") + " " + md5sum(second, "a") + " 1600000002 6",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);

    // The next run takes digests from the file while size and time are unchanged: new
    // bytes of the same length behind the old time are not read.
    const std::string oldDigest = md5sum(first, "a");
    makeFile("first.txt", "FIRST CONTENTS", 1600000001);
    ASSERT_NE(md5sum(first, "a"), oldDigest);
    FileDigestCache next;
    EXPECT_TRUE(next.load(profile().c_str()));
    EXPECT_EQ(digestFrom(next, first, "a"), oldDigest);
    // Entries loaded but not asked for in this run are not written again.
    EXPECT_TRUE(next.save());
    const std::vector<std::string> kept = parseWithPython(m_dir, cacheFile());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], "1");
    EXPECT_EQ(kept[1], md5Hex(first + ";*?a") + " " + oldDigest + " 1600000001 14");
}

// Whatever fails a check is dropped whole; the next save writes a fresh valid file.
TEST_F(FileDigestCacheTest, RefusedCacheFilesAreIgnoredAndRebuilt)
{
    const std::string valid = savedCache({"one", "two"});
    ASSERT_EQ(valid.size(), 28u + 2 * 48u);
    const std::string empty = savedCache({});
    ASSERT_EQ(empty.size(), 28u); // a valid header, count 0

    auto flipped = [&](size_t at) {
        std::string bytes = valid;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    // The old fault: records appended behind a check that did not cover the count.
    std::string appended = valid;
    appended += valid.substr(28, 48);
    appended[24] = 3;
    std::string lowered = valid;
    lowered[24] = 1;
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"short", valid.substr(0, 27)},
        {"last record cut", valid.substr(0, valid.size() - 1)},
        {"magic", flipped(0)},
        {"zero word", flipped(5)},
        {"check", flipped(8)},
        {"count", flipped(24)},
        {"count lowered", lowered},
        {"first key byte", flipped(28)},
        {"digest", flipped(28 + 20)},
        {"size", flipped(valid.size() - 1)},
        {"record appended and counted", appended},
        {"bytes appended", valid + "x"},
        {"foreign", std::string(200, 'Z')},
    };
    const std::string path = m_dir.file("data.txt");
    for (const Case& c : cases) {
        ASSERT_TRUE(test::writeFile(cacheFile(), c.bytes));
        test::LogCapture log;
        FileDigestCache cache;
        EXPECT_FALSE(cache.load(profile().c_str())) << c.name;
        ASSERT_EQ(log.errors.size(), 1u) << c.name;
        EXPECT_EQ(log.errors[0], "Error: ignoring invalid file digest cache '" + cacheFile() + "'\n");
        EXPECT_FALSE(cache.loadFromBuffer(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()));

        EXPECT_EQ(digestFrom(cache, path, "three"), md5sum(path, "three"));
        EXPECT_TRUE(cache.save());
        const std::vector<std::string> lines = parseWithPython(m_dir, cacheFile());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "1") << c.name;
    }

    // The valid file itself passes, and a duplicate key keeps its first record.
    std::string doubled = valid.substr(0, 28) + valid.substr(28, 48) + valid.substr(28, 48);
    uint8_t check[FileDigestCache::CheckSize];
    FileDigestCache::computeCheck(reinterpret_cast<const uint8_t*>(doubled.data()) + 24, doubled.size() - 24, check);
    doubled.replace(8, 16, reinterpret_cast<const char*>(check), 16);
    FileDigestCache cache;
    EXPECT_TRUE(cache.loadFromBuffer(reinterpret_cast<const uint8_t*>(valid.data()), valid.size()));
    // What a save without entries writes loads again, silently, as the empty cache.
    {
        ASSERT_TRUE(test::writeFile(cacheFile(), empty));
        test::LogCapture log;
        FileDigestCache fresh;
        EXPECT_TRUE(fresh.load(profile().c_str()));
        EXPECT_TRUE(log.errors.empty());
    }
    EXPECT_TRUE(cache.loadFromBuffer(reinterpret_cast<const uint8_t*>(doubled.data()), doubled.size()));
    EXPECT_FALSE(cache.loadFromBuffer(nullptr, 100));
}

// Against a check of the form MD5(secret, data), anyone could append to the data and
// continue the digest from the stored check without knowing the secret. Forged that way,
// the file must still be refused.
TEST_F(FileDigestCacheTest, LengthExtensionForgeryIsRefused)
{
    std::string bytes = savedCache({"one"});
    const std::string extra = bytes.substr(28, 48);
    const uint64_t hashed = 64 + (bytes.size() - 24); // secret, then everything after the check

    std::string glue(1, static_cast<char>(0x80));
    while ((hashed + glue.size()) % 64 != 56)
        glue += '\0';
    for (int i = 0; i < 8; ++i)
        glue += static_cast<char>(((hashed * 8) >> (8 * i)) & 0xFF);

    MD5Util::Context context;
    MD5Util::init(context);
    for (int i = 0; i < 4; ++i) {
        const uint8_t* word = reinterpret_cast<const uint8_t*>(bytes.data()) + 8 + 4 * i;
        context.state[i] = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
    }
    const uint64_t bits = (hashed + glue.size()) * 8;
    context.bitCount[0] = static_cast<uint32_t>(bits);
    context.bitCount[1] = static_cast<uint32_t>(bits >> 32);
    MD5Util::update(context, reinterpret_cast<const uint8_t*>(extra.data()), static_cast<uint32_t>(extra.size()));
    uint8_t forged[16];
    MD5Util::final(context, forged);

    bytes += glue + extra;
    bytes.replace(8, 16, reinterpret_cast<const char*>(forged), 16);
    FileDigestCache cache;
    EXPECT_FALSE(cache.loadFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

TEST_F(FileDigestCacheTest, FilesChangedOrDeletedSinceTheLastRun)
{
    const std::string changed = makeFile("changed.txt", "before", 1600000000);
    const std::string deleted = makeFile("deleted.txt", "doomed", 1600000000);
    {
        FileDigestCache cache;
        cache.load(profile().c_str());
        digestFrom(cache, changed, "s");
        digestFrom(cache, deleted, "s");
        ASSERT_TRUE(cache.save());
    }
    makeFile("changed.txt", "after!", 1600000050); // same size, later time
    ASSERT_EQ(remove(deleted.c_str()), 0);

    FileDigestCache cache;
    ASSERT_TRUE(cache.load(profile().c_str()));
    EXPECT_EQ(digestFrom(cache, changed, "s"), md5sum(changed, "s"));
    EXPECT_EQ(digestFrom(cache, changed, "s"), md5sum(changed, "s"));
    EXPECT_EQ(digestFrom(cache, deleted, "s"), "failed");
    // The stale entry is not written, the new digest not stored this run; the deleted
    // file's entry is gone, so a new file there is digested.
    makeFile("deleted.txt", "reborn", 1600000000);
    EXPECT_EQ(digestFrom(cache, deleted, "s"), md5sum(deleted, "s"));
    ASSERT_TRUE(cache.save());
    const std::vector<std::string> lines = parseWithPython(m_dir, cacheFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1].substr(0, 32), md5Hex(deleted + ";*?s"));
}

// A digest handed out once is not trusted for the rest of the run: each request compares
// size and time again.
TEST_F(FileDigestCacheTest, FileChangedDuringTheRun)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        time_t time;
    };
    const Case cases[] = {
        {"longer, same time", "contents grown", 1600000000},
        {"same size, later time", "CONTENTS", 1600000009},
        {"same size, earlier time", "Contents", 1500000000},
    };
    for (const Case& c : cases) {
        const std::string path = makeFile("live.txt", "contents", 1600000000);
        FileDigestCache cache;
        cache.load(profile().c_str());
        const std::string before = digestFrom(cache, path, "s");
        EXPECT_EQ(before, md5sum(path, "s"));
        EXPECT_EQ(digestFrom(cache, path, "s"), before);
        makeFile("live.txt", c.bytes, c.time);
        EXPECT_EQ(digestFrom(cache, path, "s"), md5sum(path, "s")) << c.name;
        EXPECT_EQ(digestFrom(cache, path, "s"), md5sum(path, "s")) << c.name;
        EXPECT_TRUE(cache.save());
        EXPECT_EQ(parseWithPython(m_dir, cacheFile())[0], "0") << c.name;
    }
}

TEST_F(FileDigestCacheTest, ManyThreadsAskAtOnce)
{
    std::mt19937 rng(7);
    const std::string path = makeFile("shared.bin", test::randomBytes(rng, 300000));
    const std::string expected = md5sum(path, "t");
    FileDigestCache cache;
    cache.load(profile().c_str());
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
                results[t] = digestFrom(cache, path, "t");
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& result : results)
        EXPECT_EQ(result, expected);
    EXPECT_TRUE(cache.save());
    EXPECT_EQ(parseWithPython(m_dir, cacheFile())[0], "1");
}
