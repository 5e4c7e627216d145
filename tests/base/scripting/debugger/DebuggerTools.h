/*
 * Holds two python scripts as text, one for the TCP connection and one for the UDP discovery
 * exchange. The first argument picks the mode, and the port is printed before anything else, so a
 * test has to read that line first and then point the game at it. What a script sees afterwards
 * comes back as printed lines, which the test compares.
 */
#pragma once

#include "tests/base/scripting/debugger/DebuggerToolConnectionHelpers.h"

#include <string>

// The python3 stand-ins for the desktop debugger tool, one mode per behaviour a test needs.
// Each binds to 127.0.0.1 on a port the system picks, prints the port, and ends by itself
// (signal.alarm) should a test never close its end.

namespace test
{
// The helper text goes first because it defines recv_exact and packet; both look up conn only when
// called, after accept has set it. The receive buffer is shrunk before listen so that the accepted
// connection inherits it. In "frames", the split packet is 45 bytes (5 of header, 40 of payload),
// sent as 2, 3, 15 and 25. "stall" sleeps, then takes the first packet as the big one and checks
// that the u32 opening each later payload counts up from 0, until type 38 or a close; it expects
// no 8 opening bytes.
inline const std::string DebuggerTcpTool = DebuggerToolConnectionHelpers + R"PY(
import socket, struct, sys, time, signal
signal.alarm(60)
mode = sys.argv[1]
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
if mode in ('stall', 'deaf'):
    # A small window, so that the game's sends fill up while the tool does not read.
    server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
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
    return kind, header + (rest or b'')

def wait_for_close():
    start = time.time()
    while conn.recv(65536):
        pass
    print('closed %.1f' % (time.time() - start), flush=True)

def handshake():
    opening = recv_exact(8)
    kind, first = read_packet()
    print(opening.hex(), flush=True)
    print(first.hex(), flush=True)

if mode == 'handshake':
    handshake()
    conn.sendall(bytes.fromhex(sys.argv[2]))
    wait_for_close()
elif mode == 'silent':
    handshake()
    wait_for_close()
elif mode == 'deaf':
    handshake()
    conn.sendall(packet(33, b'\x80'))
    time.sleep(50)
elif mode == 'frames':
    # Two packets in one segment.
    conn.sendall(packet(2, b'\x11') + packet(3, b'\x22\x33'))
    time.sleep(0.05)
    # One packet split over several segments, the length field itself cut.
    split = packet(4, bytes(range(40)))
    for part in (split[:2], split[2:5], split[5:20], split[20:]):
        conn.sendall(part)
        time.sleep(0.05)
    # 200 KB: more than the receive buffer's first 64 KB.
    conn.sendall(packet(5, bytes(i % 251 for i in range(200 * 1024))))
    # The file-service replies take the second queue; unrouted types are dropped.
    for kind in (9, 39, 12, 200, 14, 255, 16, 20):
        conn.sendall(packet(kind, bytes([kind])))
    conn.sendall(packet(6))
    wait_for_close()
elif mode == 'badlength':
    conn.sendall(packet(2, b'\x01'))
    time.sleep(0.05)
    conn.sendall(bytes.fromhex(sys.argv[2]))
    conn.settimeout(10)
    try:
        wait_for_close()
    except socket.timeout:
        print('still open', flush=True)
elif mode == 'stall':
    time.sleep(float(sys.argv[2]))
    kind, big = read_packet()
    expected = 0
    in_order = True
    while True:
        kind, data = read_packet()
        if kind is None or kind == 38:
            break
        (sequence,) = struct.unpack('<I', data[5:9])
        in_order = in_order and sequence == expected
        expected += 1
    print('big %d small %d %s' % (len(big), expected, 'in order' if in_order else 'out of order'), flush=True)
)PY";

// Prints each datagram as hex with the seconds since the start, so a ping shows as "4f48414901
// 0.012". The second argument limits the wait for a single datagram, not the whole run. In
// "answer" mode the second ping is echoed back, which the game must not take for a reply, and only
// the third gets the real answer; another mode just listens. KTHXBAI or a timeout ends the script.
inline const char* const DebuggerUdpTool = R"PY(
import socket, sys, time, signal
signal.alarm(60)
mode = sys.argv[1]
tool = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
tool.bind(('127.0.0.1', 0))
tool.settimeout(float(sys.argv[2]))
print(tool.getsockname()[1], flush=True)
start = time.time()
pings = 0
try:
    while True:
        data, sender = tool.recvfrom(100)
        print('%s %.3f' % (data.hex(), time.time() - start), flush=True)
        if data == b'OHAI\x01':
            pings += 1
            if mode == 'answer' and pings == 2:
                tool.sendto(b'OHAI\x01', sender)  # the game's own ping, as a broadcast echoes it
            if mode == 'answer' and pings == 3:
                tool.sendto(b'LULZ', sender)
        elif data == b'KTHXBAI':
            break
except socket.timeout:
    pass
)PY";
} // namespace test
