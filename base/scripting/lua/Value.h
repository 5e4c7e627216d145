#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptClassObject;

// One slot of a call block: an 8-byte payload and a type word. A plain record: clearing a
// slot clears the type word only and leaves the payload as it was.
struct Value
{
    enum Type : uint32_t
    {
        VoidType = 0,
        IntType = 1,
        UIntType = 2,
        BoolType = 3,
        FloatType = 4,
        DoubleType = 5,
        StringType = 6,
        PointerType = 7,
        ObjectType = 8,
        ArrayType = 9,
        ByteArrayType = 10,
        IntArrayType = 11,
        FloatArrayType = 12,
        ClassType = 13,
    };
    static constexpr uint32_t NumTypes = 14;
    // The widest element count or byte length the 23-bit count holds.
    static constexpr uint32_t MaxCount = (1u << 23) - 1;

    // "Nil", "Int", ... as the warnings name the codes; "Unknown" past the last code.
    static const char* getTypeName(uint32_t type);

    // Sets the element count or byte length; false, and nothing set, when it does not fit the
    // 23 bits, so that longer data is refused instead of being cut.
    bool setCount(size_t count)
    {
        if (count > MaxCount)
            return false;
        m_count = static_cast<uint32_t>(count);
        return true;
    }

    // Results as the bodies write them; the push copies a string, and a null one stays nil.
    void setInt(int32_t value)
    {
        m_type = IntType;
        i = value;
    }
    void setBool(bool value)
    {
        m_type = BoolType;
        b = value ? 1 : 0;
    }
    void setFloat(float value)
    {
        m_type = FloatType;
        f = value;
    }
    void setString(const char* text)
    {
        if (text == nullptr)
            return;
        m_type = StringType;
        s = text;
    }

    void clearType()
    {
        m_type = VoidType;
        m_ownsBuffer = 0;
        m_count = 0;
    }

    union
    {
        int32_t i;
        uint32_t u;
        uint8_t b;
        float f;
        double d;
        const char* s;
        void* p;
        int32_t* object;            // ObjectType: a ScriptObjectReference
        Value* array;               // ArrayType
        const uint8_t* bytes;       // ByteArrayType
        int32_t* intArray;          // IntArrayType
        float* floatArray;          // FloatArrayType
        ScriptClassObject* instance; // ClassType
    };
    uint32_t m_type : 8;
    uint32_t m_ownsBuffer : 1;
    uint32_t m_count : 23;
};

static_assert(sizeof(Value) == 16, "a call-block slot is 16 bytes");
