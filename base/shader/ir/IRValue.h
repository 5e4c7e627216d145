#pragma once

#include <cstdint>
#include <cstring>

enum IRConstantKind : uint32_t
{
    IRCK_Undefined = 0,
    IRCK_Float = 1,
    IRCK_Double = 2,
    IRCK_Int = 3,
    IRCK_Bool = 4,
    IRCK_Symbol = 5,
    IRCK_Section = 6,
    IRCK_Name = 7,
    IRCK_Swizzle = 8,
};

// A value under evaluation, and the first part of every constant. Kind 7 in an interpreter
// result is an error whose payload points at a fixed text.
struct IRValue
{
    static constexpr uint32_t ErrorKind = 7;

    uint32_t kind = IRCK_Undefined;
    union Payload
    {
        float f;
        double d;
        int32_t i;
        uint8_t b;
        const void* pointer;
        const char* text;
        uint32_t swizzle;
        uint8_t selectors[4];
        uint64_t bits;
    } payload{.bits = 0};

    static IRValue makeFloat(float v) { IRValue r; r.kind = IRCK_Float; r.payload.f = v; return r; }
    static IRValue makeDouble(double v) { IRValue r; r.kind = IRCK_Double; r.payload.d = v; return r; }
    static IRValue makeInt(int32_t v) { IRValue r; r.kind = IRCK_Int; r.payload.i = v; return r; }
    static IRValue makeBool(bool v) { IRValue r; r.kind = IRCK_Bool; r.payload.b = v ? 1 : 0; return r; }
    static IRValue makeName(const char* text) { IRValue r; r.kind = IRCK_Name; r.payload.text = text; return r; }
    static IRValue makePointer(uint32_t kind, const void* p) { IRValue r; r.kind = kind; r.payload.pointer = p; return r; }
    // Selectors in order; 255 ends a list shorter than four.
    static IRValue makeSwizzle(uint8_t s0, uint8_t s1 = 255, uint8_t s2 = 255, uint8_t s3 = 255)
    {
        IRValue r;
        r.kind = IRCK_Swizzle;
        r.payload.selectors[0] = s0;
        r.payload.selectors[1] = s1;
        r.payload.selectors[2] = s2;
        r.payload.selectors[3] = s3;
        return r;
    }
    static IRValue makeError(const char* text) { IRValue r; r.kind = ErrorKind; r.payload.text = text; return r; }

    // The kind when it is a basic one (1-4), else 0.
    static uint32_t basicKind(const IRValue& value) { return value.kind >= 1 && value.kind <= 4 ? value.kind : 0; }
};
