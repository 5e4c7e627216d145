#pragma once

// The records the debugger's packet readers take, read in turn: a selector s reads kind
// (s + round) % 5 (a variable, a key, a value, a stack entry, or a string with a flag and a
// number) until fewer than minBits are left, a read fails or maxRounds were read. Each
// variable read is shown to onVariable before it is freed. Answers the records read, and
// whether every read succeeded.

#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/debugger/TCPDebugUtil.h"

#include <cstdint>
#include <string>

template <typename OnVariable>
bool readDebuggerRecords(BitStream& stream, uint8_t selector, uint32_t minBits, uint32_t maxRounds,
                         OnVariable onVariable, uint32_t& rounds)
{
    for (rounds = 0; rounds < maxRounds && stream.getNumberOfUnreadBits() >= minBits; ++rounds) {
        bool ok = false;
        switch ((selector + rounds) % 5) {
        case 0: {
            ScriptDebugVariable variable;
            ok = TCPDebugUtil::readVariable(stream, variable, "/profile");
            if (ok)
                onVariable(variable);
            ScriptDebugKey::free(variable.key);
            ScriptDebugValue::free(variable.value, true);
            break;
        }
        case 1: {
            ScriptDebugKey key;
            ok = TCPDebugUtil::readKey(stream, key);
            ScriptDebugKey::free(key);
            break;
        }
        case 2: {
            ScriptDebugValue value;
            ok = TCPDebugUtil::readValue(stream, value, "");
            ScriptDebugValue::free(value, true);
            break;
        }
        case 3: {
            ScriptDebugStackEntry entry;
            ok = TCPDebugUtil::readStackEntry(stream, entry, "/profile");
            break;
        }
        default: {
            std::string text;
            bool flag = false;
            uint32_t number = 0;
            ok = TCPDebugUtil::readString(stream, text) && stream.readBool(flag) && stream.readUInt32(number);
            break;
        }
        }
        if (!ok)
            return false;
    }
    return true;
}
