/*
 * Turns the debugger's keys, values, variables and stack entries into bits on a BitStream and
 * back. The public functions are thin: readers enter the recursive *At helpers at depth 0, and the
 * helpers pass the depth down through paths and table entries, so nesting is bounded on input.
 * Each writer has a reader that takes the same fields in the same order; a change to one side
 * needs the same change in the other, since apart from counts and kind bytes nothing marks where a
 * field starts. Readers build into locals and assign the destination last, freeing partial results
 * on failure. Sources of file kind pass through the "$profile$" conversion on both ways.
 */
#include "base/scripting/debugger/TCPDebugUtil.h"

#include "base/scripting/debugger/TCPDebugProtocol.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace
{
using TCPDebugProtocol::MaxNestingDepth;

// The least a key or a value takes on the wire (its kind byte); a variable takes two.
constexpr uint32_t MinKeyBits = 8;
// Divides the unread bits to bound a table's claimed count: with 300 bytes left (2400 bits) at
// most 150 entries are believed, while a path could claim 300 keys.
constexpr uint32_t MinVariableBits = 16;
// Arrays grow as entries arrive, so a claimed count costs nothing until its bits do.
constexpr uint32_t MaxReservedEntries = 256;

// An empty prefix matches any text. The size test must come before the comparison, because a
// string_view need not end in a NUL and strncasecmp would otherwise read past a shorter text.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (prefix.empty())
        return true;
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// writeString of toProfilePath(path), without building the converted text.
void writeFileSource(BitStream& stream, std::string_view path, std::string_view profilePath)
{
    if (!startsWithIgnoringCase(path, profilePath)) {
        TCPDebugUtil::writeString(stream, path);
        return;
    }
    // The match above proves that path is at least as long as profilePath, so substr cannot throw.
    const std::string_view rest = path.substr(profilePath.size());
    // The count covers both pieces written below. A 20-byte path under an 8-byte profile folder
    // leaves 12 bytes, and with the 9-byte token the count is 21.
    const size_t length = TCPDebugProtocol::ProfileTokenLength + rest.size();
    // The count field holds 16 bits. For a longer result the text is built after all, so that
    // writeString cuts it to 65535 bytes and the bytes sent still agree with the count.
    if (length > 0xFFFF) {
        TCPDebugUtil::writeString(stream, TCPDebugUtil::toProfilePath(path, profilePath));
        return;
    }
    stream.writeUInt16(static_cast<uint16_t>(length));
    stream.writeAlignedBytes(reinterpret_cast<const uint8_t*>(TCPDebugProtocol::ProfileToken),
                             TCPDebugProtocol::ProfileTokenLength);
    // Follows the token without a gap: the token ends on a byte boundary, so the reader sees one
    // run of bytes and cannot tell that two calls wrote it.
    stream.writeAlignedBytes(reinterpret_cast<const uint8_t*>(rest.data()), static_cast<uint32_t>(rest.size()));
}

// Declared ahead because the readers call each other: a path holds keys, and a table holds
// variables made of a key and a value.
bool readKeyAt(BitStream& stream, ScriptDebugKey& result, uint32_t depth);
bool readValueAt(BitStream& stream, ScriptDebugValue& result, std::string_view profilePath, uint32_t depth);

bool readVariableAt(BitStream& stream, ScriptDebugVariable& result, std::string_view profilePath, uint32_t depth)
{
    ScriptDebugVariable variable;
    if (!readKeyAt(stream, variable.key, depth))
        return false;
    // The key is complete by now and may own text or path elements. The caller gets nothing on
    // failure, so it has to be freed here; the value reader cleans up after itself.
    if (!readValueAt(stream, variable.value, profilePath, depth)) {
        ScriptDebugKey::free(variable.key);
        return false;
    }
    result = variable;
    return true;
}

bool readPath(BitStream& stream, ScriptDebugKey& key, uint32_t depth)
{
    uint32_t count;
    // Dividing the unread bits avoids a wrap that multiplying the count would allow: 536870912
    // keys times 8 bits is 2^32, which is 0 in 32 bits and would pass.
    if (!stream.readUInt32(count) || count > stream.getNumberOfUnreadBits() / MinKeyBits)
        return false;
    std::vector<ScriptDebugKey> elements;
    // A count that passes the test above is still a claim, so no more than 256 slots are set aside
    // up front; the vector grows beyond that as keys really arrive.
    elements.reserve(std::min(count, MaxReservedEntries));
    for (uint32_t i = 0; i < count; ++i) {
        ScriptDebugKey element;
        // Elements sit one level below their path. A key read at depth 0 may therefore hold paths
        // down to depth 64, and depth 65 is refused, which bounds the recursion on the stack.
        if (!readKeyAt(stream, element, depth + 1)) {
            for (ScriptDebugKey& done : elements)
                ScriptDebugKey::free(done);
            return false;
        }
        elements.push_back(element);
    }
    // Allocated after the last element was read, so a path that breaks off midway has no array to
    // release. An empty path gets a null array.
    ScriptDebugKey* array = count > 0 ? new ScriptDebugKey[count] : nullptr;
    std::copy(elements.begin(), elements.end(), array);
    key = ScriptDebugKey::makePath(array, count);
    return true;
}

bool readKeyAt(BitStream& stream, ScriptDebugKey& result, uint32_t depth)
{
    uint8_t kind;
    // The depth is tested before the kind byte is taken, so input nested too deeply fails without
    // reading further.
    if (depth > MaxNestingDepth || !stream.readUInt8(kind))
        return false;
    ScriptDebugKey key;
    key.kind = kind;
    bool ok = true;
    switch (kind) {
    case ScriptDebugKey::NumberKey:
        ok = stream.readDouble(key.payload.number);
        break;
    case ScriptDebugKey::BooleanKey: {
        bool flag = false;
        ok = stream.readBool(flag);
        key.payload.boolean = flag ? 1 : 0;
        break;
    }
    case ScriptDebugKey::StringKey:
        ok = TCPDebugUtil::readString(stream, key.payload.text);
        break;
    case ScriptDebugKey::TableKey:
    case ScriptDebugKey::FunctionKey: {
        uint32_t reference = 0;
        ok = stream.readUInt32(reference);
        // The writer sends the signed reference as its unsigned bit pattern, and this cast
        // restores it: -1 travels as 4294967295.
        key.payload.reference = static_cast<int32_t>(reference);
        break;
    }
    case ScriptDebugKey::PathKey:
        ok = readPath(stream, key, depth);
        break;
    default:
        break; // none, and kinds past the table: the kind byte alone
    }
    // Nothing needs freeing here: readString and readPath release what they allocated before they
    // report failure.
    if (!ok)
        return false;
    result = key;
    return true;
}

bool readTable(BitStream& stream, ScriptDebugValue& value, std::string_view profilePath, uint32_t depth)
{
    int32_t count;
    if (!stream.readInt32(count))
        return false;
    // A count of -12 means a table of 12 entries whose contents were left out. Widening to 64 bits
    // before negating matters for -2147483648, whose positive value does not fit in an int32 but
    // does fit in the uint32 count.
    if (count <= 0) {
        // Entries not included: the count is negated.
        value.payload.count = static_cast<uint32_t>(-int64_t(count));
        return true;
    }
    const uint32_t entryCount = static_cast<uint32_t>(count);
    if (entryCount > stream.getNumberOfUnreadBits() / MinVariableBits)
        return false;
    std::vector<ScriptDebugVariable> entries;
    entries.reserve(std::min(entryCount, MaxReservedEntries));
    for (uint32_t i = 0; i < entryCount; ++i) {
        ScriptDebugVariable entry;
        // Both the key and the value of an entry are read one level deeper than the table that
        // holds them. A failed entry has freed its own parts, so the loop below frees just the
        // entries completed earlier.
        if (!readVariableAt(stream, entry, profilePath, depth + 1)) {
            for (ScriptDebugVariable& done : entries) {
                ScriptDebugKey::free(done.key);
                ScriptDebugValue::free(done.value, true);
            }
            return false;
        }
        entries.push_back(entry);
    }
    value.payload.count = entryCount;
    value.child.entries = new ScriptDebugVariable[entryCount];
    std::copy(entries.begin(), entries.end(), value.child.entries);
    return true;
}

bool readFunction(BitStream& stream, ScriptDebugValue& value, std::string_view profilePath)
{
    uint8_t sourceKind;
    std::string source;
    int32_t firstLine;
    // The order is kind, source, line, as in writeValue. Stack entries place the line before the
    // source, so the two layouts are not interchangeable.
    if (!stream.readUInt8(sourceKind) || !TCPDebugUtil::readString(stream, source) || !stream.readInt32(firstLine))
        return false;
    if (sourceKind == ScriptDebugValue::SourceFile)
        source = TCPDebugUtil::fromProfilePath(source, profilePath);
    value.payload.function.sourceKind = sourceKind;
    value.payload.function.firstLine = firstLine;
    value.child.source = ScriptDebugKey::copyText(source.c_str());
    return true;
}

bool readValueAt(BitStream& stream, ScriptDebugValue& result, std::string_view profilePath, uint32_t depth)
{
    uint8_t kind;
    // Shares the limit with keys: a value inside a table and a path inside that value's key count
    // against the same 64 levels.
    if (depth > MaxNestingDepth || !stream.readUInt8(kind))
        return false;
    ScriptDebugValue value;
    value.kind = kind;
    bool ok = true;
    switch (kind) {
    case ScriptDebugValue::NumberValue:
        ok = stream.readDouble(value.payload.number);
        break;
    case ScriptDebugValue::BooleanValue: {
        bool flag = false;
        ok = stream.readBool(flag);
        value.payload.boolean = flag ? 1 : 0;
        break;
    }
    case ScriptDebugValue::StringValue: {
        char* text = nullptr;
        // On failure text stays null and the buffer is already released, so the common exit below
        // can return without cleaning up.
        ok = TCPDebugUtil::readString(stream, text);
        value.payload.text = text;
        break;
    }
    case ScriptDebugValue::TableValue:
        ok = readTable(stream, value, profilePath, depth);
        break;
    case ScriptDebugValue::FunctionValue:
        ok = readFunction(stream, value, profilePath);
        break;
    case ScriptDebugValue::ListedTableValue: {
        uint32_t id = 0;
        ok = stream.readUInt32(id);
        value.payload.listingId = static_cast<int32_t>(id);
        break;
    }
    default:
        break; // nil, an address (not sent), kinds past the table: the kind byte alone
    }
    if (!ok)
        return false;
    result = value;
    return true;
}

void writeTable(BitStream& stream, const ScriptDebugValue& value, std::string_view profilePath)
{
    const uint32_t count = value.payload.count;
    // Null entries mean that the contents are not sent, and the sign tells the reader so: 12
    // entries go out as -12 with nothing after them. An empty table sends 0 in either branch.
    if (value.child.entries == nullptr) {
        stream.writeInt32(static_cast<int32_t>(-int64_t(count)));
        return;
    }
    stream.writeInt32(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i)
        TCPDebugUtil::writeVariable(stream, value.child.entries[i], profilePath);
}
} // namespace

namespace TCPDebugUtil
{
std::unique_ptr<BitStream> createPacket(uint8_t type, uint32_t initialBytes)
{
    auto packet = std::make_unique<BitStream>(initialBytes);
    // Holds the place of the length, so that the type lands at byte 4 and the payload starts at
    // byte 5, after TCPDebugProtocol::HeaderSize.
    packet->writeUInt32(0);
    packet->writeUInt8(type);
    return packet;
}

void writeString(BitStream& stream, std::string_view text)
{
    // The limit must be applied before the cast: 70000 is cut to 65535, whereas casting it
    // directly would give 4464.
    const uint16_t count = static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF));
    // For an empty text the count is all that is written, without the alignment step. The readers
    // skip it under the same condition; if one side aligned and the other did not, the fields that
    // follow would be read from the wrong bit.
    stream.writeUInt16(count);
    if (count > 0)
        stream.writeAlignedBytes(reinterpret_cast<const uint8_t*>(text.data()), count);
}

bool readString(BitStream& stream, std::string& text)
{
    uint16_t count;
    if (!stream.readUInt16(count))
        return false;
    std::string bytes(count, '\0');
    if (count > 0 && !stream.readAlignedBytes(reinterpret_cast<uint8_t*>(bytes.data()), count))
        return false;
    // Assigned once all the bytes are in, so a text cut short leaves the caller's string
    // unchanged.
    text = std::move(bytes);
    return true;
}

bool readString(BitStream& stream, char*& text)
{
    uint16_t count;
    if (!stream.readUInt16(count))
        return false;
    // The extra byte is for the terminator. The sum is computed as an int, so the largest count,
    // 65535, gives 65536 and does not wrap to 0.
    char* bytes = new char[count + 1];
    if (count > 0 && !stream.readAlignedBytes(reinterpret_cast<uint8_t*>(bytes), count)) {
        delete[] bytes;
        return false;
    }
    bytes[count] = '\0';
    // The old pointer is overwritten, not deleted, so the caller must not pass one that still owns
    // memory.
    text = bytes;
    return true;
}

void writeKey(BitStream& stream, const ScriptDebugKey& key)
{
    stream.writeUInt8(static_cast<uint8_t>(key.kind));
    switch (key.kind) {
    case ScriptDebugKey::NumberKey:
        stream.writeDouble(key.payload.number);
        break;
    case ScriptDebugKey::BooleanKey:
        stream.writeBool(key.payload.boolean != 0);
        break;
    case ScriptDebugKey::StringKey:
        writeString(stream, key.payload.text != nullptr ? key.payload.text : "");
        break;
    case ScriptDebugKey::TableKey:
    case ScriptDebugKey::FunctionKey:
        stream.writeUInt32(static_cast<uint32_t>(key.payload.reference));
        break;
    case ScriptDebugKey::PathKey: {
        // A path without elements is sent with count 0 whatever its payload says, because the
        // reader expects as many keys to follow as the count announces.
        const uint32_t count = key.elements != nullptr ? key.payload.count : 0;
        stream.writeUInt32(count);
        for (uint32_t i = 0; i < count; ++i)
            writeKey(stream, key.elements[i]);
        break;
    }
    default:
        break;
    }
}

bool readKey(BitStream& stream, ScriptDebugKey& key)
{
    return readKeyAt(stream, key, 0);
}

void writeValue(BitStream& stream, const ScriptDebugValue& value, std::string_view profilePath)
{
    stream.writeUInt8(static_cast<uint8_t>(value.kind));
    switch (value.kind) {
    case ScriptDebugValue::NumberValue:
        stream.writeDouble(value.payload.number);
        break;
    case ScriptDebugValue::BooleanValue:
        stream.writeBool(value.payload.boolean != 0);
        break;
    case ScriptDebugValue::StringValue:
        writeString(stream, value.payload.text != nullptr ? value.payload.text : "");
        break;
    case ScriptDebugValue::TableValue:
        writeTable(stream, value, profilePath);
        break;
    case ScriptDebugValue::FunctionValue: {
        const int32_t sourceKind = value.payload.function.sourceKind;
        const char* source = value.child.source != nullptr ? value.child.source : "";
        stream.writeUInt8(static_cast<uint8_t>(sourceKind));
        // The test matches the one in readFunction: a file source gets the token here and loses it
        // there, while other sources pass unchanged.
        if (sourceKind == ScriptDebugValue::SourceFile)
            writeFileSource(stream, source, profilePath);
        else
            writeString(stream, source);
        stream.writeInt32(value.payload.function.firstLine);
        break;
    }
    case ScriptDebugValue::ListedTableValue:
        stream.writeUInt32(static_cast<uint32_t>(value.payload.listingId));
        break;
    default:
        break; // the address itself is not sent
    }
}

bool readValue(BitStream& stream, ScriptDebugValue& value, std::string_view profilePath)
{
    return readValueAt(stream, value, profilePath, 0);
}

void writeVariable(BitStream& stream, const ScriptDebugVariable& variable, std::string_view profilePath)
{
    writeKey(stream, variable.key);
    writeValue(stream, variable.value, profilePath);
}

bool readVariable(BitStream& stream, ScriptDebugVariable& variable, std::string_view profilePath)
{
    return readVariableAt(stream, variable, profilePath, 0);
}

void writeStackEntry(BitStream& stream, const ScriptDebugStackEntry& entry, std::string_view profilePath)
{
    stream.writeUInt8(static_cast<uint8_t>(entry.sourceKind));
    // The line precedes the two strings, and readStackEntry relies on this order.
    stream.writeInt32(entry.currentLine);
    if (entry.sourceKind == ScriptDebugValue::SourceFile)
        writeFileSource(stream, entry.source, profilePath);
    else
        writeString(stream, entry.source);
    writeString(stream, entry.functionName);
}

bool readStackEntry(BitStream& stream, ScriptDebugStackEntry& entry, std::string_view profilePath)
{
    uint8_t sourceKind;
    int32_t currentLine;
    std::string source;
    std::string functionName;
    if (!stream.readUInt8(sourceKind) || !stream.readInt32(currentLine) || !readString(stream, source) ||
        !readString(stream, functionName))
        return false;
    entry.sourceKind = sourceKind;
    // The first line is not on the wire, so -1 replaces whatever the entry held before.
    entry.firstLine = -1;
    entry.currentLine = currentLine;
    entry.source = sourceKind == ScriptDebugValue::SourceFile ? fromProfilePath(source, profilePath) : source;
    entry.functionName = std::move(functionName);
    return true;
}

std::string toProfilePath(std::string_view path, std::string_view profilePath)
{
    if (!startsWithIgnoringCase(path, profilePath))
        return std::string(path);
    // The folder's own spelling is dropped with the prefix, so a path whose letter case differed
    // from profilePath comes back from fromProfilePath in the spelling of the folder given there.
    std::string result(TCPDebugProtocol::ProfileToken);
    result.append(path.substr(profilePath.size()));
    return result;
}

std::string fromProfilePath(std::string_view path, std::string_view profilePath)
{
    const std::string_view token(TCPDebugProtocol::ProfileToken, TCPDebugProtocol::ProfileTokenLength);
    // The token is matched without regard to case too: "$PROFILE$mods/a.lua" becomes profilePath
    // followed by "mods/a.lua". No separator is inserted, so the rest must carry whatever stood
    // after the folder.
    if (!startsWithIgnoringCase(path, token))
        return std::string(path);
    std::string result(profilePath);
    result.append(path.substr(token.size()));
    return result;
}
} // namespace TCPDebugUtil
