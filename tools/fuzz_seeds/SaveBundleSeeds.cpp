// Save bundles as the savegame slots pack them: "BXSG", the payload's size, and the payload
// (a record count, then per file its padded name and padded data) as one zlib stream.
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "base/io/ZlibUtil.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fuzzseeds
{
namespace
{
// The length words state the unpadded sizes, so a reader has to work out the padding itself.
struct Bytes : FieldBytes<Bytes>
{
    Bytes& text(const std::string& t)
    {
        s += t;
        return *this;
    }
    // One file record: the name with 1 to 4 zero bytes, the data with 0 to 3.
    Bytes& record(const std::string& name, const std::string& data)
    {
        // A name gets at least one zero even when its length is a multiple of four: "abc" gets
        // one, "abcd" four.
        word(uint32_t(name.size())).text(name).text(std::string(4 - name.size() % 4, '\0'));
        // Data of 4 bytes gets no padding, data of 5 gets three; the outer % 4 turns a padding of
        // 4 into 0.
        return word(uint32_t(data.size())).text(data).text(std::string((4 - data.size() % 4) % 4, '\0'));
    }
};

using FileList = std::vector<std::pair<std::string, std::string>>;

std::string payloadOf(const FileList& files)
{
    Bytes payload;
    payload.word(uint32_t(files.size()));
    for (const auto& [name, data] : files)
        payload.record(name, data);
    return payload.s;
}

// The stated size is a parameter of its own, so a header can contradict its payload.
std::string bundleOf(const std::string& payload, uint32_t statedSize)
{
    uint8_t* out = nullptr;
    uint32_t length = 0;
    if (!ZlibUtil::compress(payload.data(), uint32_t(payload.size()), out, length))
        return {};
    // Copies the stream before the buffer from compress, which is released here, goes away.
    std::string stream(reinterpret_cast<char*>(out), length);
    delete[] out;
    return Bytes().text("BXSG").word(statedSize).text(stream).s;
}

std::string bundleOf(const std::string& payload) { return bundleOf(payload, uint32_t(payload.size())); }
} // namespace

void writeSaveBundleSeeds(Corpus& corpus)
{
    const std::string career = "<careerSavegame revision=\"2\"><statistics money=\"1200\"/></careerSavegame>\n";
    const std::string target = "save_bundle_fuzz";
    // The payload is 40 bytes: 4 for the count, 12 + 12 for "a.xml" and "hello", 8 + 4 for "b" and
    // its empty data.
    corpus.add(target, "example_40_bytes.bin", bundleOf(payloadOf({{"a.xml", "hello"}, {"b", ""}})));
    corpus.add(target, "career.bin", bundleOf(payloadOf({{"careerSavegame.xml", career}})));
    corpus.add(target, "names_of_3_and_4.bin", bundleOf(payloadOf({{"abc", "1"}, {"abcd", "12345"}, {"e", "x"}})));
    corpus.add(target, "empty_folder.bin", bundleOf(payloadOf({})));
    corpus.add(target, "dot_dot.bin", bundleOf(payloadOf({{"kept.xml", "kept"}, {"..", "up"}})));
    corpus.add(target, "slash.bin", bundleOf(payloadOf({{"kept.xml", "kept"}, {"sub/x.xml", "deeper"}})));
    corpus.add(target, "replaced_twice.bin", bundleOf(payloadOf({{"a.xml", "first"}, {"a.xml", "second"}})));
    const std::string whole = bundleOf(payloadOf({{"careerSavegame.xml", career}, {"items.xml", "<items/>"}}));
    corpus.add(target, "cut_stream.bin", whole.substr(0, whole.size() / 2));
    // Ends one byte short of the size field: four bytes of mark and three of size.
    corpus.add(target, "cut_header.bin", whole.substr(0, 7));
    corpus.add(target, "size_2_32_minus_1.bin", bundleOf(payloadOf({{"a.xml", "hello"}}), 0xFFFFFFFFu));
    Bytes pastEnd;
    // The second record announces 100 bytes of data where five follow. The word 0 after "last" is
    // its name padding.
    pastEnd.word(2).record("first.xml", "kept").word(4).text("last").word(0).word(100).text("short");
    corpus.add(target, "data_past_payload.bin", bundleOf(pastEnd.s));
}
} // namespace fuzzseeds
