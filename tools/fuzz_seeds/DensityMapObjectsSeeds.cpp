/*
 * Builds byte strings for the density_map_objects_fuzz target, each one a run of steps on numbered
 * filter and modifier slots. The helpers append to a single string and return the builder, so the
 * order of the chained calls is the order of the bytes, and nothing separates or checks the
 * fields. Each scenario starts by binding slots to entities with operations 0 and 1, and later
 * steps reach those objects through the same slot numbers. A finished string goes to the corpus
 * under the scenario's name.
 */
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace fuzzseeds
{
namespace
{
// Builds an input of the objects target step by step: an operation byte, the filter and
// modifier it acts on, then its arguments.
struct Steps
{
    std::string s;
    // Keeps just the low byte of each value, which is why integer() can pass its shifted values
    // unmasked: integer(0x01020304) appends 1, 4, 3, 2, 1, the tag followed by the number in
    // little-endian order.
    Steps& bytes(std::initializer_list<uint32_t> values)
    {
        for (uint32_t v : values)
            s.push_back(char(v & 0xff));
        return *this;
    }
    // Both slot bytes are written even when a step concerns one of them; the unused one is 0 in
    // these seeds.
    Steps& op(uint32_t code, uint32_t filter, uint32_t modifier) { return bytes({code, filter, modifier}); }
    Steps& none() { return bytes({0}); }
    Steps& integer(uint32_t v) { return bytes({1, v, v >> 8, v >> 16, v >> 24}); }
    // 0 typed layer, 1 plain layer, 2 bit-vector entity, 3 terrain, 4 missing id, 5 id 0.
    Steps& entity(uint32_t which) { return bytes({8, which}); }
    Steps& filter(uint32_t index) { return bytes({9, index}); }
    Steps& special(uint32_t index) { return bytes({4, index}); }
    // Word indices as the target lists them, or a text of the input's own.
    Steps& word(uint32_t index) { return bytes({index}); }
    // The marker 0xfe stands where word() would put an index, so "zero" becomes 0xfe, 4 and its
    // four characters. The length has one byte, so a text must stay within 255 characters to be
    // described correctly.
    Steps& text(const std::string& t)
    {
        bytes({0xfe, uint32_t(t.size())});
        s += t;
        return *this;
    }
};

// The values are positions in the target's own list, so they must change together with it; a
// mismatch still compiles but selects other words. Gaps are positions these seeds do not name.
enum Word : uint32_t
{
    Equal = 0,
    NotEqual = 2,
    Always = 5,
    Greater = 7,
    Between = 8,
    Nearest = 11,
    Update = 13,
    Keep = 14,
    NearestCapital = 17,
    PointPoint = 18,
};
} // namespace

void writeDensityMapObjectsSeeds(Corpus& corpus)
{
    const std::string target = "density_map_objects_fuzz";
    Steps get;
    get.op(1, 0, 0).entity(0).none().none();
    get.op(0, 0, 0).entity(1).integer(0).none();
    // In operations 8, 9 and 10 a count byte comes before the tagged values: here 1, then one
    // filter. The count must match what follows, or the next step's bytes are taken out of place.
    get.op(8, 0, 0).bytes({1}).filter(0);
    corpus.add(target, "reset_and_get", get.s);

    Steps write;
    write.op(1, 0, 1).entity(2).none().none();
    write.op(9, 0, 1).bytes({2}).integer(3).filter(0);
    write.op(10, 0, 1).bytes({1}).integer(0xffffffff);
    write.op(11, 0, 1).bytes({0});
    corpus.add(target, "set_add_settype", write.s);

    Steps words;
    words.op(0, 1, 0).entity(0).special(0).special(1);
    words.op(2, 1, 0).word(NotEqual).op(2, 1, 0).word(0xff);
    // The four raw bytes after the word carry no tag, unlike integer(4) after them. They are a
    // little-endian 2 here and 0x7fffffff, the largest signed 32-bit value, in the next step.
    words.op(3, 1, 0).word(Between).bytes({2, 0, 0, 0}).integer(4).none().none();
    words.op(3, 1, 0).word(Greater).bytes({0xff, 0xff, 0xff, 0x7f}).none().integer(1).integer(2);
    words.op(1, 0, 2).entity(1).integer(0xfffffff0).none();
    words.op(4, 0, 2).word(Nearest).op(4, 0, 2).word(NearestCapital).op(5, 0, 2).word(Update);
    words.op(5, 0, 2).word(Keep).op(8, 1, 2).bytes({1}).filter(1);
    words.op(2, 1, 0).text("NOTEQUAL").op(4, 0, 2).text("nearest-expand").op(5, 0, 2).text("zero");
    corpus.add(target, "words_and_ranges", words.s);

    Steps world;
    world.op(1, 0, 0).entity(0).none().none();
    // The first byte packs two values: 1 | (8 << 2) is 33. Operation 6 takes six bytes and then a
    // word, so the seventh byte of the last such step below, a 0, sits where the word index goes.
    world.op(6, 0, 0).bytes({1 | (8 << 2), 5, 9, 0, 0, 9}).word(PointPoint);
    world.op(7, 0, 0).op(8, 0, 0).bytes({0});
    world.op(6, 0, 0).bytes({0, 4, 8, 12, 16, 20}).word(Always);
    world.op(15, 0, 0).op(7, 0, 0).op(1, 0, 1).entity(2).none().none().op(6, 0, 1).bytes({1, 1, 1, 1, 1, 1, 0});
    corpus.add(target, "world_coordinates", world.s);

    Steps lost;
    lost.op(1, 0, 0).entity(2).none().none();
    lost.op(0, 0, 0).entity(2).none().none();
    lost.op(0, 1, 0).bytes({10, 0}).none().none();
    // Placed after the slots are bound and before they are used again, so the two steps below act
    // on objects set up before operation 14.
    lost.op(14, 0, 0).bytes({2, 1, 40, 30, 1});
    lost.op(8, 0, 0).bytes({1}).filter(0);
    lost.op(9, 1, 0).bytes({2}).integer(1).filter(1);
    corpus.add(target, "lost_map", lost.s);

    Steps masks;
    masks.op(1, 0, 0).entity(0).integer(0).integer(4);
    masks.op(0, 0, 0).entity(1).none().none();
    masks.op(0, 1, 0).entity(2).none().none();
    masks.op(0, 2, 0).entity(0).integer(1).integer(2);
    masks.op(0, 3, 0).entity(0).integer(0).integer(4);
    // The same modifier runs with two different filter lists, and the filters are written in the
    // order given: 0, 3, 1 and then 0, 1, 2.
    masks.op(8, 0, 0).bytes({3}).filter(0).filter(3).filter(1);
    masks.op(8, 0, 0).bytes({3}).filter(0).filter(1).filter(2);
    masks.op(9, 0, 0).bytes({2}).integer(2).integer(7);
    masks.op(13, 2, 0).bytes({1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 200, 200});
    masks.op(10, 2, 0).bytes({2}).special(3).filter(2);
    corpus.add(target, "masks", masks.s);

    // Multi-modifier steps: 16 addExecuteSet and 17 addExecuteAdd (batch, shape, amount,
    // modifier, shape % 4 filters), 18 execute (call block, batch), 19 update calls or a
    // filter's type index (batch, which, ...).
    Steps batch;
    batch.op(1, 0, 0).entity(0).none().none();
    batch.op(1, 0, 1).entity(1).none().none();
    batch.op(1, 0, 2).entity(2).none().none();
    batch.op(0, 0, 0).entity(1).none().none();
    batch.op(0, 1, 0).entity(2).none().none();
    batch.op(0, 2, 0).entity(0).integer(1).integer(2);
    batch.op(0, 3, 0).entity(0).none().none();
    batch.op(16, 0, 0).bytes({0, 2}).integer(3).bytes({0}).filter(0).filter(1);
    // Shape 3 gives 3 % 4 = 3 filters, so the step reads 16, 0, 0, then batch 0 and shape 3, the
    // tagged amount 5, modifier 0 and filters 2, 0 and 1. A shape of 0, as in the last add below,
    // has no filters after the modifier.
    batch.op(16, 0, 0).bytes({0, 3}).integer(5).bytes({0}).filter(2).filter(0).filter(1);
    batch.op(17, 0, 0).bytes({0, 1}).integer(2).bytes({1}).filter(3);
    batch.op(17, 0, 0).bytes({0, 0}).integer(0).bytes({2});
    batch.op(19, 3, 0).bytes({0, 3}).integer(0xfffffffe).bytes({0});
    batch.op(16, 0, 0).bytes({1, 1}).integer(1).bytes({0}).filter(3);
    batch.op(18, 0, 0).bytes({1, 7, 0, 0});
    batch.op(19, 0, 0).bytes({0, 1, 5, 5, 0x21, 1, 1, 0x21}).word(PointPoint);
    batch.op(19, 0, 0).bytes({0, 0, 1, 1, 0x11, 1, 1, 0x11, 0xff});
    // The last byte picks the batch, so batch 0 runs again after the update steps above and batch
    // 1 runs for the first time.
    batch.op(18, 0, 0).bytes({1, 7, 1, 0}).op(18, 0, 0).bytes({1, 7, 1, 1});
    batch.op(17, 0, 0).bytes({0x80, 2, 1}).integer(4).bytes({10, 1});
    batch.op(18, 0, 0).bytes({0, 0});
    corpus.add(target, "multi_set_add_execute", batch.s);

    Steps gone;
    gone.op(1, 0, 2).entity(2).none().none();
    gone.op(1, 0, 0).entity(1).none().none();
    gone.op(0, 1, 0).entity(2).none().none();
    gone.op(17, 0, 0).bytes({0, 0}).integer(1).bytes({2});
    gone.op(17, 0, 0).bytes({0, 1}).integer(1).bytes({0}).filter(1);
    gone.op(18, 0, 0).bytes({1, 7, 0, 0});
    gone.op(14, 0, 0).bytes({2, 1, 40, 30, 1});
    // Repeats the execute step from before operation 14 byte for byte, so the same queued batch
    // runs on both sides of it.
    gone.op(18, 0, 0).bytes({1, 7, 0, 0});
    gone.op(16, 0, 0).bytes({0, 0}).integer(1).bytes({2});
    gone.op(15, 0, 0).op(19, 0, 0).bytes({0, 0, 1, 1, 0x11, 1, 1, 0x11, 0xff});
    gone.op(18, 0, 0).bytes({1, 7, 1, 0});
    corpus.add(target, "multi_lost_map", gone.s);
}
} // namespace fuzzseeds
