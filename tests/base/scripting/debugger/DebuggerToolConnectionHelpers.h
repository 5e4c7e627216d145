#pragma once

#include <string>

// What both python3 debugger stand-ins need to talk to the game over their accepted
// connection `conn`: exact reads and framed packets (u32 length including the 5-byte header,
// u8 kind). Each tool's text starts with this.

namespace test
{
inline const std::string DebuggerToolConnectionHelpers = R"PY(
import struct

def recv_exact(n):
    data = bytearray()
    while len(data) < n:
        chunk = conn.recv(min(n - len(data), 1 << 20))
        if not chunk:
            return None
        data += chunk
    return bytes(data)

def packet(kind, payload=b''):
    return struct.pack('<IB', 5 + len(payload), kind) + payload
)PY";
} // namespace test
