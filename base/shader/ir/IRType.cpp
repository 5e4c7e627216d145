/*
 * Builds and owns the IR's types, structures and programs, and converts front-end types into them.
 * Basic, vector, matrix, array and reference types are created once per shape and handed out
 * again, so equal ones share a pointer and can be compared by address. typeOf and structType call
 * each other to convert nested structures, one conversion per record. The registry keeps
 * ownership, so the raw pointers it returns must not outlive it.
 */
#include "base/shader/ir/IRType.h"

#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/SemanticLinkTable.h"

IRStructType::IRStructType() = default;
IRStructType::~IRStructType() = default;

// An empty table is stored as null, so a null test alone tells whether varyings are linked. Call
// it after the members change; entries taken from the old table must not be used afterwards.
void IRStructType::rebuildLinkTable()
{
    auto table = std::make_unique<SemanticLinkTable>();
    table->build(*this);
    if (table->getEntries().empty())
        linkTable.reset();
    else
        linkTable = std::move(table);
}

IRTypeRegistry::IRTypeRegistry() = default;
IRTypeRegistry::~IRTypeRegistry() = default;

IRType* IRTypeRegistry::newType(uint32_t category)
{
    // The list holds pointers, so the addresses handed out survive its growth.
    m_types.push_back(std::make_unique<IRType>());
    m_types.back()->category = category;
    return m_types.back().get();
}

const IRType* IRTypeRegistry::basicType(IRBasicKind kind)
{
    // The slot is a reference into the cache, so filling it below also records the type for the
    // next call.
    const IRType*& slot = m_basic[kind];
    if (slot == nullptr) {
        IRType* type = newType(IRTC_Basic);
        type->basicKind = kind;
        slot = type;
    }
    return slot;
}

const IRType* IRTypeRegistry::vectorType(IRBasicKind kind, uint32_t size)
{
    const IRType*& slot = m_vectors[{kind, size}];
    if (slot == nullptr) {
        IRType* type = newType(IRTC_Vector);
        type->basicKind = kind;
        type->size = size;
        slot = type;
    }
    return slot;
}

const IRType* IRTypeRegistry::matrixType(IRBasicKind kind, uint32_t rows, uint32_t columns)
{
    const IRType*& slot = m_matrices[{kind, rows, columns}];
    if (slot == nullptr) {
        IRType* type = newType(IRTC_Matrix);
        type->basicKind = kind;
        // Rows go in size and columns in count: a float 3x4 is held as size 3, count 4.
        type->size = rows;
        type->count = columns;
        slot = type;
    }
    return slot;
}

const IRType* IRTypeRegistry::arrayType(const IRType* element, uint32_t count)
{
    // Elements are compared by address, which works because they are shared themselves.
    for (const IRType* type : m_arrays)
        if (type->element == element && type->count == count)
            return type;
    IRType* type = newType(IRTC_Array);
    type->element = element;
    type->count = count;
    m_arrays.push_back(type);
    return type;
}

const IRType* IRTypeRegistry::referenceType(const IRType* target)
{
    for (const IRType* type : m_references)
        if (type->element == target)
            return type;
    IRType* type = newType(IRTC_Reference);
    type->element = target;
    m_references.push_back(type);
    return type;
}

IRStructType* IRTypeRegistry::structType(const TTypeList* frontEndStructure, const char* name)
{
    // Keyed by the record's address, not by name: two records of one name give two structures, and
    // later calls for a record ignore name. A null record has a single shared entry, a structure
    // with no members.
    auto found = m_structByRecord.find(frontEndStructure);
    if (found != m_structByRecord.end())
        return found->second;
    m_structs.push_back(std::make_unique<IRStructType>());
    // Remains valid while converting members adds more structures, as m_structs holds pointers.
    IRStructType* structure = m_structs.back().get();
    structure->name = name != nullptr ? name : "";
    IRType* owner = newType(IRTC_Struct);
    owner->basicKind = BasicStruct;
    owner->structure = structure;
    structure->owner = owner;
    // Entered before the members are converted, so a member naming this record finds it.
    m_structByRecord[frontEndStructure] = structure;
    if (frontEndStructure != nullptr) {
        for (const TTypeMember& source : *frontEndStructure) {
            IRStructMember member;
            if (source.name != nullptr)
                member.name.assign(source.name->data(), source.name->size());
            if (source.semantic != nullptr) {
                member.semantic.assign(source.semantic->data(), source.semantic->size());
                member.hasSemantic = true;
            }
            member.type = typeOf(source.type);
            structure->members.push_back(std::move(member));
        }
    }
    // Listed after the structures its members use, which the texts must define first.
    m_structList.push_back(structure);
    // The table is built from the members, so it waits until the last one is in.
    structure->rebuildLinkTable();
    return structure;
}

const IRType* IRTypeRegistry::typeOf(const TShaderType& type)
{
    const TypeWord word = type.word;
    const IRType* result;
    if (word.basicType() == BasicStruct && type.members != nullptr)
        result = structType(type.members, type.typeName != nullptr ? type.typeName->c_str() : "")->owner;
    else if (word.isMatrix())
        result = matrixType(word.basicType(), word.size(), word.columns());
    else if (word.size() <= 1)
        result = basicType(word.basicType());
    else
        result = vectorType(word.basicType(), word.size());
    // The array wraps the finished element type: a float4 array of 3 becomes a vector of size 4,
    // then an array of count 3. A size of zero or below gives count 0.
    if (word.isArray())
        result = arrayType(result, type.arraySize > 0 ? static_cast<uint32_t>(type.arraySize) : 0u);
    return result;
}

// A matrix gives its scalar type, not a row; rowType serves for rows.
const IRType* IRTypeRegistry::elementType(const IRType* type)
{
    if (type == nullptr)
        return nullptr;
    switch (type->category) {
    case IRTC_Vector:
    case IRTC_Matrix:
        return basicType(type->basicKind);
    case IRTC_Array:
        return type->element;
    default:
        return nullptr;
    }
}

const IRType* IRTypeRegistry::rowType(const IRType* type)
{
    if (type == nullptr || type->category != IRTC_Matrix)
        return nullptr;
    return vectorType(type->basicKind, type->columns());
}

// Arrays count elements and not the scalars in them: a 3x4 matrix gives 12, but a float4 array of
// 3 gives 3.
uint32_t IRTypeRegistry::componentCount(const IRType* type)
{
    if (type == nullptr)
        return 1;
    switch (type->category) {
    case IRTC_Vector:
        return type->size;
    case IRTC_Matrix:
        return type->rows() * type->columns();
    case IRTC_Array:
        return type->count;
    default:
        return 1;
    }
}

// The first program under a name stays. A second one is destroyed with the call, so callers must
// go on with the returned pointer and not one of their own.
IRProgram* IRTypeRegistry::registerProgram(const std::string& fullName, std::unique_ptr<IRProgram> program)
{
    auto [entry, inserted] = m_programs.try_emplace(fullName, nullptr);
    if (inserted)
        entry->second = std::move(program);
    return entry->second.get();
}

IRProgram* IRTypeRegistry::findProgram(const std::string& name) const
{
    auto found = m_programs.find(name);
    return found != m_programs.end() ? found->second.get() : nullptr;
}

IRStructType* IRTypeRegistry::findConstantBufferWithMember(const std::string& name) const
{
    // Buffers are searched in order of creation, so the oldest wins when two hold the name.
    for (IRStructType* buffer : m_constantBufferList)
        for (const IRStructMember& member : buffer->members)
            if (member.name == name)
                return buffer;
    return nullptr;
}

IRStructType* IRTypeRegistry::findOrAddConstantBuffer(const std::string& name)
{
    for (IRStructType* buffer : m_constantBufferList)
        if (buffer->name == name)
            return buffer;
    m_structs.push_back(std::make_unique<IRStructType>());
    IRStructType* buffer = m_structs.back().get();
    buffer->name = name;
    IRType* owner = newType(IRTC_Struct);
    owner->basicKind = BasicStruct;
    owner->structure = buffer;
    buffer->owner = owner;
    // Goes into m_constantBufferList and not m_structList, which keeps it apart from structures
    // converted from records. It starts without members.
    m_constantBufferList.push_back(buffer);
    return buffer;
}
