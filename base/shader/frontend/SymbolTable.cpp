/*
 * Keeps symbols in a stack of levels, looks them up from the innermost level outwards and picks
 * overloads for calls. A level copies a symbol's key at insertion, so a function needs all its
 * parameters before it is inserted. Levels own their symbols, and a table owns the levels it
 * pushed or copied, while levels shared from another table are only borrowed. The id counter is
 * carried over when levels are shared or copied, so that new symbols continue the numbering.
 */
#include "base/shader/frontend/SymbolTable.h"

#include <algorithm>

namespace
{
bool isNumeric(uint32_t basic)
{
    return basic == BasicFloat || basic == BasicDouble || basic == BasicInt || basic == BasicBool;
}

uint32_t componentsOf(const TypeWord& word)
{
    return word.isMatrix() ? word.size() * word.columns() : word.size();
}

// How well an argument of type a fits a parameter of type p: 1 exact, then ever looser
// conversions up to 5 (widening a vector); 0 is no fit.
int conversionRank(const TShaderType& a, const TShaderType& p)
{
    // For a float3 argument, a float3 parameter ranks 1, float2 ranks 2, int3 ranks 3, int2 ranks
    // 4, and float4 or int4 ranks 5.
    const TypeWord aw = a.word, pw = p.word;
    if (aw.isArray() != pw.isArray())
        return 0;
    if (aw.isArray() && a.arraySize != p.arraySize)
        return 0;
    // Samplers, void and arrays do not convert, so their basic types must match; structures get no
    // rank at all.
    if (!isNumeric(aw.basicType()) || !isNumeric(pw.basicType()) || aw.isArray())
        return (aw.basicType() == pw.basicType() && aw.basicType() != BasicStruct) ? 1 : 0;
    if (aw.isMatrix() != pw.isMatrix())
        return 0;
    // With too few components only a vector may widen, and only to a vector: a scalar passed for a
    // float3 does not fit.
    if (aw.size() < pw.size())
        return (aw.isVector() && pw.isVector()) ? 5 : 0;

    const bool sameShape = aw.size() == pw.size() && aw.columns() == pw.columns();
    const bool narrow = aw.columns() < pw.columns();
    if (aw.basicType() == pw.basicType())
        return sameShape ? 1 : (narrow ? 0 : 2);
    return sameShape ? 3 : (narrow ? 0 : 4);
}
} // namespace

// --- symbols ---------------------------------------------------------------------------

void TVariable::describe(std::string& out) const
{
    out.append(getName().data(), getName().size());
    out += ": ";
    out += qualifierName(m_type.word.qualifier());
    out += ' ';
    out += basicTypeName(m_type.word.basicType());
    // The suffix is fixed text that marks an array; the length is not printed.
    if (m_type.word.isArray())
        out += "[0]";
    if (getSemantic() != nullptr && !getSemantic()->empty()) {
        out += " : ";
        out.append(getSemantic()->data(), getSemantic()->size());
    }
    out += '\n';
}

TSymbol* TVariable::cloneInPool(PoolAllocator& pool) const
{
    TShaderType type;
    m_type.copyInto(type, pool);
    auto* copy = new (pool) TVariable(copyPoolString(pool, &getName()), type, m_userType);
    // The clone keeps its id, which is why SymbolTable::copyFrom carries the id counter over as
    // well.
    copy->setUniqueId(getUniqueId());
    // copyInto clears the sharing link, so the clone's chain begins with the head alone.
    if (m_sharedSizeHead != nullptr) {
        auto* head = new (pool) TShaderType();
        m_sharedSizeHead->copyInto(*head, pool);
        copy->m_sharedSizeHead = head;
    }
    return copy;
}

TFunction::TFunction(const PoolString* name, const TShaderType& returnType, int32_t op, PoolAllocator& pool)
    : TSymbol(name), m_parameters(PoolStlAllocator<TParameter>(pool)),
      m_returnType(returnType), m_mangledName(*name, PoolStlAllocator<char>(pool)), m_manglePool(&pool), m_op(op)
{
    // The mangled name begins as the name and "$", and addParameter appends one type key each
    // time: f(float3, sampler2D) ends as "f$vf3$s2$".
    m_mangledName += '$';
}

void TFunction::addParameter(const TParameter& parameter)
{
    m_parameters.push_back(parameter);
    // This may fill the key cache of the caller's type from this function's pool, so the type must
    // not be used once that pool is gone.
    const PoolString& key = parameter.type->mangledName(*m_manglePool);
    m_mangledName.append(key.data(), key.size());
}

void TFunction::describe(std::string& out) const
{
    out.append(getName().data(), getName().size());
    out += ": ";
    out += basicTypeName(m_returnType.word.basicType());
    out += ' ';
    out.append(m_mangledName.data(), m_mangledName.size());
    out += '\n';
}

TSymbol* TFunction::cloneInPool(PoolAllocator& pool) const
{
    TShaderType returnType;
    m_returnType.copyInto(returnType, pool);
    auto* copy = new (pool) TFunction(copyPoolString(pool, &getName()), returnType, m_op, pool);
    copy->setUniqueId(getUniqueId());
    for (const TParameter& parameter : m_parameters) {
        auto* type = new (pool) TShaderType();
        parameter.type->copyInto(*type, pool);
        // Pushed directly, not through addParameter, because the finished mangled name is copied
        // below as a whole.
        copy->m_parameters.push_back({copyPoolString(pool, parameter.name), copyPoolString(pool, parameter.semantic), type});
    }
    copy->m_mangledName.assign(m_mangledName.data(), m_mangledName.size());
    return copy;
}

// --- levels ----------------------------------------------------------------------------

SymbolTableLevel::SymbolTableLevel(PoolAllocator& pool)
    : m_pool(pool), m_symbols(KeyLess(), Map::allocator_type(pool))
{
}

SymbolTableLevel::~SymbolTableLevel()
{
    // Symbols still in the map die with the level; one that must live on has to be taken out with
    // remove first.
    for (auto& entry : m_symbols)
        delete entry.second;
}

bool SymbolTableLevel::insert(TSymbol* symbol)
{
    const PoolString& key = symbol->getKey();
    // On a duplicate key the first symbol stays, and the new one is not taken over: it remains the
    // caller's.
    if (m_symbols.find(std::string_view(key)) != m_symbols.end())
        return false;
    m_symbols.emplace(PoolString(key.data(), key.size(), PoolStlAllocator<char>(m_pool)), symbol);
    return true;
}

TSymbol* SymbolTableLevel::find(std::string_view key) const
{
    auto it = m_symbols.find(key);
    return it == m_symbols.end() ? nullptr : it->second;
}

TSymbol* SymbolTableLevel::remove(std::string_view key)
{
    auto it = m_symbols.find(key);
    if (it == m_symbols.end())
        return nullptr;
    // Erasing drops only the map entry, so the symbol itself passes to the caller.
    TSymbol* symbol = it->second;
    m_symbols.erase(it);
    return symbol;
}

void SymbolTableLevel::relateToOperator(std::string_view name, int32_t op)
{
    // Walks the whole level because the plain name is compared, not the key: every overload of
    // that name gets the code.
    for (auto& entry : m_symbols)
        if (entry.second->isFunction() && std::string_view(entry.second->getName()) == name)
            static_cast<TFunction*>(entry.second)->setOperator(op);
}

void SymbolTableLevel::listByLine(std::vector<LineEntry>& out) const
{
    out.clear();
    for (const auto& entry : m_symbols) {
        TSymbol* symbol = entry.second;
        if (symbol->isVariable()) {
            out.push_back({symbol, false, static_cast<TVariable*>(symbol)->getType().loc.line});
        } else if (symbol->isFunction()) {
            const auto* function = static_cast<TFunction*>(symbol);
            out.push_back({symbol, false, function->declarationLoc.line});
            if (function->definitionLoc.line != function->declarationLoc.line)
                out.push_back({symbol, true, function->definitionLoc.line});
        }
    }
    // Stable, so that symbols of the same line keep the map's order.
    std::stable_sort(out.begin(), out.end(), [](const LineEntry& a, const LineEntry& b) { return a.line < b.line; });
}

// Narrows the candidates one argument at a time instead of adding up ranks, so arguments early in
// the order outweigh later ones. For a call f(float3, int) with f(float3, float) and f(float, int)
// declared, the float3 ranks 1 and 2, and f(float3, float) wins although its second argument needs
// a conversion. Null with ambiguous false means that no function here has this name and argument
// count.
TFunction* SymbolTableLevel::findOverload(const TFunction& call, bool& ambiguous) const
{
    ambiguous = false;
    const size_t argumentCount = call.getParameterCount();
    std::vector<const TFunction*> candidates;
    for (const auto& entry : m_symbols) {
        if (!entry.second->isFunction())
            continue;
        const auto* function = static_cast<const TFunction*>(entry.second);
        if (function->getName() == call.getName() && function->getParameterCount() == argumentCount)
            candidates.push_back(function);
    }
    if (candidates.empty())
        return nullptr;

    // Samplers, structures and void first, then the widest numeric arguments.
    std::vector<size_t> order(argumentCount);
    for (size_t i = 0; i < argumentCount; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const TypeWord wa = call.getParameter(a).type->word, wb = call.getParameter(b).type->word;
        const bool numericA = isNumeric(wa.basicType()), numericB = isNumeric(wb.basicType());
        if (numericA != numericB)
            return !numericA;
        if (!numericA)
            return false;
        return componentsOf(wa) > componentsOf(wb);
    });

    std::vector<int> ranks;
    for (size_t argument : order) {
        const TShaderType& argumentType = *call.getParameter(argument).type;
        ranks.clear();
        for (const TFunction* candidate : candidates)
            ranks.push_back(conversionRank(argumentType, *candidate->getParameter(argument).type));
        // Keeps the candidates that share the best rank for this argument. When all of them rank
        // 0, none is dropped and the next argument decides.
        for (int k = 1; k <= 5; ++k) {
            if (std::find(ranks.begin(), ranks.end(), k) == ranks.end())
                continue;
            size_t kept = 0;
            for (size_t i = 0; i < candidates.size(); ++i)
                if (ranks[i] == k)
                    candidates[kept++] = candidates[i];
            candidates.resize(kept);
            break;
        }
    }

    if (candidates.size() == 1)
        return const_cast<TFunction*>(candidates.front());
    ambiguous = candidates.size() > 1;
    return nullptr;
}

// --- table -----------------------------------------------------------------------------

SymbolTable::~SymbolTable()
{
    while (!m_levels.empty())
        pop();
}

void SymbolTable::push() { m_levels.push_back(new (m_pool) SymbolTableLevel(m_pool)); }

void SymbolTable::pop()
{
    if (m_levels.empty())
        return;
    // Shared levels lie at the bottom, so the top one is owned exactly while the stack is taller
    // than the shared count. With 2 shared levels and 1 own, the first pop deletes and the second
    // only lowers the count to 1.
    if (m_levels.size() > m_sharedLevels)
        delete m_levels.back();
    else
        --m_sharedLevels;
    m_levels.pop_back();
}

void SymbolTable::shareLevelsOf(const SymbolTable& source)
{
    while (!m_levels.empty())
        pop();
    // Copies pointers, not levels: the source has to keep them alive, and a push must come before
    // any insert, or the symbol would land in the source's top level.
    m_levels = source.m_levels;
    m_sharedLevels = m_levels.size();
    m_uniqueId = source.m_uniqueId;
}

bool SymbolTable::insert(TSymbol* symbol)
{
    if (m_levels.empty())
        return false;
    // The id is taken before the level checks for a duplicate, so a rejected symbol uses one up
    // and ids may have gaps.
    symbol->setUniqueId(++m_uniqueId);
    return m_levels.back()->insert(symbol);
}

TSymbol* SymbolTable::find(std::string_view key, size_t* levelIndex) const
{
    // Index 0 is the outermost level. Starting at the top lets an inner symbol hide an outer one;
    // levelIndex stays untouched when nothing is found.
    for (size_t i = m_levels.size(); i-- > 0;) {
        if (TSymbol* symbol = m_levels[i]->find(key)) {
            if (levelIndex != nullptr)
                *levelIndex = i;
            return symbol;
        }
    }
    return nullptr;
}

void SymbolTable::copyFrom(const SymbolTable& source, PoolAllocator& pool)
{
    m_uniqueId = source.m_uniqueId;
    // The copies go on top of the levels already present and count as owned, so pop deletes them.
    for (const SymbolTableLevel* sourceLevel : source.m_levels) {
        auto* level = new (pool) SymbolTableLevel(pool);
        // Inserts into the level itself, since the table's own insert would renumber the clones.
        sourceLevel->forEach([&](const TSymbol* symbol) { level->insert(symbol->cloneInPool(pool)); });
        m_levels.push_back(level);
    }
}
