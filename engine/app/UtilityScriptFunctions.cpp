/*
 * Implements the script-callable helpers for bit arithmetic, rotations, text, hashing, directory
 * listing, languages, text filtering and noise. Each function has three parts that must agree: a
 * MethodDeclaration with its result and parameter types, a Global_ handler with the same name, and
 * a registration line at the end that ties them together. A handler reads its arguments from
 * inv.arg and writes to inv.ret; a result it leaves untouched reaches the script as nil. Strings
 * and byte arrays go back either as borrowed memory or as a buffer handed over through
 * m_ownsBuffer, so the choice between setStaticString and setOwnedString decides who frees the
 * memory.
 */
#include "engine/app/UtilityScriptFunctions.h"

#include "base/io/FileManager.h"
#include "base/io/MD5Util.h"
#include "base/log/LogManager.h"
#include "base/math/MathUtilRotation.h"
#include "base/os/PathUtil.h"
#include "base/os/SystemUtil.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/string/StringUtil.h"
#include "base/string/StringUtilUtf8.h"
#include "base/string/TextFilter.h"
#include "engine/app/DataIntegrityCheck.h"
#include "engine/app/EngineManager.h"
#include "engine/render/TextureFont.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/ScriptEntryPoints.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace UtilityScriptFunctions
{
// With two lists, the first gives the results and the second the parameters. The definitions are
// constexpr, which alone would make them private to this source; the extern declarations in the
// header give them external linkage.
constexpr MethodDeclaration bitAND({Value::UIntType}, {Value::UIntType, Value::UIntType});
constexpr MethodDeclaration bitOR({Value::UIntType}, {Value::UIntType, Value::UIntType});
constexpr MethodDeclaration bitNOT({Value::UIntType}, {Value::UIntType});
constexpr MethodDeclaration bitXOR({Value::UIntType}, {Value::UIntType, Value::UIntType});
// The count is signed while the value is unsigned, so a script may pass a negative count;
// shiftCount brings it into 0 to 31.
constexpr MethodDeclaration bitShiftLeft({Value::UIntType}, {Value::UIntType, Value::IntType});
constexpr MethodDeclaration bitShiftRight({Value::UIntType}, {Value::UIntType, Value::IntType});
constexpr MethodDeclaration bitHighestSet({Value::IntType}, {Value::UIntType});
// A single list holds parameters only, so print has no result. VoidType as a parameter accepts any
// type and may be left out, which allows one to six values of mixed types.
constexpr MethodDeclaration print({Value::VoidType, Value::VoidType, Value::VoidType, Value::VoidType, Value::VoidType,
                               Value::VoidType});
constexpr MethodDeclaration entityExists({Value::BoolType}, {Value::IntType});

// Shorthands for the signatures below. No header declares them, so they stay private to this
// source.
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;
constexpr int32_t I = Value::IntType;
constexpr int32_t B = Value::BoolType;
constexpr MethodDeclaration mathEulerToQuaternion({F, F, F, F}, {F, F, F});
constexpr MethodDeclaration mathEulerRotateVector({F, F, F}, {F, F, F, F, F, F});
constexpr MethodDeclaration mathQuaternionRotateVector({F, F, F}, {F, F, F, F, F, F, F});
constexpr MethodDeclaration getLevenshteinDistance({I}, {S, S});
constexpr MethodDeclaration asciiToUtf8({S}, {S});
constexpr MethodDeclaration unicodeToUtf8({S}, {I});
// Two results: the code point, then the number of bytes it took.
constexpr MethodDeclaration utf8ToUnicode({I, I}, {S});
constexpr MethodDeclaration utf8Strlen({I}, {S});
// The third parameter is optional and untyped; substringCount sorts out what arrived.
constexpr MethodDeclaration utf8Substr({S}, {S, I, Value::VoidType});
constexpr MethodDeclaration utf8ToUpper({S}, {S});
constexpr MethodDeclaration utf8ToLower({S}, {S});
constexpr MethodDeclaration base64Encode({S}, {Value::ByteArrayType});
constexpr MethodDeclaration base64Decode({Value::ByteArrayType}, {S});
constexpr MethodDeclaration getMD5({S}, {S});
constexpr MethodDeclaration getFileMD5({S}, {S, S});
// Directory, callback name and an optional object on which the callback is called.
constexpr MethodDeclaration getFiles({I}, {S, S, Value::VoidType});
constexpr MethodDeclaration isAbsolutPath({B}, {S});
constexpr MethodDeclaration getSystemLanguage({I}, {});
constexpr MethodDeclaration getLanguage({I}, {});
constexpr MethodDeclaration getLanguageName({S}, {I});
constexpr MethodDeclaration getLanguageCode({S}, {I});
constexpr MethodDeclaration getNumOfLanguages({I}, {});
constexpr MethodDeclaration getIsLanguageEnabled({B}, {I});
constexpr MethodDeclaration getGameTerritory({S}, {});
constexpr MethodDeclaration searchText({B}, {S});
constexpr MethodDeclaration filterText({S}, {S, B, B});
constexpr MethodDeclaration getPerlinNoise2D({F}, {F, F, F, I, I});

namespace
{
// floor(v) as a 32-bit integer, saturated at the ends; NaN gives 0.
int32_t floorToInt(float v)
{
    // Floor, not truncation, keeps the cell fraction in valueNoise from going negative: -0.5 gives
    // cell -1 and fraction 0.5, where truncation would give cell 0 and fraction -0.5.
    const float f = std::floor(v);
    // NaN has to be caught first. Both range tests below are false for it, and the cast of a NaN
    // to an integer is undefined.
    if (std::isnan(f))
        return 0;
    // Both limits are powers of two and exact as floats. The largest int32_t, 2147483647, is not:
    // it would round up to 2147483648, hence the test with >= against that value.
    if (f <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    if (f >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(f);
}

// Hashes a lattice index to a repeatable pseudo-random value from -1 to 1. The same index gives
// the same value on every call, so no table or state is kept.
float latticeValue(uint32_t m)
{
    // Unsigned arithmetic is required here: the shift and the products overflow by design and wrap
    // modulo 2^32, which would be undefined for signed integers.
    const uint32_t k = m ^ (m << 13);
    // The mask clears the top bit, leaving r in 0 to 2^31 - 1. For m = 0, k is 0 and r is
    // 1376312589.
    const uint32_t r = (k * (k * k * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    // Dividing by 2^30 maps r to 0 to 2, and the subtraction turns that into 1 down to -1. The r
    // of index 0 gives about 1 - 1.2818 = -0.2818.
    return 1.0f - static_cast<float>(r) * (1.0f / 1073741824.0f);
}

// Blends the hashed values at the four corners of the unit cell around (x, y). Neighbouring cells
// share corners, so the result is continuous across cell borders.
float valueNoise(int32_t seed, float x, float y)
{
    const int32_t ix = floorToInt(x);
    const int32_t iy = floorToInt(y);
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    // Flattens cell and seed into one index: a step in y equals 57 steps in x, and a step in seed
    // equals 97. For x = 2.25, y = 3.5 and seed 1 the index is 2 + 97 + 171 = 270. The casts let
    // negative cells wrap instead of overflowing.
    const uint32_t n = static_cast<uint32_t>(ix) + 97u * static_cast<uint32_t>(seed) + 57u * static_cast<uint32_t>(iy);
    const float v00 = latticeValue(n), v10 = latticeValue(n + 1);
    // The offsets must match the factor 57 of the index above: +57 is the corner one row up, +58
    // the one up and to the right. Changing one without the other tears the noise at cell borders.
    const float v01 = latticeValue(n + 57), v11 = latticeValue(n + 58);
    // Plain linear weights, first along x on both rows, then along y between them. At fx = 0.25
    // the left corner counts three quarters and the right one a quarter.
    const float bottom = v00 + (v10 - v00) * fx;
    const float top = v01 + (v11 - v01) * fx;
    return bottom + (top - bottom) * fy;
}
} // namespace

// Adds layers of valueNoise, each at twice the frequency of the one before and weighted by a
// further factor of persistence. It works on its own copies of x and y and keeps no state.
float perlinNoise2D(float x, float y, float persistence, int32_t octaves, int32_t seed)
{
    float sum = 0.0f, total = 0.0f, amplitude = 1.0f;
    for (int32_t i = 0; i < octaves; ++i) {
        sum += amplitude * valueNoise(seed, x, y);
        // The weights are summed so that the final division undoes them. With persistence 0.5 and
        // three octaves they are 1, 0.5 and 0.25, total 1.75, and the result stays within -1 to 1
        // as a single layer does.
        total += amplitude;
        x *= 2.0f;
        y *= 2.0f;
        amplitude *= persistence;
    }
    return sum / total;
}
} // namespace UtilityScriptFunctions

namespace
{
// Sets the type tag together with the number, since the tag tells the reader of the value which
// member to use.
void setUInt(Value& value, uint32_t number)
{
    value.m_type = Value::UIntType;
    value.u = number;
}

// A shift count taken modulo 32, also for negative counts.
uint32_t shiftCount(const Value& value)
{
    return static_cast<uint32_t>(value.i) & 31u;
}

void Global_bitAND(MethodInvocation& inv)
{
    setUInt(inv.ret[0], inv.arg[0].u & inv.arg[1].u);
}

void Global_bitOR(MethodInvocation& inv)
{
    setUInt(inv.ret[0], inv.arg[0].u | inv.arg[1].u);
}

void Global_bitNOT(MethodInvocation& inv)
{
    setUInt(inv.ret[0], ~inv.arg[0].u);
}

void Global_bitXOR(MethodInvocation& inv)
{
    setUInt(inv.ret[0], inv.arg[0].u ^ inv.arg[1].u);
}

// The count is reduced before shifting because a shift by 32 or more is undefined in C++. A count
// of 33 shifts by 1, and -1 shifts by 31.
void Global_bitShiftLeft(MethodInvocation& inv)
{
    setUInt(inv.ret[0], inv.arg[0].u << shiftCount(inv.arg[1]));
}

// The operand is unsigned, so zeros come in from the left: 0x80000000 shifted right by 31 gives 1,
// not a row of ones.
void Global_bitShiftRight(MethodInvocation& inv)
{
    setUInt(inv.ret[0], inv.arg[0].u >> shiftCount(inv.arg[1]));
}

// Gives the zero-based position of the top set bit by counting the shifts needed to empty the
// value.
void Global_bitHighestSet(MethodInvocation& inv)
{
    int32_t highest = 0;
    // The first shift happens before counting, so 8 runs through 4, 2 and 1 and gives 3. Both 0
    // and 1 give 0; a script that must tell them apart has to test for 0 itself.
    for (uint32_t bits = inv.arg[0].u >> 1; bits != 0; bits >>= 1)
        ++highest;
    inv.ret[0].m_type = Value::IntType;
    inv.ret[0].i = highest;
}

void Global_print(MethodInvocation& inv)
{
    LogManager& log = LogManager::getInstance();
    // Walks all argument slots, not just the ones passed; unused slots are expected to carry
    // VoidType and print nothing. Every other value gets a line of its own.
    for (Value& value : inv.arg) {
        switch (value.m_type) {
        case Value::VoidType:
            break;
        case Value::BoolType:
            log.printInfo(value.b != 0 ? "true\n" : "false\n");
            break;
        case Value::DoubleType:
            log.printInfo("%f\n", value.d);
            break;
        case Value::StringType:
            // The text goes in as an argument, never as the format, so percent signs in a script's
            // string are printed as they are.
            log.printInfo("%s\n", value.s);
            break;
        case Value::ObjectType:
            log.printInfo("-\n");
            // An object argument holds a script reference that this handler has to give back, even
            // though only a dash is printed for it.
            LuaScriptSystem::getInstance()->releaseValue(value);
            break;
        default:
            log.printInfo("-\n");
            break;
        }
    }
}

// A text the binding frees after pushing it; null leaves the result nil.
void setOwnedString(Value& value, const char* text)
{
    if (text == nullptr)
        return;
    value.m_type = Value::StringType;
    value.m_ownsBuffer = 1;
    value.s = text;
}

// Lends the text without copying it or setting m_ownsBuffer, so the memory must stay valid until
// the value has been used. Literals, the static buffer of unicodeToUtf8 and names held by a live
// vector meet this.
void setStaticString(Value& value, const char* text)
{
    value.m_type = Value::StringType;
    value.s = text;
}

// Returns x, y, z, w in that order, the order in which mathQuaternionRotateVector expects its
// first four arguments.
void Global_mathEulerToQuaternion(MethodInvocation& inv)
{
    Quaternion q;
    MathUtil::eulerToQuaternion(q, Vector3(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f));
    inv.ret[0].setFloat(q.x);
    inv.ret[1].setFloat(q.y);
    inv.ret[2].setFloat(q.z);
    inv.ret[3].setFloat(q.w);
}

// R = Rz(z) Ry(y) Rx(x) applied to the column vector v.
void Global_mathEulerRotateVector(MethodInvocation& inv)
{
    // The angles are in radians, as std::sin and std::cos take them.
    const float sx = std::sin(inv.arg[0].f), cx = std::cos(inv.arg[0].f);
    const float sy = std::sin(inv.arg[1].f), cy = std::cos(inv.arg[1].f);
    const float sz = std::sin(inv.arg[2].f), cz = std::cos(inv.arg[2].f);
    const float vx = inv.arg[3].f, vy = inv.arg[4].f, vz = inv.arg[5].f;
    // The three rows of the matrix, multiplied out. For angles (0, 0, pi/2) and v = (1, 0, 0),
    // only cy * sz is left, and the result is (0, 1, 0) up to rounding.
    inv.ret[0].setFloat(cy * cz * vx + (sx * sy * cz - cx * sz) * vy + (cx * sy * cz + sx * sz) * vz);
    inv.ret[1].setFloat(cy * sz * vx + (sx * sy * sz + cx * cz) * vy + (cx * sy * sz - sx * cz) * vz);
    inv.ret[2].setFloat(-sy * vx + sx * cy * vy + cx * cy * vz);
}

// The vector part of q (0, v) q*; a quaternion of length l also scales by l^2.
void Global_mathQuaternionRotateVector(MethodInvocation& inv)
{
    const float qx = inv.arg[0].f, qy = inv.arg[1].f, qz = inv.arg[2].f, qw = inv.arg[3].f;
    const float vx = inv.arg[4].f, vy = inv.arg[5].f, vz = inv.arg[6].f;
    // t = q (0, v)
    const float tw = -(qx * vx + qy * vy + qz * vz);
    // The vector part of the product: qw times v plus the cross product of q's vector part with v.
    const float tx = qw * vx + qy * vz - qz * vy;
    const float ty = qw * vy + qz * vx - qx * vz;
    const float tz = qw * vz + qx * vy - qy * vx;
    // t q* with q* = (qw; -qx, -qy, -qz)
    inv.ret[0].setFloat(-tw * qx + qw * tx - (ty * qz - tz * qy));
    // The vector part of q* is negated, so both the tw term and the cross product enter with a
    // minus. A quarter turn about z, q = (0, 0, 0.7071, 0.7071), takes (1, 0, 0) to (0, 1, 0).
    inv.ret[1].setFloat(-tw * qy + qw * ty - (tz * qx - tx * qz));
    inv.ret[2].setFloat(-tw * qz + qw * tz - (tx * qy - ty * qx));
}

void Global_getLevenshteinDistance(MethodInvocation& inv)
{
    inv.ret[0].setInt(static_cast<int32_t>(StringUtil::getLevenshteinDistance(inv.arg[0].s, inv.arg[1].s)));
}

// The input is read as Latin-1, so bytes above 7F are characters too: E9 becomes the two bytes C3
// A9.
void Global_asciiToUtf8(MethodInvocation& inv)
{
    char* out = nullptr;
    StringUtil::latin1ToUtf8(inv.arg[0].s, out, false);
    setOwnedString(inv.ret[0], out);
}

void Global_unicodeToUtf8(MethodInvocation& inv)
{
    // Pushed to Lua before the next call overwrites it.
    static char buffer[5];
    // A UTF-8 sequence has at most four bytes, which leaves the fifth for the terminator written
    // below. Code point 0x20AC takes three bytes, so the zero goes to buffer[3].
    const uint32_t length = StringUtil::utf8Encode(inv.arg[0].u, buffer);
    buffer[length] = 0;
    setStaticString(inv.ret[0], buffer);
}

// Decodes the first character only. The second result is its byte length, so a script can step
// through a text; a length of 0 means nothing was decoded.
void Global_utf8ToUnicode(MethodInvocation& inv)
{
    uint32_t codePoint = 0;
    const uint32_t length = StringUtil::utf8Decode(inv.arg[0].s, codePoint);
    inv.ret[0].setInt(length == 0 ? 0 : static_cast<int32_t>(codePoint));
    inv.ret[1].setInt(static_cast<int32_t>(length));
}

void Global_utf8Strlen(MethodInvocation& inv)
{
    inv.ret[0].setInt(static_cast<int32_t>(StringUtil::utf8Length(inv.arg[0].s)));
}

// The substring length from the optional third argument: -1 runs to the end of the text.
int32_t substringCount(const Value& value)
{
    // Integers pass unchanged, so an integer -1 means the rest of the text, while a floating-point
    // -1.0 takes the branch below and gives 0.
    switch (value.m_type) {
    case Value::IntType:
    case Value::UIntType:
        return value.i;
    case Value::FloatType:
    case Value::DoubleType: {
        // Widening a float to double loses nothing, so one set of range checks serves both types.
        // 2.9 gives 2, 0.5 gives 0 and 1e10 gives -1, the rest of the text.
        const double d = value.m_type == Value::FloatType ? static_cast<double>(value.f) : value.d;
        // Truncated to unsigned: negative and NaN give 0, beyond the range runs to the end.
        if (!(d >= 1.0))
            return 0;
        // Must come before the cast, which is undefined for values an int32_t cannot hold.
        if (d >= 2147483648.0)
            return -1;
        return static_cast<int32_t>(d);
    }
    // A missing argument arrives as VoidType and ends here, as does any type that is not a number.
    default:
        return -1;
    }
}

void Global_utf8Substr(MethodInvocation& inv)
{
    // The count is read from the third argument here, before that argument is released below.
    setOwnedString(inv.ret[0], StringUtil::utf8Substring(inv.arg[0].s, inv.arg[1].u, substringCount(inv.arg[2])));
    // A table as the length is ours to give back.
    LuaScriptSystem::getInstance()->releaseValue(inv.arg[2]);
}

void Global_utf8ToUpper(MethodInvocation& inv)
{
    setOwnedString(inv.ret[0], StringUtil::utf8ToUpper(inv.arg[0].s));
}

void Global_utf8ToLower(MethodInvocation& inv)
{
    setOwnedString(inv.ret[0], StringUtil::utf8ToLower(inv.arg[0].s));
}

// Uses the stored byte count rather than a terminator, because the data may contain zero bytes.
void Global_base64Encode(MethodInvocation& inv)
{
    char* out = nullptr;
    StringUtil::base64Encode(inv.arg[0].bytes, inv.arg[0].m_count, false, out);
    setOwnedString(inv.ret[0], out);
}

void Global_base64Decode(MethodInvocation& inv)
{
    uint8_t* out = nullptr;
    int32_t length = 0;
    StringUtil::base64Decode(inv.arg[0].s, false, out, length);
    Value& result = inv.ret[0];
    // Bytes beyond what a value can count are refused, not cut.
    if (out == nullptr || length < 0 || !result.setCount(static_cast<size_t>(length))) {
        // One exit for all three failures: deleting null does nothing, and a buffer that was made
        // is still ours here. The type has not been set yet, so the script gets nil.
        delete[] out;
        return;
    }
    // From here on the result owns the buffer; its length was already stored by setCount in the
    // condition above.
    result.m_type = Value::ByteArrayType;
    result.m_ownsBuffer = 1;
    result.bytes = out;
}

// Hashes the text up to its first zero byte and returns the digest as lower-case hexadecimal.
void Global_getMD5(MethodInvocation& inv)
{
    const char* text = inv.arg[0].s;
    uint8_t digest[MD5Util::DigestSize];
    MD5Util::computeDigest(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)), digest);
    static const char Hex[] = "0123456789abcdef";
    // Two digits for each byte plus the terminator: 33 characters for MD5's 16 bytes. It is
    // allocated on the heap because the result takes it over.
    char* out = new char[2 * MD5Util::DigestSize + 1];
    for (uint32_t i = 0; i < MD5Util::DigestSize; ++i) {
        // High half first, so the byte 3F is written as "3f".
        out[2 * i] = Hex[digest[i] >> 4];
        out[2 * i + 1] = Hex[digest[i] & 15];
    }
    out[2 * MD5Util::DigestSize] = 0;
    setOwnedString(inv.ret[0], out);
}

void Global_getFileMD5(MethodInvocation& inv)
{
    // Works on a copy, leaving the script's own string as it was.
    const std::string path = PathUtil::convertToForwardSlashesCopy(inv.arg[0].s);
    // Room for 32 hexadecimal digits and the terminator. When the file cannot be hashed the
    // handler returns early and the result stays nil.
    char digest[33] = {};
    if (!FileManager::getInstance().getFileMD5(path.c_str(), inv.arg[1].s, digest, true))
        return;
    digest[32] = 0;
    // The digest lies on the stack, so the result needs a heap copy of its own.
    setOwnedString(inv.ret[0], StringUtil::duplicate(digest));
}

// Calls a script function by name for each file and directory, passing the name and whether it is
// a directory, and returns the number of entries offered.
void Global_getFiles(MethodInvocation& inv)
{
    const ScriptObjectReference* target = inv.arg[2].m_type == Value::ObjectType ? inv.arg[2].object : nullptr;
    std::vector<DirectoryEntry> entries;
    // The listing is complete before the first callback runs, so a callback that creates or
    // deletes files does not disturb the loop.
    FileManager::getInstance().listDirectory(inv.arg[0].s, entries);
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    int32_t calls = 0;
    for (const DirectoryEntry& entry : entries) {
        // Entries of other kinds are neither reported nor counted.
        if (entry.type != DirectoryEntry::TypeFile && entry.type != DirectoryEntry::TypeDirectory)
            continue;
        MethodInvocation call;
        call.clearTypes();
        // Borrowing the name is enough, since the vector outlives the call.
        setStaticString(call.arg[0], entry.name.c_str());
        call.arg[1].setBool(entry.type == DirectoryEntry::TypeDirectory);
        // A missing callback is skipped and still counts.
        system->callFunction(inv.arg[1].s, call, 2, 0, target);
        ++calls;
    }
    // Only after the loop: target points at the object reference in this argument, and every
    // callback uses it.
    system->releaseValue(inv.arg[2]);
    inv.ret[0].setInt(calls);
}

void Global_isAbsolutPath(MethodInvocation& inv)
{
    inv.ret[0].setBool(PathUtil::isAbsolute(inv.arg[0].s));
}

// Keeps lookups by index inside the language table: -5 becomes 0, and NumLanguages becomes
// NumLanguages - 1. Scripts thus get the nearest language's entry, not an error.
int32_t clampLanguage(int32_t index)
{
    return std::clamp(index, 0, SystemUtil::NumLanguages - 1);
}

void Global_getSystemLanguage(MethodInvocation& inv)
{
    inv.ret[0].setInt(SystemUtil::getSystemLanguage());
}

void Global_getLanguage(MethodInvocation& inv)
{
    inv.ret[0].setInt(SystemUtil::getLanguage());
}

void Global_getLanguageName(MethodInvocation& inv)
{
    setStaticString(inv.ret[0], SystemUtil::getLanguageName(clampLanguage(inv.arg[0].i)));
}

void Global_getLanguageCode(MethodInvocation& inv)
{
    setStaticString(inv.ret[0], SystemUtil::getLanguageCode(clampLanguage(inv.arg[0].i)));
}

void Global_getNumOfLanguages(MethodInvocation& inv)
{
    inv.ret[0].setInt(SystemUtil::NumLanguages);
}

void Global_getIsLanguageEnabled(MethodInvocation& inv)
{
    const DataIntegrityCheck* check = EngineManager::getInstance().getDataIntegrityCheck();
    // Without a check object every language counts as enabled. Otherwise bit n of the mask stands
    // for language n: a mask of 5 enables 0 and 2. The index is taken modulo 32, not clamped, so
    // the shift stays defined.
    inv.ret[0].setBool(check == nullptr || (check->getEnabledLanguageMask() >> (inv.arg[0].u & 31u) & 1u) != 0);
}

void Global_getGameTerritory(MethodInvocation& inv)
{
    setStaticString(inv.ret[0], "");
}

// A copy in which every character the engine font cannot draw is a blank.
char* renderableCopy(const char* text)
{
    // Both branches below fill this with a new buffer that the caller owns: searchText deletes it,
    // filterText passes it on as its result.
    char* copy = nullptr;
    if (const TextureFont* font = EngineManager::getInstance().getTextureFont())
        font->replaceUnrenderableCharacters(text, ' ', copy);
    else
        copy = StringUtil::duplicate(text);
    return copy;
}

// Tests against both word lists, on the copy with undrawable characters blanked, so the match is
// made on the text as the font would show it.
void Global_searchText(MethodInvocation& inv)
{
    char* copy = renderableCopy(inv.arg[0].s);
    const bool found =
        TextFilter::getInstance().containsBlockedWord(copy, TextFilter::FirstList | TextFilter::SecondList);
    delete[] copy;
    inv.ret[0].setBool(found);
}

void Global_filterText(MethodInvocation& inv)
{
    char* copy = renderableCopy(inv.arg[0].s);
    // The first flag adds the second list; the first list applies in either case.
    const uint32_t lists = inv.arg[1].b != 0 ? TextFilter::FirstList | TextFilter::SecondList : TextFilter::FirstList;
    // Masks the copy in place, so the script's own string is not changed and the same buffer can
    // serve as the result.
    TextFilter::getInstance().maskBlockedWords(copy, lists, inv.arg[2].b != 0);
    setOwnedString(inv.ret[0], copy);
}

// Argument order is x, y, persistence, octaves, seed, as in the declaration.
void Global_getPerlinNoise2D(MethodInvocation& inv)
{
    inv.ret[0].setFloat(UtilityScriptFunctions::perlinNoise2D(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f,
                                                               inv.arg[3].i, inv.arg[4].i));
}

// An unknown id is an ordinary false, which lets scripts test an id they kept before using it.
void Global_entityExists(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::BoolType;
    inv.ret[0].b = EntityManager::getInstance().findEntity(inv.arg[0].u) != nullptr ? 1 : 0;
}
} // namespace

// The first macro argument is the script name, the second its declaration. A new function needs a
// line here, a Global_ handler of that name above and its two declarations in the header.
SCRIPT_GLOBAL_FUNCTION(bitAND, UtilityScriptFunctions::bitAND)
SCRIPT_GLOBAL_FUNCTION(bitOR, UtilityScriptFunctions::bitOR)
SCRIPT_GLOBAL_FUNCTION(bitNOT, UtilityScriptFunctions::bitNOT)
SCRIPT_GLOBAL_FUNCTION(bitXOR, UtilityScriptFunctions::bitXOR)
SCRIPT_GLOBAL_FUNCTION(bitShiftLeft, UtilityScriptFunctions::bitShiftLeft)
SCRIPT_GLOBAL_FUNCTION(bitShiftRight, UtilityScriptFunctions::bitShiftRight)
SCRIPT_GLOBAL_FUNCTION(bitHighestSet, UtilityScriptFunctions::bitHighestSet)
SCRIPT_GLOBAL_FUNCTION(print, UtilityScriptFunctions::print)
SCRIPT_GLOBAL_FUNCTION(entityExists, UtilityScriptFunctions::entityExists)
SCRIPT_GLOBAL_FUNCTION(mathEulerToQuaternion, UtilityScriptFunctions::mathEulerToQuaternion)
SCRIPT_GLOBAL_FUNCTION(mathEulerRotateVector, UtilityScriptFunctions::mathEulerRotateVector)
SCRIPT_GLOBAL_FUNCTION(mathQuaternionRotateVector, UtilityScriptFunctions::mathQuaternionRotateVector)
SCRIPT_GLOBAL_FUNCTION(getLevenshteinDistance, UtilityScriptFunctions::getLevenshteinDistance)
SCRIPT_GLOBAL_FUNCTION(asciiToUtf8, UtilityScriptFunctions::asciiToUtf8)
SCRIPT_GLOBAL_FUNCTION(unicodeToUtf8, UtilityScriptFunctions::unicodeToUtf8)
SCRIPT_GLOBAL_FUNCTION(utf8ToUnicode, UtilityScriptFunctions::utf8ToUnicode)
SCRIPT_GLOBAL_FUNCTION(utf8Strlen, UtilityScriptFunctions::utf8Strlen)
SCRIPT_GLOBAL_FUNCTION(utf8Substr, UtilityScriptFunctions::utf8Substr)
SCRIPT_GLOBAL_FUNCTION(utf8ToUpper, UtilityScriptFunctions::utf8ToUpper)
SCRIPT_GLOBAL_FUNCTION(utf8ToLower, UtilityScriptFunctions::utf8ToLower)
SCRIPT_GLOBAL_FUNCTION(base64Encode, UtilityScriptFunctions::base64Encode)
SCRIPT_GLOBAL_FUNCTION(base64Decode, UtilityScriptFunctions::base64Decode)
SCRIPT_GLOBAL_FUNCTION(getMD5, UtilityScriptFunctions::getMD5)
SCRIPT_GLOBAL_FUNCTION(getFileMD5, UtilityScriptFunctions::getFileMD5)
SCRIPT_GLOBAL_FUNCTION(getFiles, UtilityScriptFunctions::getFiles)
SCRIPT_GLOBAL_FUNCTION(isAbsolutPath, UtilityScriptFunctions::isAbsolutPath)
SCRIPT_GLOBAL_FUNCTION(getSystemLanguage, UtilityScriptFunctions::getSystemLanguage)
SCRIPT_GLOBAL_FUNCTION(getLanguage, UtilityScriptFunctions::getLanguage)
SCRIPT_GLOBAL_FUNCTION(getLanguageName, UtilityScriptFunctions::getLanguageName)
SCRIPT_GLOBAL_FUNCTION(getLanguageCode, UtilityScriptFunctions::getLanguageCode)
SCRIPT_GLOBAL_FUNCTION(getNumOfLanguages, UtilityScriptFunctions::getNumOfLanguages)
SCRIPT_GLOBAL_FUNCTION(getIsLanguageEnabled, UtilityScriptFunctions::getIsLanguageEnabled)
SCRIPT_GLOBAL_FUNCTION(getGameTerritory, UtilityScriptFunctions::getGameTerritory)
SCRIPT_GLOBAL_FUNCTION(searchText, UtilityScriptFunctions::searchText)
SCRIPT_GLOBAL_FUNCTION(filterText, UtilityScriptFunctions::filterText)
SCRIPT_GLOBAL_FUNCTION(getPerlinNoise2D, UtilityScriptFunctions::getPerlinNoise2D)
