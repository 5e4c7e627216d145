/*
 * Maps a slot's type code to printable text through a table that must keep the order of
 * Value::Type.
 */
#include "base/scripting/lua/Value.h"

namespace
{
// Indexed by Value::Type.
const char* const TypeNames[Value::NumTypes] = {
    "Nil", "Int", "UInt", "Bool", "Float", "Double", "String",
    "Pointer", "Table", "Array", "ByteArray", "IntArray", "FloatArray", "Class",
};
} // namespace

const char* Value::getTypeName(uint32_t type)
{
    return type < NumTypes ? TypeNames[type] : "Unknown";
}
