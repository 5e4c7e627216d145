#pragma once

// Writers of shapes and animation files for the tests: little-endian pieces, records, and
// protected copies written through the same filter that reads them.

#include "base/io/File.h"
#include "base/io/FileReadUtil.h"
#include "base/io/UGCProtection.h"
#include "tests/support/MemoryFile.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace shapestest
{
struct Bytes
{
    std::string data;

    Bytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data += static_cast<char>(v >> (8 * i));
        return *this;
    }
    Bytes& u16(uint16_t v)
    {
        data += static_cast<char>(v);
        data += static_cast<char>(v >> 8);
        return *this;
    }
    Bytes& f32(std::initializer_list<float> values)
    {
        for (float v : values)
            u32(std::bit_cast<uint32_t>(v));
        return *this;
    }
    Bytes& raw(const std::string& bytes)
    {
        data += bytes;
        return *this;
    }
    // Length, bytes, zero padding to 4, then the shape id.
    Bytes& head(const std::string& name, uint32_t shapeId)
    {
        u32(static_cast<uint32_t>(name.size()));
        data += name;
        data.append((4 - name.size() % 4) % 4, '\0');
        return u32(shapeId);
    }
};

// A type-1 payload: one triangle over three vertices with positions only.
inline std::string triangleMesh(const std::string& name, uint32_t shapeId, uint32_t numAttachments = 0)
{
    Bytes b;
    b.head(name, shapeId).f32({0, 0, 0, 1});
    b.u32(3).u32(1).u32(3).u32(0);
    b.u32(0).u32(3).u32(0).u32(3);
    b.u16(0).u16(1).u16(2).u16(0);
    b.f32({0, 0, 0, 1, 0, 0, 0, 1, 0});
    b.u32(numAttachments);
    return b.data;
}

inline std::string record(uint32_t type, const std::string& payload)
{
    Bytes b;
    b.u32(type).u32(static_cast<uint32_t>(payload.size())).raw(payload);
    return b.data;
}

inline std::string shapesFile(uint32_t header, std::initializer_list<std::string> records)
{
    Bytes b;
    b.u32(header).u32(static_cast<uint32_t>(records.size()));
    for (const std::string& r : records)
        b.raw(r);
    return b.data;
}

// A stream over a string that can be read and written, unbuffered like the reader's files;
// marks itself as an archive entry when asked.
struct StringFile : test::MemoryFile
{
    explicit StringFile(std::string bytes = {}, bool isEncrypted = false) : MemoryFile(std::move(bytes))
    {
        encrypted = isEncrypted;
        buffered = false;
    }
};

// The plain file re-written with headerWord in front and every further byte enciphered with
// keyIndex, in the call sizes the reader uses: the count, then per record its type, its size
// and its payload.
inline std::string protect(const std::string& plain, uint32_t headerWord, uint32_t keyIndex)
{
    StringFile out;
    Bytes header;
    header.u32(headerWord);
    out.write(header.data.data(), 4);
    UGCProtection filter(keyIndex, &out, false);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(plain.data());
    filter.write(p + 4, 4);
    const uint32_t count = FileReadUtil::getUInt32LE(p + 4);
    size_t at = 8;
    for (uint32_t r = 0; r < count && at + 8 <= plain.size(); ++r) {
        const uint32_t size = FileReadUtil::getUInt32LE(p + at + 4);
        filter.write(p + at, 4);
        filter.write(p + at + 4, 4);
        filter.write(p + at + 8, size);
        at += 8 + size;
    }
    return out.data;
}
// A name: its length, its bytes and zero padding to 4.
inline Bytes& name(Bytes& b, const std::string& text)
{
    b.u32(static_cast<uint32_t>(text.size())).raw(text);
    b.data.append((4 - text.size() % 4) % 4, '\0');
    return b;
}

// One animation set of one clip; tracks are (node id, keyframe flags per keyframe).
inline std::string setBytes(const std::string& setName,
                            const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& tracks)
{
    Bytes b;
    name(b, setName).u32(1);
    name(b, "clip").f32({2.0f}).u32(static_cast<uint32_t>(tracks.size()));
    for (const auto& [nodeId, keyframes] : tracks) {
        b.u32(nodeId).u32(static_cast<uint32_t>(keyframes.size()));
        float time = 0.0f;
        for (uint32_t flags : keyframes) {
            b.f32({time}).u32(flags);
            time += 1.0f;
            if (flags & 0x1)
                b.f32({1, 2, 3});
            if (flags & 0x2)
                b.f32({0, 0, 0});
            if (flags & 0x4)
                b.f32({2, 2, 2});
        }
    }
    return b.data;
}

inline std::string animationFile(uint32_t version, const std::vector<std::string>& sets)
{
    Bytes b;
    b.u32(version).u32(static_cast<uint32_t>(sets.size()));
    for (const std::string& s : sets)
        b.raw(s);
    return b.data;
}
} // namespace shapestest
