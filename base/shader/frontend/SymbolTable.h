#pragma once

#include "base/shader/frontend/PoolAllocator.h"
#include "base/shader/frontend/ShaderType.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class AST_Node;
class AST_SymbolNode;
class AST_TypedNode;
struct IRType;

// Where a value lives in generated code: a register, or a part of it reached through up to
// eight index operands (registers, or constants with the top bit set).
struct OperandValue
{
    static constexpr uint32_t MaxIndices = 8;

    uint32_t reg = 0;
    const IRType* type = nullptr;
    uint32_t indices[MaxIndices] = {};
    uint32_t count = 0;
};

// One 8-byte entry of a constant's values.
union ConstantValue
{
    float f;
    int32_t i;
    bool b;
    double d;
};

// A variable, structure type name or function of the program. Symbols live in a pool:
// deleting one runs its destructor and gives no memory back.
class TSymbol
{
public:
    explicit TSymbol(const PoolString* name) : m_name(name) {}
    virtual ~TSymbol() = default;
    TSymbol(const TSymbol&) = delete;
    TSymbol& operator=(const TSymbol&) = delete;

    static void operator delete(void*) noexcept {}
    static void operator delete(void*, PoolAllocator&) noexcept {}
    static void* operator new(size_t bytes, PoolAllocator& pool) { return pool.allocate(bytes); }

    virtual const PoolString& getKey() const = 0;
    virtual bool isFunction() const { return false; }
    virtual bool isVariable() const { return false; }
    // Appends one line about the symbol.
    virtual void describe(std::string& out) const = 0;
    virtual TSymbol* cloneInPool(PoolAllocator& pool) const = 0;

    const PoolString& getName() const { return *m_name; }
    const PoolString* getSemantic() const { return m_semantic; }
    void setSemantic(const PoolString* semantic) { m_semantic = semantic; }
    int32_t getUniqueId() const { return m_uniqueId; }
    void setUniqueId(int32_t id) { m_uniqueId = id; }

private:
    const PoolString* m_name;
    const PoolString* m_semantic = nullptr;
    int32_t m_uniqueId = 0;
};

class TVariable : public TSymbol
{
public:
    TVariable(const PoolString* name, const TShaderType& type, bool userType = false)
        : TSymbol(name), m_type(type), m_userType(userType)
    {
    }

    const PoolString& getKey() const override { return getName(); }
    bool isVariable() const override { return true; }
    void describe(std::string& out) const override;
    TSymbol* cloneInPool(PoolAllocator& pool) const override;

    TShaderType& getType() { return m_type; }
    const TShaderType& getType() const { return m_type; }
    bool isUserType() const { return m_userType; }

    // The constant node of a const variable initialised with a constant, or null.
    AST_Node* getConstantNode() const { return m_constantNode; }
    void setConstantNode(AST_Node* node) { m_constantNode = node; }
    const ConstantValue* getConstantValues() const { return m_constants; }
    void setConstantValues(ConstantValue* values) { m_constants = values; }
    // Head of the chain of types that share this unsized array's size.
    TShaderType* getSharedSizeHead() const { return m_sharedSizeHead; }
    void setSharedSizeHead(TShaderType* head) { m_sharedSizeHead = head; }
    // A global's initializer and the symbol node it assigns, for the code generator; null
    // for locals, uniforms and globals without one.
    AST_SymbolNode* getGlobalSymbol() const { return m_globalSymbol; }
    AST_TypedNode* getGlobalInitializer() const { return m_globalInitializer; }
    void setGlobalInitializer(AST_SymbolNode* symbol, AST_TypedNode* initializer)
    {
        m_globalSymbol = symbol;
        m_globalInitializer = initializer;
    }
    // The register the code generator keeps the variable in; globals have none.
    bool hasValue() const { return m_hasValue; }
    const OperandValue& getValue() const { return m_value; }
    void setValue(const OperandValue& value) { m_value = value; m_hasValue = true; }

private:
    OperandValue m_value;
    bool m_hasValue = false;
    ConstantValue* m_constants = nullptr;
    AST_Node* m_constantNode = nullptr;
    AST_SymbolNode* m_globalSymbol = nullptr;
    AST_TypedNode* m_globalInitializer = nullptr;
    TShaderType m_type;
    bool m_userType;
    TShaderType* m_sharedSizeHead = nullptr;
};

// A parameter of a function: name and semantic may be null.
struct TParameter
{
    PoolString* name;
    PoolString* semantic;
    TShaderType* type;
};

class TFunction : public TSymbol
{
public:
    TFunction(const PoolString* name, const TShaderType& returnType, int32_t op, PoolAllocator& pool);
    ~TFunction() override { m_parameters.clear(); }

    const PoolString& getKey() const override { return m_mangledName; }
    bool isFunction() const override { return true; }
    void describe(std::string& out) const override;
    TSymbol* cloneInPool(PoolAllocator& pool) const override;

    // Appends the record and extends the mangled name by its type's key form.
    void addParameter(const TParameter& parameter);

    const PoolString& getMangledName() const { return m_mangledName; }
    size_t getParameterCount() const { return m_parameters.size(); }
    const TParameter& getParameter(size_t index) const { return m_parameters[index]; }
    TShaderType& getReturnType() { return m_returnType; }
    const TShaderType& getReturnType() const { return m_returnType; }

    int32_t getOperator() const { return m_op; }
    void setOperator(int32_t op) { m_op = op; }
    bool isDefined() const { return m_defined; }
    void setDefined(bool defined) { m_defined = defined; }
    AST_Node* getDefinition() const { return m_definition; }
    void setDefinition(AST_Node* node) { m_definition = node; }

    SourceLoc declarationLoc{};
    SourceLoc definitionLoc{};

private:
    PoolVector<TParameter> m_parameters; // its allocator holds the parameters' pool
    TShaderType m_returnType;
    PoolString m_mangledName;
    PoolAllocator* m_manglePool;
    int32_t m_op;
    bool m_defined = false;
    AST_Node* m_definition = nullptr;
};

// One scope: symbols by key (a variable's name, a function's mangled name).
class SymbolTableLevel
{
public:
    struct LineEntry
    {
        TSymbol* symbol;
        bool isDefinition;
        int32_t line;
    };

    explicit SymbolTableLevel(PoolAllocator& pool);
    // Runs every symbol's destructor.
    ~SymbolTableLevel();
    SymbolTableLevel(const SymbolTableLevel&) = delete;
    SymbolTableLevel& operator=(const SymbolTableLevel&) = delete;

    static void operator delete(void*) noexcept {}
    static void operator delete(void*, PoolAllocator&) noexcept {}
    static void* operator new(size_t bytes, PoolAllocator& pool) { return pool.allocate(bytes); }

    // False, leaving the level unchanged, when the key is already there.
    bool insert(TSymbol* symbol);
    TSymbol* find(std::string_view key) const;
    // Takes the entry out without destroying its symbol; the symbol, or null.
    TSymbol* remove(std::string_view key);
    size_t size() const { return m_symbols.size(); }

    // Sets the operator of every function of the level with that plain name.
    void relateToOperator(std::string_view name, int32_t op);
    // One entry per variable, one per function and a second one for a function whose
    // body lies on another line, sorted by line.
    void listByLine(std::vector<LineEntry>& out) const;
    // The one best overload for the call's argument types, or null (ambiguous set then).
    TFunction* findOverload(const TFunction& call, bool& ambiguous) const;

    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (const auto& entry : m_symbols)
            visit(entry.second);
    }

private:
    struct KeyLess
    {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a < b; }
    };
    using Map = std::map<PoolString, TSymbol*, KeyLess, PoolStlAllocator<std::pair<const PoolString, TSymbol*>>>;

    PoolAllocator& m_pool;
    Map m_symbols;
};

// The stack of scopes: level 0 the built-in declarations, level 1 a second built-in
// level, level 2 the program's global level, then blocks and function bodies.
class SymbolTable
{
public:
    explicit SymbolTable(PoolAllocator& pool) : m_pool(pool) {}
    // Destroys the levels it still holds.
    ~SymbolTable();
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

    void push();
    void pop();
    // Gives the symbol the next unique id and files it in the innermost level; false when
    // its key is already there.
    bool insert(TSymbol* symbol);
    // The innermost symbol under the key; its level's index through levelIndex.
    TSymbol* find(std::string_view key, size_t* levelIndex = nullptr) const;
    // Appends clones of every level of the source, keeping its unique-id counter.
    void copyFrom(const SymbolTable& source, PoolAllocator& pool);
    // Starts an empty table with the source's levels, shared rather than copied, and its
    // unique-id counter. Shared levels are never destroyed by this table; the source must
    // outlive it.
    void shareLevelsOf(const SymbolTable& source);

    size_t getLevelCount() const { return m_levels.size(); }
    SymbolTableLevel& getLevel(size_t index) const { return *m_levels[index]; }
    SymbolTableLevel& innermost() const { return *m_levels.back(); }
    bool atGlobalLevel() const { return m_levels.size() == 3; }
    int32_t getUniqueId() const { return m_uniqueId; }

private:
    PoolAllocator& m_pool;
    std::vector<SymbolTableLevel*> m_levels;
    size_t m_sharedLevels = 0; // the first levels belong to another table
    int32_t m_uniqueId = 0;
};
