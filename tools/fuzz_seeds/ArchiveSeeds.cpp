// Archives of each cipher and compression, the ciphers' and compressors' own buffers, and the
// binary records the profile keeps (the digest cache, constant-buffer layouts).
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "base/io/CompressedFileArchive.h"
#include "base/io/FileDigestCache.h"
#include "base/io/LZMAUtil.h"
#include "base/io/ZlibUtil.h"
#include "base/render/ConstantBufferLayout.h"
#include "tests/base/io/ArchiveTestSupport.h"
#include "tests/base/io/CryptoArchiveBuilder.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzseeds
{
namespace
{
// The keys the archive fuzz targets open their inputs with.
constexpr test::CryptoArchiveKeys ArchiveKeys = {0x0123456789abcdefull, 0xfedcba9876543210ull,
                                                 "fuzz-archive-key-0123456789abcde"};
// The cipher target's AES key is the bytes 1 to 16.
constexpr test::CryptoArchiveKeys CipherKeys = {0x0123456789abcdefull, 0xfedcba9876543210ull,
                                                "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"
                                                "................"};

const std::string Settings = "<settings><volume>0.5</volume><name>farm</name></settings>\n";
const std::string Script = "local speed = 3\nfunction update(dt)\n    speed = speed + dt\nend\n";

std::string zlibBuffer(const std::string& plain)
{
    uint8_t* out = nullptr;
    uint32_t length = 0;
    if (!ZlibUtil::compress(plain.data(), uint32_t(plain.size()), out, length))
        return {};
    std::string bytes(reinterpret_cast<char*>(out), length);
    delete[] out;
    return bytes;
}

std::string lzmaBuffer(const std::string& plain, bool high)
{
    uint8_t* out = nullptr;
    uint32_t length = 0;
    if (!LZMAUtil::compress(plain.data(), uint32_t(plain.size()), out, length, high))
        return {};
    std::string bytes(reinterpret_cast<char*>(out), length);
    delete[] out;
    return bytes;
}

std::string u32(uint32_t value)
{
    std::string bytes(4, '\0');
    test::putU32(bytes, 0, value);
    return bytes;
}

void writeZip(Corpus& corpus)
{
    // Fixed times, so that the archives come out the same each time.
    if (!corpus.run("printf 'plain text\\n' > a.txt && mkdir -p d && printf 'inner' > d/b.txt && "
                    "printf 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\n' > c.txt && "
                    "touch -d @946684800 a.txt c.txt d d/b.txt"))
        return;
    corpus.addMade("zip_archive_fuzz", {
        {"stored.zip", "zip -q -X -0 stored.zip a.txt d/b.txt"},
        {"deflated.zip", "zip -q -X -9 deflated.zip c.txt a.txt"},
        {"directories.zip", "zip -q -X directories.zip d d/b.txt"},
        // The encrypted entry is refused; the stored one beside it is served.
        {"encrypted.zip", "zip -q -X -P secret encrypted.zip a.txt && zip -q -X -0 encrypted.zip c.txt"},
    });
}

void writePak(Corpus& corpus)
{
    const std::vector<test::PakRecord> records = {
        {"data/stored.xml", 0, uint32_t(Settings.size()), Settings},
        {"data/zlib.xml", CompressedFileArchive::FlagCompressed | CompressedFileArchive::FlagZlib,
         uint32_t(Settings.size()), zlibBuffer(Settings)},
        {"scripts/lzma.lua", CompressedFileArchive::FlagCompressed, uint32_t(Script.size()), lzmaBuffer(Script, true)},
    };
    corpus.add("pak_archive_fuzz", "each_compression.pak", test::makePak(records));
    corpus.add("pak_archive_fuzz", "stored.pak", test::makePak({records[0]}));
    corpus.add("pak_archive_fuzz", "empty.pak", test::makePak({}));
    // A second record of a path (the first keeps it), a path through "..", an empty entry and
    // one read in several pieces.
    std::string longText;
    while (longText.size() < 10000)
        longText += Settings;
    corpus.add("pak_archive_fuzz", "paths.pak",
               test::makePak({{"maps/../data/a.xml", 0, uint32_t(Settings.size()), Settings},
                              {"data/a.xml", CompressedFileArchive::FlagCompressed | CompressedFileArchive::FlagZlib,
                               uint32_t(Script.size()), zlibBuffer(Script)},
                              {"empty.txt", 0, 0, ""},
                              {"long.xml", CompressedFileArchive::FlagCompressed, uint32_t(longText.size()),
                               lzmaBuffer(longText, false)},
                              {"long_zlib.xml", CompressedFileArchive::FlagCompressed | CompressedFileArchive::FlagZlib,
                               uint32_t(longText.size()), zlibBuffer(longText)}}));
}

void writeCryptoArchives(Corpus& corpus)
{
    // The first byte 0 takes the rest as it is: an archive whose directory is enciphered.
    const struct
    {
        const char* name;
        uint32_t version;
    } versions[] = {
        {"aes.bxa", test::AesVersion},
        {"block_cipher.bxa", test::BlockCipherVersion},
        {"split_count.bxa", test::SplitCountVersion},
    };
    for (const auto& v : versions) {
        test::CryptoArchiveBuilder builder(v.version, ArchiveKeys);
        builder.add("data/settings.xml", Settings);
        builder.add("scripts/main.lua", Script);
        builder.add("empty.txt", "");
        corpus.add("crypto_archive_fuzz", v.name, std::string(1, '\0') + builder.build());
    }
}

void writeCipherBuffers(Corpus& corpus)
{
    // Plain sizes off the block size, so that each pad count is seen.
    std::string longText;
    while (longText.size() < 3000)
        longText += Settings + Script;
    for (bool aes : {true, false})
        for (const std::string& plain :
             {Settings, Script.substr(0, 13), std::string(7, 'x'), longText.substr(0, 3001)}) {
            const std::string name = std::string(aes ? "aes_" : "block_") + std::to_string(plain.size()) + ".bin";
            corpus.add("archive_ciphers_fuzz", name, test::encipherEntry(aes, CipherKeys, plain));
        }
}

void writeCompressedBuffers(Corpus& corpus)
{
    // The plain length in front, then the buffer.
    const std::string text = Settings + Settings + Script;
    corpus.add("lzma_buffer_fuzz", "lzma_high.bin", u32(uint32_t(text.size())) + lzmaBuffer(text, true));
    corpus.add("lzma_buffer_fuzz", "lzma_fast.bin", u32(uint32_t(Script.size())) + lzmaBuffer(Script, false));
    corpus.add("lzma_buffer_fuzz", "zlib.bin", u32(uint32_t(text.size())) + zlibBuffer(text));
    // Long plain texts in short buffers.
    std::string longText;
    for (int i = 0; longText.size() < 30000; ++i)
        longText += std::to_string(i * 7919 % 1000) + (i % 3 ? Settings : Script);
    corpus.add("lzma_buffer_fuzz", "lzma_long.bin", u32(uint32_t(longText.size())) + lzmaBuffer(longText, true));
    corpus.add("lzma_buffer_fuzz", "zlib_long.bin", u32(uint32_t(longText.size())) + zlibBuffer(longText));
}

void writeDigestCache(Corpus& corpus)
{
    // A cache the engine itself saved over twenty files.
    test::TempDir profile;
    std::vector<std::string> names = {"a.lua", "b.xml"};
    for (int i = 0; i < 18; ++i)
        names.push_back("file" + std::to_string(i) + ".dds");
    for (const std::string& name : names) {
        test::writeFile(profile.file(name), name + " contents\n");
        // A fixed time, so that the file comes out the same each time.
        test::runCommand("touch -d @946684800 '" + profile.file(name) + "'");
    }
    FileDigestCache cache;
    cache.load((profile.path() + "/").c_str());
    uint8_t digest[MD5Util::DigestSize];
    for (const std::string& name : names)
        if (!cache.getFileDigest(profile.file(name).c_str(), "salt", true, digest))
            corpus.fail("no digest of " + profile.file(name));
    if (!cache.save()) {
        corpus.fail("the digest cache was not saved");
        return;
    }
    const std::string file = test::readFile(profile.file(FileDigestCache::FileName));
    corpus.add("file_digest_cache_fuzz", "twenty_entries.dat", file);
    // The target also puts its input behind a valid header: the count and records alone.
    if (file.size() > FileDigestCache::HeaderSize - 4)
        corpus.add("file_digest_cache_fuzz", "records_only.bin", file.substr(FileDigestCache::HeaderSize - 4));
    corpus.add("file_digest_cache_fuzz", "no_records.bin", u32(0));
    // Record counts of each size class, cut from the saved records.
    const std::string records = file.substr(FileDigestCache::HeaderSize);
    for (uint32_t n : {1u, 2u, 3u, 5u, 9u, 17u})
        if (records.size() >= n * FileDigestCache::RecordSize)
            corpus.add("file_digest_cache_fuzz", "records_" + std::to_string(n) + ".bin",
                       u32(n) + records.substr(0, n * FileDigestCache::RecordSize));
}

void writeConstantBufferLayouts(Corpus& corpus)
{
    struct Entry
    {
        const char* name;
        uint8_t rows;
        uint8_t columns;
        uint16_t arrayCount;
    };
    const struct
    {
        const char* name;
        std::vector<Entry> entries;
    } layouts[] = {
        {"object", {{"worldMatrix", 4, 0, 0}, {"colour", 0, 4, 0}, {"scale", 0, 1, 0}}},
        {"skinning", {{"bones", 3, 0, 16}, {"offsets", 0, 3, 4}, {"weights", 0, 2, 0}, {"flag", 0, 0, 0}}},
        {"empty", {}},
    };
    for (const auto& l : layouts) {
        ConstantBufferLayout layout(l.name);
        for (const Entry& e : l.entries)
            layout.addEntry(e.name, e.rows, e.columns, e.arrayCount);
        layout.finalize();
        std::string bytes(layout.getSerializedSize(), '\0');
        layout.serialize(reinterpret_cast<uint8_t*>(bytes.data()));
        corpus.add("constant_buffer_layout_fuzz", std::string(l.name) + ".layout", bytes);
    }
    // Every shape of entry, many times over, for the packing's longer runs.
    ConstantBufferLayout many("materialParameters");
    for (uint32_t i = 0; i < 60; ++i)
        many.addEntry("parameter" + std::to_string(i), uint8_t(i % 7 == 0 ? 1 + i % 4 : 0), uint8_t(i % 5),
                      uint16_t(i % 3 == 0 ? i % 8 : 0));
    many.finalize();
    std::string bytes(many.getSerializedSize(), '\0');
    many.serialize(reinterpret_cast<uint8_t*>(bytes.data()));
    corpus.add("constant_buffer_layout_fuzz", "many_entries.layout", bytes);
    // Entry counts and name lengths of each size class the fuzzer tells apart.
    for (uint32_t n : {1u, 2u, 3u, 5u, 9u, 17u, 33u}) {
        ConstantBufferLayout layout(std::string(n, 'b'));
        for (uint32_t i = 0; i < n; ++i)
            layout.addEntry(std::string(1 + (i * 5) % 40, char('a' + i % 26)) + std::to_string(i),
                            uint8_t(i % 4 == 3 ? 4 : 0), uint8_t((i * 3) % 5), uint16_t(i % 6 == 5 ? n : 0));
        layout.finalize();
        std::string graded(layout.getSerializedSize(), '\0');
        layout.serialize(reinterpret_cast<uint8_t*>(graded.data()));
        corpus.add("constant_buffer_layout_fuzz", "entries_" + std::to_string(n) + ".layout", graded);
    }
}
} // namespace

void writeArchiveSeeds(Corpus& corpus)
{
    writeZip(corpus);
    writePak(corpus);
    writeCryptoArchives(corpus);
    writeCipherBuffers(corpus);
    writeCompressedBuffers(corpus);
    writeDigestCache(corpus);
    writeConstantBufferLayouts(corpus);
}
} // namespace fuzzseeds
