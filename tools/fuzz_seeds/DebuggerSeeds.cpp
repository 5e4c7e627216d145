// The remote debugger's packets, written with the engine's own encodings: each command the
// game takes, each reply of the file service, each record kind and a framed stream.
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/debugger/TCPDebugProtocol.h"
#include "base/scripting/debugger/TCPDebugUtil.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace fuzzseeds
{
namespace
{
using namespace TCPDebugProtocol;

// The root handed to the writers along with values; the sources below, such as
// "/profile/main.lua", lie under it.
const char* const Profile = "/profile";

// Copies by explicit length, so zero bytes within the stream are kept.
std::string bytesOf(const BitStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.getData()), stream.getNumberOfBytesUsed());
}

// Builds a path of two elements, a string and then a number. Each caller frees the returned key
// with ScriptDebugKey::free once it is written.
ScriptDebugKey pathKey()
{
    ScriptDebugKey* elements = new ScriptDebugKey[2];
    elements[0] = ScriptDebugKey::makeString("player");
    elements[1] = ScriptDebugKey::makeNumber(2);
    return ScriptDebugKey::makePath(elements, 2);
}

// A table of two entries, one of them a nested table, as the game sends locals.
ScriptDebugVariable tableVariable()
{
    ScriptDebugVariable variable;
    variable.key = ScriptDebugKey::makeString("state");
    variable.value.kind = ScriptDebugValue::TableValue;
    // The count has to equal the length of the array allocated next, as the entries carry no
    // length of their own.
    variable.value.payload.count = 2;
    variable.value.child.entries = new ScriptDebugVariable[2];
    ScriptDebugVariable& first = variable.value.child.entries[0];
    first.key = ScriptDebugKey::makeNumber(1);
    first.value = ScriptDebugValue::makeString("$profile$/save.xml");
    ScriptDebugVariable& second = variable.value.child.entries[1];
    second.key = ScriptDebugKey::makeString("flag");
    second.value = ScriptDebugValue::makeBoolean(true);
    return variable;
}

// Value kinds in turn; a function's source is owned and freed by the caller.
ScriptDebugValue value(uint32_t index)
{
    ScriptDebugValue v;
    // The index wraps at seven, and 0 leaves the value as constructed. recordStream passes
    // selector + round, which rises by 5 between two values; as 5 and 7 share no factor, seven
    // values in a row show each kind once.
    switch (index % 7) {
    case 0:
        break;
    case 1:
        v = ScriptDebugValue::makeNumber(-1.5);
        break;
    case 2:
        v = ScriptDebugValue::makeBoolean(false);
        break;
    case 3:
        v = ScriptDebugValue::makeString("text");
        break;
    case 4:
        v.kind = ScriptDebugValue::AddressValue;
        v.payload.address = 0x1234;
        break;
    case 5:
        v.kind = ScriptDebugValue::FunctionValue;
        v.payload.function = {ScriptDebugValue::SourceFile, 3};
        v.child.source = ScriptDebugKey::copyText("/profile/main.lua");
        break;
    default:
        v.kind = ScriptDebugValue::ListedTableValue;
        v.payload.listingId = 7;
        break;
    }
    return v;
}

// Tables within tables, each level with a string entry and the next table.
ScriptDebugVariable nestedTable(uint32_t depth, uint32_t width)
{
    ScriptDebugVariable variable;
    variable.key = ScriptDebugKey::makeNumber(depth);
    variable.value.kind = ScriptDebugValue::TableValue;
    // Only the first entry of a level goes deeper, so the size grows with depth times width and
    // not as a power. nestedTable(2, 3) makes three tables holding 2 + 2 + 1 strings; the
    // innermost has a single entry.
    variable.value.payload.count = depth > 0 ? width : 1;
    variable.value.child.entries = new ScriptDebugVariable[variable.value.payload.count];
    for (uint32_t i = 0; i < variable.value.payload.count; ++i) {
        ScriptDebugVariable& entry = variable.value.child.entries[i];
        if (i == 0 && depth > 0) {
            entry = nestedTable(depth - 1, width);
        } else {
            entry.key = ScriptDebugKey::makeString("name");
            entry.value = ScriptDebugValue::makeString("value");
        }
    }
    return variable;
}

// Undoes nestedTable. The variable passed in must be a table, since its count and entries are read
// without a look at its kind.
void freeNested(ScriptDebugVariable& variable)
{
    ScriptDebugKey::free(variable.key);
    for (uint32_t i = 0; i < variable.value.payload.count; ++i) {
        ScriptDebugVariable& entry = variable.value.child.entries[i];
        if (entry.value.kind == ScriptDebugValue::TableValue)
            freeNested(entry);
        else
            ScriptDebugKey::free(entry.key);
    }
    // The array goes last, as the loop above still needs the entries in it to reach the deeper
    // tables.
    delete[] variable.value.child.entries;
    // Resetting the value leaves no pointer to the deleted array and no stale count.
    variable.value = ScriptDebugValue();
}

// The records the packet target reads, in its order: the selector s reads kind (s + round) % 5.
std::string recordStream(uint8_t selector, uint32_t rounds)
{
    // The selector goes out first and also sets where the cycle of kinds starts. Selector 3 with
    // 10 rounds writes kinds 3, 4, 0, 1, 2 and then the same again. The order of the cases has to
    // agree with the target's, or a record would be read as another kind.
    BitStream out;
    out.writeUInt8(selector);
    for (uint32_t round = 0; round < rounds; ++round) {
        switch ((selector + round) % 5) {
        case 0: {
            ScriptDebugVariable variable = tableVariable();
            TCPDebugUtil::writeVariable(out, variable, Profile);
            // The record is already in the stream here, so the key and the table can go.
            ScriptDebugKey::free(variable.key);
            ScriptDebugValue::free(variable.value, false);
            break;
        }
        case 1: {
            ScriptDebugKey key = pathKey();
            TCPDebugUtil::writeKey(out, key);
            ScriptDebugKey::free(key);
            break;
        }
        case 2: {
            ScriptDebugValue v = value(selector + round);
            TCPDebugUtil::writeValue(out, v, Profile);
            // The function kind holds the text that value() made with copyText, so it is released
            // after writing.
            if (v.kind == ScriptDebugValue::FunctionValue)
                ScriptDebugValue::free(v, false);
            break;
        }
        case 3: {
            ScriptDebugStackEntry entry;
            entry.sourceKind = ScriptDebugValue::SourceFile;
            entry.firstLine = 4;
            entry.source = "/profile/scripts/main.lua";
            entry.currentLine = 12;
            entry.functionName = "update";
            TCPDebugUtil::writeStackEntry(out, entry, Profile);
            break;
        }
        default:
            TCPDebugUtil::writeString(out, "label");
            out.writeBool(true);
            out.writeUInt32(99);
            break;
        }
    }
    return bytesOf(out);
}

// A whole packet with its length filled in.
std::string packet(uint8_t type, const std::function<void(BitStream&)>& fields)
{
    // The new stream already has the four length bytes in front, which are filled in at the end
    // because the length is known only once the fields are written.
    std::unique_ptr<BitStream> stream = TCPDebugUtil::createPacket(type);
    fields(*stream);
    std::string bytes = bytesOf(*stream);
    const uint32_t length = uint32_t(bytes.size());
    // Low byte first, counting the whole packet with these four bytes included: a packet of 300
    // bytes (0x12C) starts 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(length >> (8 * i));
    return bytes;
}

void writeRecordSeeds(Corpus& corpus)
{
    // Ten rounds write each of the five kinds twice, and the five selectors let each kind come
    // first once.
    for (uint8_t selector = 0; selector < 5; ++selector)
        corpus.add("debugger_packet_fuzz", "records_" + std::to_string(selector) + ".bin", recordStream(selector, 10));
    // As many records as the target reads.
    corpus.add("debugger_packet_fuzz", "records_long.bin", recordStream(3, 64));
    // A table nested as deep as a key path may go, with many entries at the top.
    BitStream deep;
    // Selector 0 makes the first record a variable, which is what follows.
    deep.writeUInt8(0);
    // Depth 12 gives 13 tables one inside the other, with keys counting down from 12 to 0.
    ScriptDebugVariable nested = nestedTable(12, 3);
    TCPDebugUtil::writeVariable(deep, nested, Profile);
    freeNested(nested);
    corpus.add("debugger_packet_fuzz", "nested_table.bin", bytesOf(deep));
    // A framed stream of packets as the game sends them.
    std::string framed;
    // Packets are simply joined end to end, as the length at the head of each tells where the next
    // begins.
    framed += packet(StatePacket, [](BitStream& s) { s.writeUInt8(StateConnected); });
    framed += packet(LocalsPacket, [](BitStream& s) {
        ScriptDebugVariable variable = tableVariable();
        TCPDebugUtil::writeVariable(s, variable, Profile);
        ScriptDebugKey::free(variable.key);
        ScriptDebugValue::free(variable.value, false);
    });
    framed += packet(CallstackPacket, [](BitStream& s) {
        ScriptDebugStackEntry entry;
        entry.source = "/profile/a.lua";
        entry.functionName = "f";
        TCPDebugUtil::writeStackEntry(s, entry, Profile);
    });
    // With no fields the packet is just its length and type, 5 bytes.
    framed += packet(KeepAlivePacket, [](BitStream&) {});
    for (uint8_t type : {LogInfoPacket, LogWarningPacket, LogErrorPacket})
        framed += packet(type, [](BitStream& s) { TCPDebugUtil::writeString(s, "a log line\n"); });
    // Types 0 to 7 and then 0 to 3 again, each with the same number and string whatever fields the
    // type calls for. The string grows from 0 to 33 characters, so the frames differ in length.
    for (uint32_t i = 0; i < 12; ++i)
        framed += packet(uint8_t(i % 8), [i](BitStream& s) {
            TCPDebugUtil::writeValue(s, ScriptDebugValue::makeNumber(i), "");
            TCPDebugUtil::writeString(s, std::string(i * 3, 'x'));
        });
    corpus.add("debugger_packet_fuzz", "framed_stream.bin", framed);

    // Read replies, whose bytes a reader may take straight into its memory; the first byte
    // (the length's low byte, 217) also turns on the fuzz target's header-first reads and
    // dropped targets.
    std::string replies;
    for (uint32_t id : {1u, 2u}) {
        // The size comes to 217 bytes: 4 of length, 1 of type, 20 of fields and 192 of data.
        // Changing the data size or a field changes the first byte, and with it what the target
        // turns on.
        replies += packet(FileReadReplyPacket, [id](BitStream& s) {
            s.writeUInt32(id);
            s.writeUInt32(0);
            // Has to match the number of bytes the loop below writes.
            s.writeUInt32(192);
            s.writeUInt64(0);
            // The bytes wrap at 256 (i = 37 gives 259, stored as 3), so neighbouring bytes differ
            // and a shifted copy would show.
            for (uint32_t i = 0; i < 192; ++i)
                s.writeUInt8(uint8_t(i * 7));
        });
        // A short packet after each reply makes the reader go back from bulk data to ordinary
        // framing.
        replies += packet(KeepAlivePacket, [](BitStream&) {});
    }
    corpus.add("debugger_packet_fuzz", "read_replies.bin", replies);
}

// A command as the dispatcher takes it (its type, then its fields), behind selector 0.
void command(Corpus& corpus, const std::string& name, uint8_t type, const std::function<void(BitStream&)>& fields)
{
    // Unlike packet(), this writes no length: the selector, the type and the fields are the whole
    // input.
    BitStream s;
    s.writeUInt8(0);
    s.writeUInt8(type);
    fields(s);
    corpus.add("debugger_dispatch_fuzz", name + ".bin", bytesOf(s));
}

void writeDispatchSeeds(Corpus& corpus)
{
    // The flag after the id chooses the form: false is followed by a file and a line, true by a
    // key. Here both operators are set, the first followed by a key and a number to compare, the
    // second by a count.
    command(corpus, "breakpoint_line", SetBreakpointPacket, [](BitStream& s) {
        s.writeUInt32(1);
        s.writeBool(false);
        TCPDebugUtil::writeString(s, "$profile$/main.lua");
        s.writeUInt32(12);
        s.writeUInt8(ScriptDebugValue::OperatorGreater);
        ScriptDebugKey key = ScriptDebugKey::makeString("speed");
        TCPDebugUtil::writeKey(s, key);
        ScriptDebugKey::free(key);
        TCPDebugUtil::writeValue(s, ScriptDebugValue::makeNumber(3), "");
        s.writeUInt8(ScriptDebugValue::OperatorEqual);
        s.writeUInt32(2);
    });
    command(corpus, "breakpoint_data", SetBreakpointPacket, [](BitStream& s) {
        s.writeUInt32(2);
        s.writeBool(true);
        ScriptDebugKey key = pathKey();
        TCPDebugUtil::writeKey(s, key);
        ScriptDebugKey::free(key);
        // The two operators are zero, and the key, value and count that follow them in the line
        // form are left out.
        s.writeUInt8(0);
        s.writeUInt8(0);
    });
    command(corpus, "remove_breakpoint", RemoveBreakpointPacket, [](BitStream& s) { s.writeUInt32(1); });
    // Commands that consist of their type alone. Only the first element names std::pair, as the
    // list's element type is deduced from it and the other braces are converted to it.
    for (const auto& [name, type] : {std::pair{"continue", ContinuePacket}, {"pause", PausePacket},
                                     {"detach", DetachPacket}, {"stop", StopPacket}, {"step_into", StepIntoPacket},
                                     {"step_over", StepOverPacket}, {"step_out", StepOutPacket},
                                     {"script_list", ScriptListPacket}, {"full_log", FullLogRequestPacket}})
        command(corpus, name, type, [](BitStream&) {});
    command(corpus, "get_locals", GetLocalsPacket, [](BitStream& s) {
        s.writeUInt32(1);
        ScriptDebugKey key = pathKey();
        TCPDebugUtil::writeKey(s, key);
        ScriptDebugKey::free(key);
    });
    command(corpus, "get_globals", GetGlobalsPacket, [](BitStream& s) {
        ScriptDebugKey key = ScriptDebugKey::makeString("g_currentMission");
        TCPDebugUtil::writeKey(s, key);
        ScriptDebugKey::free(key);
    });
    command(corpus, "set_local", SetLocalPacket, [](BitStream& s) {
        // A 16-bit number comes before the variable here, while the set_global seeds start with
        // the variable itself.
        s.writeUInt16(2);
        ScriptDebugVariable variable;
        variable.key = ScriptDebugKey::makeString("count");
        variable.value = ScriptDebugValue::makeNumber(4);
        TCPDebugUtil::writeVariable(s, variable, Profile);
        ScriptDebugKey::free(variable.key);
    });
    command(corpus, "set_global", SetGlobalPacket, [](BitStream& s) {
        ScriptDebugVariable variable = tableVariable();
        TCPDebugUtil::writeVariable(s, variable, Profile);
        ScriptDebugKey::free(variable.key);
        ScriptDebugValue::free(variable.value, false);
    });
    command(corpus, "reload_file", ReloadFilePacket,
            [](BitStream& s) { TCPDebugUtil::writeString(s, "$profile$/scripts/main.lua"); });
    command(corpus, "watch", WatchPacket, [](BitStream& s) {
        s.writeUInt32(3);
        // The number of keys that follow; it has to agree with the two writeKey calls below.
        s.writeUInt32(2);
        s.writeUInt32(4);
        ScriptDebugKey first = pathKey();
        ScriptDebugKey second = ScriptDebugKey::makeNumber(1);
        TCPDebugUtil::writeKey(s, first);
        TCPDebugUtil::writeKey(s, second);
        ScriptDebugKey::free(first);
    });
    command(corpus, "watch_many", WatchPacket, [](BitStream& s) {
        s.writeUInt32(4);
        // Matches the 24 keys of the loop, where plain numbers at even places alternate with paths
        // at odd ones.
        s.writeUInt32(24);
        s.writeUInt32(2);
        for (uint32_t i = 0; i < 24; ++i) {
            ScriptDebugKey key = i % 2 == 0 ? ScriptDebugKey::makeNumber(i) : pathKey();
            TCPDebugUtil::writeKey(s, key);
            ScriptDebugKey::free(key);
        }
    });
    command(corpus, "set_global_nested", SetGlobalPacket, [](BitStream& s) {
        // Eleven tables deep, with 10 * 3 + 1 = 31 strings beside them.
        ScriptDebugVariable variable = nestedTable(10, 4);
        TCPDebugUtil::writeVariable(s, variable, Profile);
        freeNested(variable);
    });
    command(corpus, "evaluate", EvaluatePacket, [](BitStream& s) {
        s.writeUInt32(5);
        TCPDebugUtil::writeString(s, "return 1 + 2");
    });
    command(corpus, "connection_options", ConnectionOptionsPacket, [](BitStream& s) {
        s.writeBool(true);
        s.writeBool(false);
        s.writeBool(true);
    });

    // The file service's replies, read after the request id, behind selectors 1 to 4.
    auto reply = [&corpus](const std::string& name, uint8_t selector, const std::function<void(BitStream&)>& fields) {
        // No packet type is written: the selector alone tells the target which reply to read, so
        // it has to fit the fields given.
        BitStream s;
        s.writeUInt8(selector);
        fields(s);
        corpus.add("debugger_dispatch_fuzz", name + ".bin", bytesOf(s));
    };
    reply("open_reply", 1, [](BitStream& s) {
        s.writeInt32(0);
        s.writeUInt64(10);
        s.writeUInt64(1700000000);
        // Counts the bytes right behind it, so it has to change together with the text and the
        // length passed below.
        s.writeUInt32(4);
        s.writeAlignedBytes(reinterpret_cast<const uint8_t*>("abcd"), 4);
    });
    reply("open_failed", 1, [](BitStream& s) {
        // A negative status, with the other fields still present but zero and no bytes after them.
        s.writeInt32(-2);
        s.writeUInt64(0);
        s.writeUInt64(0);
        s.writeUInt32(0);
    });
    // Selector 2 asks for (its next byte % 64) bytes: 5 here, the byte being the status's first.
    reply("read_reply", 2, [](BitStream& s) {
        s.writeInt32(5);
        // The count of data bytes, equal here to both the status and the length of the text.
        s.writeUInt32(5);
        s.writeUInt64(0);
        s.writeAlignedBytes(reinterpret_cast<const uint8_t*>("hello"), 5);
    });
    reply("list_reply", 3, [](BitStream& s) {
        s.writeInt32(0);
        // Two entries follow, each a name, a kind byte and two 64-bit numbers; the reader can find
        // the second only by reading the first in full.
        s.writeUInt32(2);
        TCPDebugUtil::writeString(s, "main.lua");
        s.writeUInt8(FileEntryFile);
        s.writeUInt64(120);
        s.writeUInt64(1700000000);
        TCPDebugUtil::writeString(s, "scripts");
        s.writeUInt8(FileEntryDirectory);
        s.writeUInt64(0);
        s.writeUInt64(1700000001);
    });
    // The shortest reply, a single byte behind the selector.
    reply("exists_reply", 4, [](BitStream& s) { s.writeUInt8(1); });
    reply("open_prefetched", 1, [](BitStream& s) {
        // 300 does not fit in one byte, so the count written below (0x012C) uses its second byte
        // too, unlike the 4 of open_reply.
        const std::string prefetched(300, 'p');
        s.writeInt32(0);
        s.writeUInt64(4096);
        s.writeUInt64(1700000000);
        s.writeUInt32(uint32_t(prefetched.size()));
        s.writeAlignedBytes(reinterpret_cast<const uint8_t*>(prefetched.data()), uint32_t(prefetched.size()));
    });
    // The status's first byte, 63, is also the count asked for.
    reply("read_reply_long", 2, [](BitStream& s) {
        const std::string piece(63, 'r');
        // 63 is the largest count the target can ask for, as 64 % 64 would be 0 again.
        s.writeInt32(63);
        s.writeUInt32(63);
        s.writeUInt64(0);
        s.writeAlignedBytes(reinterpret_cast<const uint8_t*>(piece.data()), 63);
    });
    reply("list_reply_long", 3, [](BitStream& s) {
        s.writeInt32(0);
        s.writeUInt32(20);
        // Odd entries are files ending in ".lua" and even ones are directories without an
        // extension, so the kind changes at each step. The loop's bound has to equal the count
        // written before it.
        for (uint32_t i = 0; i < 20; ++i) {
            TCPDebugUtil::writeString(s, "entry" + std::to_string(i) + (i % 2 ? ".lua" : ""));
            s.writeUInt8(i % 2 ? FileEntryFile : FileEntryDirectory);
            s.writeUInt64(i * 100);
            s.writeUInt64(1700000000 + i);
        }
    });
}
} // namespace

// Records and framed packets go to the packet target, commands and file replies to the dispatch
// target. Neither step uses anything the other made; they share only the corpus.
void writeDebuggerSeeds(Corpus& corpus)
{
    writeRecordSeeds(corpus);
    writeDispatchSeeds(corpus);
}
} // namespace fuzzseeds
