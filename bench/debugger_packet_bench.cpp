// The debugger's packets on the hot side: a call stack is encoded at every break and a
// listed table of a thousand entries is an ordinary watch answer. Each is compared with a
// memcpy of the bytes it produces.
#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/debugger/TCPDebugUtil.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
const char* const Profile = "/home/player/profile";

std::vector<ScriptDebugStackEntry> makeCallStack()
{
    std::vector<ScriptDebugStackEntry> entries(64);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].sourceKind = ScriptDebugValue::SourceFile;
        entries[i].currentLine = static_cast<int32_t>(10 + i);
        entries[i].source = std::string(Profile) + "/mods/scripts/vehicles/Vehicle" + std::to_string(i) + ".lua";
        entries[i].functionName = "Vehicle:update" + std::to_string(i);
    }
    return entries;
}

// A table of 1000 entries: number keys with number values, string keys with strings.
ScriptDebugVariable makeTable()
{
    ScriptDebugVariable table;
    table.key = ScriptDebugKey::makeString("g_currentMission");
    table.value.kind = ScriptDebugValue::TableValue;
    table.value.payload.count = 1000;
    table.value.child.entries = new ScriptDebugVariable[1000];
    for (uint32_t i = 0; i < 1000; ++i) {
        ScriptDebugVariable& entry = table.value.child.entries[i];
        if (i % 2 == 0) {
            entry.key = ScriptDebugKey::makeNumber(i);
            entry.value = ScriptDebugValue::makeNumber(i * 0.5);
        } else {
            entry.key = ScriptDebugKey::makeString(("field" + std::to_string(i)).c_str());
            entry.value = ScriptDebugValue::makeString(ScriptDebugKey::copyText("some text value"));
        }
    }
    return table;
}

void encodeCallStack(BitStream& packet, const std::vector<ScriptDebugStackEntry>& entries)
{
    packet.writeUInt32(0);
    packet.writeUInt8(4);
    packet.writeUInt32(static_cast<uint32_t>(entries.size()));
    for (const ScriptDebugStackEntry& entry : entries)
        TCPDebugUtil::writeStackEntry(packet, entry, Profile);
}

void copyBytes(benchmark::State& state, const BitStream& encoded)
{
    const uint32_t size = encoded.getNumberOfBytesUsed();
    std::vector<uint8_t> target(size);
    for (auto _ : state) {
        memcpy(target.data(), encoded.getData(), size);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void BM_CallStackEncode(benchmark::State& state)
{
    const std::vector<ScriptDebugStackEntry> entries = makeCallStack();
    uint32_t size = 0;
    for (auto _ : state) {
        BitStream packet;
        encodeCallStack(packet, entries);
        size = packet.getNumberOfBytesUsed();
        benchmark::DoNotOptimize(packet.getData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_CallStackEncode);

void BM_CallStackDecode(benchmark::State& state)
{
    BitStream encoded;
    encodeCallStack(encoded, makeCallStack());
    for (auto _ : state) {
        BitStream packet(encoded.getData(), encoded.getNumberOfBytesUsed(), false);
        uint32_t length = 0, count = 0;
        uint8_t type = 0;
        packet.readUInt32(length);
        packet.readUInt8(type);
        packet.readUInt32(count);
        ScriptDebugStackEntry entry;
        for (uint32_t i = 0; i < count; ++i)
            TCPDebugUtil::readStackEntry(packet, entry, Profile);
        benchmark::DoNotOptimize(entry.source.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * encoded.getNumberOfBytesUsed());
}
BENCHMARK(BM_CallStackDecode);

void BM_CallStackMemcpy(benchmark::State& state)
{
    BitStream encoded;
    encodeCallStack(encoded, makeCallStack());
    copyBytes(state, encoded);
}
BENCHMARK(BM_CallStackMemcpy);

void BM_TableEncode(benchmark::State& state)
{
    ScriptDebugVariable table = makeTable();
    uint32_t size = 0;
    for (auto _ : state) {
        BitStream packet;
        TCPDebugUtil::writeVariable(packet, table, Profile);
        size = packet.getNumberOfBytesUsed();
        benchmark::DoNotOptimize(packet.getData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    ScriptDebugKey::free(table.key);
    ScriptDebugValue::free(table.value, true);
}
BENCHMARK(BM_TableEncode);

void BM_TableDecode(benchmark::State& state)
{
    ScriptDebugVariable table = makeTable();
    BitStream encoded;
    TCPDebugUtil::writeVariable(encoded, table, Profile);
    for (auto _ : state) {
        BitStream packet(encoded.getData(), encoded.getNumberOfBytesUsed(), false);
        ScriptDebugVariable read;
        TCPDebugUtil::readVariable(packet, read, Profile);
        benchmark::DoNotOptimize(read.value.child.entries);
        ScriptDebugKey::free(read.key);
        ScriptDebugValue::free(read.value, true);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * encoded.getNumberOfBytesUsed());
    ScriptDebugKey::free(table.key);
    ScriptDebugValue::free(table.value, true);
}
BENCHMARK(BM_TableDecode);

void BM_TableMemcpy(benchmark::State& state)
{
    ScriptDebugVariable table = makeTable();
    BitStream encoded;
    TCPDebugUtil::writeVariable(encoded, table, Profile);
    copyBytes(state, encoded);
    ScriptDebugKey::free(table.key);
    ScriptDebugValue::free(table.value, true);
}
BENCHMARK(BM_TableMemcpy);
} // namespace
