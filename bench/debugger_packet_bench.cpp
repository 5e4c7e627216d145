// The debugger's packets on the hot side: a call stack is encoded at every break and a
// listed table of a thousand entries is an ordinary watch answer. Each encode and decode is
// compared with a plain byte-aligned writer and reader of the same values, which must give
// the same bytes and the same decoded values.
#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/debugger/TCPDebugProtocol.h"
#include "base/scripting/debugger/TCPDebugUtil.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

namespace
{
// Twenty characters long. It is the prefix that path() replaces with ProfileToken on writing and
// puts back on reading, so the engine calls and the plain code have to be given this same string
// for their bytes to agree.
const char* const Profile = "/home/player/profile";

// Each source begins with Profile and is marked SourceFile, so all 64 entries go through the
// prefix replacement. firstLine is left as the entry's constructor made it, because the plain
// packet has no field for it.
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
    // The kind decides which payload member is in use: count for a table, text for a string,
    // number for a number. Reading another member than the kind names gives a meaningless value.
    table.value.payload.count = 1000;
    table.value.child.entries = new ScriptDebugVariable[1000];
    for (uint32_t i = 0; i < 1000; ++i) {
        ScriptDebugVariable& entry = table.value.child.entries[i];
        if (i % 2 == 0) {
            // Even indices give numbers on both sides: i = 10 becomes key 10 with value 5.0. In
            // the plain packet such an entry takes 1 + 8 + 1 + 8 = 18 bytes.
            entry.key = ScriptDebugKey::makeNumber(i);
            entry.value = ScriptDebugValue::makeNumber(i * 0.5);
        } else {
            // The temporary std::string ends with this statement, so the key depends on makeString
            // keeping its own copy of the text. The value below is instead given text that
            // copyText has already duplicated.
            entry.key = ScriptDebugKey::makeString(("field" + std::to_string(i)).c_str());
            entry.value = ScriptDebugValue::makeString(ScriptDebugKey::copyText("some text value"));
        }
    }
    return table;
}

// Writes a nine-byte header, then the entries: four bytes of length, one of packet type, four of
// entry count. The length stays 0 here, and neither decoder in the benchmarks uses it.
// plainEncodeCallStack must repeat this layout exactly, since sameBytes compares the header too.
void encodeCallStack(BitStream& packet, const std::vector<ScriptDebugStackEntry>& entries)
{
    packet.writeUInt32(0);
    packet.writeUInt8(4);
    packet.writeUInt32(static_cast<uint32_t>(entries.size()));
    for (const ScriptDebugStackEntry& entry : entries)
        TCPDebugUtil::writeStackEntry(packet, entry, Profile);
}

// The plain writer: little-endian values appended to a byte vector.
struct PlainWriter
{
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    // The low byte goes first whatever the host's byte order: 300, which is 0x012C, is appended as
    // 2C 01.
    void u16(uint16_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void u32(uint32_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    void f64(double v)
    {
        uint64_t b;
        // Copying the bits avoids an aliasing violation and any conversion of the value. The low
        // half is written first, so all eight bytes come out little-endian: 1.0, with bits
        // 0x3FF0000000000000, becomes six zero bytes, then F0 3F.
        std::memcpy(&b, &v, 8);
        u32(uint32_t(b));
        u32(uint32_t(b >> 32));
    }
    void text(std::string_view t)
    {
        // A two-byte length precedes the characters and no terminator is written, so a text can
        // have at most 65535 bytes. An empty text is just two zero bytes.
        u16(static_cast<uint16_t>(t.size()));
        bytes.insert(bytes.end(), t.begin(), t.end());
    }
    // Writes a text whose leading Profile is replaced by ProfileToken; a path outside the profile
    // is written unchanged by text(). PlainReader::path does the reverse.
    void path(std::string_view t)
    {
        const size_t n = std::strlen(Profile);
        // The size test has to come first, because a string_view need not end in a zero byte and
        // the comparison could otherwise read past it. Letter case is ignored, so a path spelled
        // with other capitals is shortened too and comes back in Profile's own spelling.
        if (t.size() < n || strncasecmp(t.data(), Profile, n) != 0) {
            text(t);
            return;
        }
        // The length counts what is really sent, the token plus the rest. The first entry's source
        // has 55 characters, 20 of them the profile, so its length field is ProfileTokenLength +
        // 35.
        u16(static_cast<uint16_t>(TCPDebugProtocol::ProfileTokenLength + t.size() - n));
        bytes.insert(bytes.end(), TCPDebugProtocol::ProfileToken,
                     TCPDebugProtocol::ProfileToken + TCPDebugProtocol::ProfileTokenLength);
        bytes.insert(bytes.end(), t.begin() + static_cast<std::ptrdiff_t>(n), t.end());
    }
};

// The plain reader of what PlainWriter wrote (no bounds checks: it reads its own bytes).
struct PlainReader
{
    // The next unread byte. Each method moves it past what it took, so calls must follow the
    // writer's field order exactly; one skipped or extra field shifts everything after it.
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    uint16_t u16()
    {
        const uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    uint32_t u32()
    {
        // Each byte is widened to unsigned before the shift. Left as a promoted int, a top byte of
        // 0x80 or more shifted by 24 would not fit the signed type.
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return v;
    }
    double f64()
    {
        // Two declarators in one declaration are evaluated left to right, so the low half is read
        // first, as f64 in the writer put it. Joining both calls in one expression would leave
        // their order open.
        const uint64_t lo = u32(), hi = u32();
        const uint64_t b = lo | hi << 32;
        double v;
        std::memcpy(&v, &b, 8);
        return v;
    }
    std::string text()
    {
        const uint16_t n = u16();
        std::string t(reinterpret_cast<const char*>(p), n);
        p += n;
        return t;
    }
    // Gives the caller an owned, zero-terminated text for a key or value payload. The extra byte
    // holds the terminator, which the packet lacks and sameText's strcmp needs. freeTable later
    // hands the text to the engine's free functions, so the kind of allocation must stay the one
    // they release.
    char* copy()
    {
        const uint16_t n = u16();
        char* t = new char[n + 1];
        std::memcpy(t, p, n);
        t[n] = '\0';
        p += n;
        return t;
    }
    std::string path()
    {
        std::string t = text();
        const size_t n = TCPDebugProtocol::ProfileTokenLength;
        // The token is matched without regard to case and swapped for Profile; a text shorter than
        // the token, or without it, is returned as read.
        if (t.size() >= n && strncasecmp(t.data(), TCPDebugProtocol::ProfileToken, n) == 0)
            t = Profile + t.substr(n);
        return t;
    }
};

void plainEncodeCallStack(PlainWriter& w, const std::vector<ScriptDebugStackEntry>& entries)
{
    w.u32(0);
    w.u8(4);
    w.u32(static_cast<uint32_t>(entries.size()));
    for (const ScriptDebugStackEntry& entry : entries) {
        w.u8(static_cast<uint8_t>(entry.sourceKind));
        // The signed line travels as its 32-bit pattern and is cast back on reading, so -1 goes
        // out as FF FF FF FF and returns as -1.
        w.u32(static_cast<uint32_t>(entry.currentLine));
        // Only file sources have the profile prefix shortened. The decoder makes the same choice
        // from the kind byte it has just read, so the kind must precede the source in the packet.
        if (entry.sourceKind == ScriptDebugValue::SourceFile)
            w.path(entry.source);
        else
            w.text(entry.source);
        w.text(entry.functionName);
    }
}

void plainDecodeCallStack(const uint8_t* bytes, std::vector<ScriptDebugStackEntry>& entries)
{
    // Skips the four length bytes and the type byte, so the first value read is the entry count.
    PlainReader r{bytes + 5};
    entries.resize(r.u32());
    for (ScriptDebugStackEntry& entry : entries) {
        entry.sourceKind = r.u8();
        // The packet does not carry the first line. sameEntries compares this field as well, so
        // readStackEntry has to leave -1 in it for callStackMatches to succeed.
        entry.firstLine = -1;
        entry.currentLine = static_cast<int32_t>(r.u32());
        entry.source = entry.sourceKind == ScriptDebugValue::SourceFile ? r.path() : r.text();
        entry.functionName = r.text();
    }
}

// The table's shape: number or string keys, number or string values.
void plainEncodeTable(PlainWriter& w, const ScriptDebugVariable& table)
{
    w.u8(static_cast<uint8_t>(table.key.kind));
    w.text(table.key.payload.text);
    w.u8(static_cast<uint8_t>(table.value.kind));
    w.u32(table.value.payload.count);
    for (uint32_t i = 0; i < table.value.payload.count; ++i) {
        const ScriptDebugVariable& entry = table.value.child.entries[i];
        w.u8(static_cast<uint8_t>(entry.key.kind));
        if (entry.key.kind == ScriptDebugKey::NumberKey)
            w.f64(entry.key.payload.number);
        else
            w.text(entry.key.payload.text);
        w.u8(static_cast<uint8_t>(entry.value.kind));
        if (entry.value.kind == ScriptDebugValue::NumberValue)
            w.f64(entry.value.payload.number);
        else
            w.text(entry.value.payload.text);
    }
}

// Fills a fresh variable. Existing texts or entries in it would be overwritten without being
// released, which is why callers pass a newly declared one and free it afterwards.
void plainDecodeTable(const uint8_t* bytes, ScriptDebugVariable& table)
{
    PlainReader r{bytes};
    table.key.kind = r.u8();
    table.key.payload.text = r.copy();
    table.value.kind = r.u8();
    const uint32_t count = table.value.payload.count = r.u32();
    table.value.child.entries = new ScriptDebugVariable[count];
    for (uint32_t i = 0; i < count; ++i) {
        ScriptDebugVariable& entry = table.value.child.entries[i];
        // The kind is stored before the payload is read because it selects between eight number
        // bytes and a length-prefixed text. freeTable also needs it later to know what the payload
        // holds.
        entry.key.kind = r.u8();
        if (entry.key.kind == ScriptDebugKey::NumberKey)
            entry.key.payload.number = r.f64();
        else
            entry.key.payload.text = r.copy();
        entry.value.kind = r.u8();
        if (entry.value.kind == ScriptDebugValue::NumberValue)
            entry.value.payload.number = r.f64();
        else
            entry.value.payload.text = r.copy();
    }
}

bool sameEntries(const std::vector<ScriptDebugStackEntry>& a, const std::vector<ScriptDebugStackEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].sourceKind != b[i].sourceKind || a[i].firstLine != b[i].firstLine ||
            a[i].currentLine != b[i].currentLine || a[i].source != b[i].source ||
            a[i].functionName != b[i].functionName)
            return false;
    return true;
}

// A null text equals nothing, not even another null, so a text missing on both sides counts as a
// difference.
bool sameText(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

bool sameTables(const ScriptDebugVariable& a, const ScriptDebugVariable& b)
{
    // Counts are compared before the loop, so indexing b's entries with a's count stays in range.
    if (a.key.kind != b.key.kind || !sameText(a.key.payload.text, b.key.payload.text) ||
        a.value.kind != b.value.kind || a.value.payload.count != b.value.payload.count)
        return false;
    for (uint32_t i = 0; i < a.value.payload.count; ++i) {
        const ScriptDebugVariable &x = a.value.child.entries[i], &y = b.value.child.entries[i];
        if (x.key.kind != y.key.kind || x.value.kind != y.value.kind)
            return false;
        // Numbers are compared exactly, without a tolerance: the packet carries their bits
        // unchanged, so any difference is an encoding error.
        if (x.key.kind == ScriptDebugKey::NumberKey ? x.key.payload.number != y.key.payload.number
                                                    : !sameText(x.key.payload.text, y.key.payload.text))
            return false;
        if (x.value.kind == ScriptDebugValue::NumberValue ? x.value.payload.number != y.value.payload.number
                                                          : !sameText(x.value.payload.text, y.value.payload.text))
            return false;
    }
    return true;
}

void freeTable(ScriptDebugVariable& table)
{
    ScriptDebugKey::free(table.key);
    ScriptDebugValue::free(table.value, true);
}

bool sameBytes(const BitStream& engine, const PlainWriter& plain)
{
    // The size is compared first, so memcmp never reads beyond the shorter buffer.
    return engine.getNumberOfBytesUsed() == plain.bytes.size() &&
           std::memcmp(engine.getData(), plain.bytes.data(), plain.bytes.size()) == 0;
}

// Both writers give the same call-stack bytes, and both readers the same entries.
bool callStackMatches()
{
    const std::vector<ScriptDebugStackEntry> entries = makeCallStack();
    BitStream encoded;
    encodeCallStack(encoded, entries);
    PlainWriter plain;
    plainEncodeCallStack(plain, entries);
    BitStream packet(encoded.getData(), encoded.getNumberOfBytesUsed(), false);
    uint32_t length = 0, count = 0;
    uint8_t type = 0;
    packet.readUInt32(length);
    packet.readUInt8(type);
    packet.readUInt32(count);
    // The engine's reader fills entries sized by the count it has just read, so a wrong count
    // shows up as a size difference in sameEntries.
    std::vector<ScriptDebugStackEntry> read(count), plainRead;
    for (ScriptDebugStackEntry& entry : read)
        TCPDebugUtil::readStackEntry(packet, entry, Profile);
    plainDecodeCallStack(plain.bytes.data(), plainRead);
    return sameBytes(encoded, plain) && sameEntries(read, plainRead);
}

bool tableMatches()
{
    ScriptDebugVariable table = makeTable();
    BitStream encoded;
    TCPDebugUtil::writeVariable(encoded, table, Profile);
    PlainWriter plain;
    plainEncodeTable(plain, table);
    BitStream packet(encoded.getData(), encoded.getNumberOfBytesUsed(), false);
    ScriptDebugVariable read, plainRead;
    const bool ok = TCPDebugUtil::readVariable(packet, read, Profile);
    plainDecodeTable(plain.bytes.data(), plainRead);
    // Comparing with the source table as well catches a fault that both readers share. The result
    // is worked out before the three tables are released, as it reads their texts.
    const bool same = ok && sameBytes(encoded, plain) && sameTables(read, plainRead) && sameTables(table, read);
    freeTable(table);
    freeTable(read);
    freeTable(plainRead);
    return same;
}

void BM_CallStackEncode(benchmark::State& state)
{
    const std::vector<ScriptDebugStackEntry> entries = makeCallStack();
    uint32_t size = 0;
    for (auto _ : state) {
        // The packet is made anew in each iteration, so its construction, growth and destruction
        // are part of the measured time, as they are for PlainWriter in the plain benchmark.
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
        // One entry serves all the records, so its strings can reuse their capacity from one
        // record to the next. The plain decode instead fills a new vector of 64 entries in each
        // iteration; keep this in mind when comparing the two figures.
        ScriptDebugStackEntry entry;
        for (uint32_t i = 0; i < count; ++i)
            TCPDebugUtil::readStackEntry(packet, entry, Profile);
        benchmark::DoNotOptimize(entry.source.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * encoded.getNumberOfBytesUsed());
}
BENCHMARK(BM_CallStackDecode);

void BM_CallStackPlainEncode(benchmark::State& state)
{
    // The comparison of both codecs runs before the timed loop and costs no measured time. If it
    // fails, the benchmark returns without giving a figure for a packet that is not the same.
    if (!benchCheck(state, callStackMatches(), "the plain call-stack packet differs"))
        return;
    const std::vector<ScriptDebugStackEntry> entries = makeCallStack();
    size_t size = 0;
    for (auto _ : state) {
        PlainWriter writer;
        plainEncodeCallStack(writer, entries);
        size = writer.bytes.size();
        benchmark::DoNotOptimize(writer.bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_CallStackPlainEncode);

void BM_CallStackPlainDecode(benchmark::State& state)
{
    if (!benchCheck(state, callStackMatches(), "the plain call-stack packet differs"))
        return;
    PlainWriter plain;
    plainEncodeCallStack(plain, makeCallStack());
    for (auto _ : state) {
        std::vector<ScriptDebugStackEntry> entries;
        plainDecodeCallStack(plain.bytes.data(), entries);
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.bytes.size()));
}
BENCHMARK(BM_CallStackPlainDecode);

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
    // The table is shared by all iterations, so it is released only after the loop.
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
        // Each decode allocates the entries and their texts, so they are released within the
        // iteration. The time therefore covers decoding plus freeing, and the plain table decode
        // does the same to stay comparable.
        ScriptDebugKey::free(read.key);
        ScriptDebugValue::free(read.value, true);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * encoded.getNumberOfBytesUsed());
    ScriptDebugKey::free(table.key);
    ScriptDebugValue::free(table.value, true);
}
BENCHMARK(BM_TableDecode);

void BM_TablePlainEncode(benchmark::State& state)
{
    if (!benchCheck(state, tableMatches(), "the plain table packet differs"))
        return;
    ScriptDebugVariable table = makeTable();
    size_t size = 0;
    for (auto _ : state) {
        PlainWriter writer;
        plainEncodeTable(writer, table);
        size = writer.bytes.size();
        benchmark::DoNotOptimize(writer.bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    freeTable(table);
}
BENCHMARK(BM_TablePlainEncode);

void BM_TablePlainDecode(benchmark::State& state)
{
    if (!benchCheck(state, tableMatches(), "the plain table packet differs"))
        return;
    ScriptDebugVariable table = makeTable();
    PlainWriter plain;
    plainEncodeTable(plain, table);
    for (auto _ : state) {
        // A new variable for each pass, since plainDecodeTable overwrites pointers without
        // releasing them.
        ScriptDebugVariable read;
        plainDecodeTable(plain.bytes.data(), read);
        benchmark::DoNotOptimize(read.value.child.entries);
        freeTable(read);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.bytes.size()));
    freeTable(table);
}
BENCHMARK(BM_TablePlainDecode);
} // namespace
