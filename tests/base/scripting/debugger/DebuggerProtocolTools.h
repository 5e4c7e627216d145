#pragma once

#include "tests/base/scripting/debugger/DebuggerToolConnectionHelpers.h"

#include <string>

// The python3 stand-in for the desktop debugger at the level of its messages. It listens on
// 127.0.0.1 (port printed first), takes the opening words and the state, sends packet 33
// with the flag byte of argv[2], then acts by mode:
//   record SECONDS HEX...   sends each framed packet of HEX, then prints every packet it
//                           gets: "p TYPE LENGTH HEAD" (HEAD: hex of its first 96 bytes)
//                           and "closed" when the game closes the connection.
//   files DIR PREFETCH HOW  serves the files below DIR as the remote file service; prints
//                           one line per request and per answered batch of reads. HOW:
//                           "honest", "long-prefetch" (an open reply that claims more
//                           prefetched bytes than it holds), "long-read" (more bytes than
//                           asked), "short-read" (fewer bytes than it announces), "silent"
//                           (never answers), "close" (closes instead of answering).
//   break-detach FILE LINE  sets a breakpoint, prints "ready" after two updates, answers
//                           the first stop with a detach (21), prints "break SOURCE LINE".
//   session FILE LINE TEXT [DIR]
//                           sets a breakpoint, at each stop evaluates TEXT, prints
//                           "value ..." with the answer's hex and continues (19), until the
//                           game closes the connection; serves the files below DIR.
// Every mode ends by itself (signal.alarm).

namespace test
{
inline const std::string DebuggerProtocolTool = DebuggerToolConnectionHelpers + R"PY(
import socket, struct, sys, time, signal, os, select
signal.alarm(60)
mode = sys.argv[1]
flags = int(sys.argv[2], 16)
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(('127.0.0.1', 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
conn, _ = server.accept()
conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

def read_packet():
    header = recv_exact(5)
    if header is None:
        return None, None
    length, kind = struct.unpack('<IB', header)
    rest = recv_exact(length - 5)
    if rest is None:
        return None, None
    return kind, header + rest

def string(text):
    data = text.encode()
    return struct.pack('<H', len(data)) + data

def say(text):
    print(text, flush=True)

class Bits:
    # The game's bit order: each byte of a field most significant bit first, a partial
    # last byte from its low bits; aligned bytes start at a byte boundary.
    def __init__(self):
        self.bits = []
    def field(self, value, count):
        data = value.to_bytes((count + 7) // 8, 'little')
        for i in range(count // 8):
            self.bits += [(data[i] >> (7 - k)) & 1 for k in range(8)]
        rest = count % 8
        if rest:
            self.bits += [(data[count // 8] >> (rest - 1 - k)) & 1 for k in range(rest)]
    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)
    def string(self, text):
        data = text.encode()
        self.field(len(data), 16)
        if data:
            self.align()
            for b in data:
                self.field(b, 8)
    def data(self):
        self.align()
        return bytes(int(''.join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))

def breakpoint(file, line):
    # id 7, line breakpoint (bit 0), file, line, no condition, no hit count
    bits = Bits()
    bits.field(7, 32)
    bits.field(0, 1)
    bits.string(file)
    bits.field(line, 32)
    bits.field(0, 8)
    bits.field(0, 8)
    return packet(17, bits.data())

recv_exact(8)
read_packet()
conn.sendall(packet(33, bytes([flags])))

if mode == 'record':
    seconds = float(sys.argv[3])
    for hexed in sys.argv[4:]:
        conn.sendall(bytes.fromhex(hexed))
        time.sleep(0.05)
    start = time.time()
    conn.settimeout(0.2)
    while time.time() - start < seconds:
        try:
            kind, data = read_packet()
        except socket.timeout:
            continue
        if kind is None:
            say('closed')
            break
        say('p %d %d %s %s %.3f' % (kind, len(data), data[:96].hex(), data[-1:].hex(), time.time() - start))
    sys.exit(0)

if mode == 'files':
    root, prefetch, how = sys.argv[3], int(sys.argv[4]), sys.argv[5]
    handles = {}
    reads = []
    conn.settimeout(0.2)
    def answer_reads():
        for (rid, handle, offset, count) in reads:
            data = handles.get(handle, b'')[offset:offset + count]
            if how == 'long-read':
                data = data + b'extra'
            announced = len(data) + (10 if how == 'short-read' else 0)
            conn.sendall(packet(12, struct.pack('<IiIQ', rid, 0, announced, 0) + data))
        if reads:
            say('answered %d' % len(reads))
        del reads[:]
    while True:
        try:
            kind, data = read_packet()
        except socket.timeout:
            answer_reads()
            continue
        if kind is None:
            say('closed')
            break
        body = data[5:]
        if kind == 8:
            rid, handle = struct.unpack('<II', body[:8])
            (n,) = struct.unpack('<H', body[8:10])
            path = body[10:10 + n].decode()
            say('open %s handle %d' % (path, handle))
            if how == 'silent':
                continue
            if how == 'close':
                conn.close()
                say('closed')
                break
            full = os.path.join(root, path)
            if os.path.isfile(full):
                content = open(full, 'rb').read()
                handles[handle] = content
                first = content[:prefetch]
                claimed = len(first) + (100 if how == 'long-prefetch' else 0)
                conn.sendall(packet(9, struct.pack('<IiQQI', rid, 0, len(content), 1234, claimed) + first))
            else:
                conn.sendall(packet(9, struct.pack('<IiQQI', rid, -1, 0, 0, 0)))
        elif kind == 11:
            rid, handle, offset, count = struct.unpack('<IIQI', body[:20])
            say('read %d %d' % (offset, count))
            if how != 'silent':
                reads.append((rid, handle, offset, count))
        elif kind == 10:
            (handle,) = struct.unpack('<I', body[:4])
            say('close %d' % handle)
        elif kind == 15:
            (rid,) = struct.unpack('<I', body[:4])
            (n,) = struct.unpack('<H', body[4:6])
            path = body[6:6 + n].decode()
            say('exists %s' % path)
            conn.sendall(packet(16, struct.pack('<IB', rid, 1 if os.path.isfile(os.path.join(root, path)) else 0)))
        elif kind == 13:
            (rid,) = struct.unpack('<I', body[:4])
            (n,) = struct.unpack('<H', body[4:6])
            path = body[6:6 + n].decode()
            say('list %s' % path)
            names = sorted(os.listdir(os.path.join(root, path)))
            entries = b''.join(string(name) + struct.pack('<BQQ', 2 if os.path.isdir(os.path.join(root, path, name)) else 1, 5, 6) for name in names)
            conn.sendall(packet(14, struct.pack('<IiI', rid, 0, len(names)) + entries))
    sys.exit(0)

def wait_for(kind_wanted, count=1):
    seen = 0
    while True:
        kind, data = read_packet()
        if kind is None:
            return None
        if kind == kind_wanted:
            seen += 1
            if seen == count:
                return data

if mode == 'break-detach':
    conn.sendall(breakpoint(sys.argv[3], int(sys.argv[4])))
    wait_for(7, 2)
    say('ready')
    data = wait_for(2)
    (n,) = struct.unpack('<H', data[5:7])
    source = data[7:7 + n].decode()
    (line,) = struct.unpack('<I', data[7 + n:11 + n])
    say('break %s %d' % (source, line))
    conn.sendall(packet(21))
    while conn.recv(65536):
        pass
    say('closed')
    sys.exit(0)

if mode == 'session':
    root = sys.argv[6] if len(sys.argv) > 6 else None
    conn.sendall(breakpoint(sys.argv[3], int(sys.argv[4])))
    handles = {}
    while True:
        kind, data = read_packet()
        if kind is None:
            say('closed')
            break
        body = data[5:]
        if kind == 8 and root is not None:
            rid, handle = struct.unpack('<II', body[:8])
            (n,) = struct.unpack('<H', body[8:10])
            path = body[10:10 + n].decode()
            say('open %s' % path)
            full = os.path.join(root, path)
            if os.path.isfile(full):
                content = open(full, 'rb').read()
                conn.sendall(packet(9, struct.pack('<IiQQI', rid, 0, len(content), 1, len(content)) + content))
            else:
                conn.sendall(packet(9, struct.pack('<IiQQI', rid, -1, 0, 0, 0)))
        elif kind == 15 and root is not None:
            (rid,) = struct.unpack('<I', body[:4])
            (n,) = struct.unpack('<H', body[4:6])
            found = os.path.isfile(os.path.join(root, body[6:6 + n].decode()))
            conn.sendall(packet(16, struct.pack('<IB', rid, 1 if found else 0)))
        elif kind == 2:
            (n,) = struct.unpack('<H', body[:2])
            say('break %s %d' % (body[2:2 + n].decode(), struct.unpack('<I', body[2 + n:6 + n])[0]))
            conn.sendall(packet(32, struct.pack('<I', 5) + string(sys.argv[5])))
        elif kind == 6:
            say('value %s' % body.hex())
            conn.sendall(packet(19))
        elif kind == 35:
            (n,) = struct.unpack('<H', body[:2])
            say('log %s' % body[2:2 + n].decode(errors='replace').rstrip('\n'))
    sys.exit(0)
)PY";
} // namespace test
