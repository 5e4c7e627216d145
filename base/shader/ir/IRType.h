#pragma once

#include "base/shader/frontend/ShaderType.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class IRProgram;
struct IRStructType;
class SemanticLinkTable;

enum IRTypeCategory : uint32_t
{
    IRTC_Basic = 0,
    IRTC_Vector = 1,
    IRTC_Matrix = 2,
    IRTC_Struct = 3,
    IRTC_Array = 4,
    IRTC_Reference = 5,
};

// Basic kinds share the front end's numbering; 1-4 coincide with the constant kinds.
using IRBasicKind = uint32_t;

// One interned shape: types compare by pointer.
struct IRType
{
    uint32_t category = IRTC_Basic;
    uint32_t basicKind = 0;              // basic, vector, matrix
    IRStructType* structure = nullptr;   // struct
    const IRType* element = nullptr;     // array element or referred type
    uint32_t count = 0;                  // matrix columns or array elements
    uint32_t size = 0;                   // vector components or matrix rows

    uint32_t rows() const { return size; }
    uint32_t columns() const { return count; }
};

// A member of an interface structure or a constant buffer. The usage and element masks are
// the interface bookkeeping (see IRTargetText.h).
struct IRStructMember
{
    std::string name;
    std::string semantic;
    bool hasSemantic = false;
    const IRType* type = nullptr;
    uint32_t usage = 0;
    uint32_t elementMask = 0;

    const char* getSemantic() const { return hasSemantic ? semantic.c_str() : nullptr; }
};

struct IRStructType
{
    IRStructType();
    ~IRStructType();
    IRStructType(const IRStructType&) = delete;
    IRStructType& operator=(const IRStructType&) = delete;

    std::string name;
    std::vector<IRStructMember> members;
    const IRType* owner = nullptr;
    // Absent when empty; constant buffers never have one.
    std::unique_ptr<SemanticLinkTable> linkTable;

    // Builds the link table again from the members (dropped when it comes out empty).
    void rebuildLinkTable();
};

// The interned types, structures, constant buffers and programs of one compilation.
class IRTypeRegistry
{
public:
    IRTypeRegistry();
    ~IRTypeRegistry();
    IRTypeRegistry(const IRTypeRegistry&) = delete;
    IRTypeRegistry& operator=(const IRTypeRegistry&) = delete;

    const IRType* basicType(IRBasicKind kind);
    const IRType* vectorType(IRBasicKind kind, uint32_t size);
    const IRType* matrixType(IRBasicKind kind, uint32_t rows, uint32_t columns);
    const IRType* arrayType(const IRType* element, uint32_t count);
    const IRType* referenceType(const IRType* target);
    // One descriptor per front-end structure record (its member list).
    IRStructType* structType(const TTypeList* frontEndStructure, const char* name);
    const IRType* typeOf(const TShaderType& type);

    const IRType* elementType(const IRType* type);
    const IRType* rowType(const IRType* type);
    static uint32_t componentCount(const IRType* type);

    // Takes the program over; an existing entry of that name is kept (and the new program
    // deleted), so the answer is the program the map holds.
    IRProgram* registerProgram(const std::string& fullName, std::unique_ptr<IRProgram> program);
    IRProgram* findProgram(const std::string& name) const;
    // The programs by full name.
    const std::map<std::string, std::unique_ptr<IRProgram>>& getPrograms() const { return m_programs; }

    // Inlining's record of the functions on a cycle of the call graph (by full name), found
    // again whenever the number of programs changed, and of those already reported.
    struct RecursionRecord
    {
        size_t programsSeen = static_cast<size_t>(-1);
        std::set<std::string> recursive;
        std::set<std::string> reported;
    };
    RecursionRecord& getRecursionRecord() { return m_recursion; }

    const std::vector<IRStructType*>& getStructTypes() const { return m_structList; }
    const std::vector<IRStructType*>& getConstantBuffers() const { return m_constantBufferList; }
    IRStructType* findConstantBufferWithMember(const std::string& name) const;
    IRStructType* findOrAddConstantBuffer(const std::string& name);

    // A copy of the text that lives as long as the registry. Name constants point at these:
    // member lists are rewritten when the stage link prunes them.
    const char* internName(const std::string& text) { return m_names.insert(text).first->c_str(); }

private:
    IRType* newType(uint32_t category);

    std::vector<std::unique_ptr<IRType>> m_types;
    std::map<uint32_t, const IRType*> m_basic;
    std::map<std::pair<uint32_t, uint32_t>, const IRType*> m_vectors;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, const IRType*> m_matrices;
    std::vector<const IRType*> m_arrays;
    std::vector<const IRType*> m_references;
    std::map<const TTypeList*, IRStructType*> m_structByRecord;
    std::vector<std::unique_ptr<IRStructType>> m_structs;
    std::vector<IRStructType*> m_structList;
    std::vector<IRStructType*> m_constantBufferList;
    std::map<std::string, std::unique_ptr<IRProgram>> m_programs;
    std::set<std::string> m_names;
    RecursionRecord m_recursion;
};
