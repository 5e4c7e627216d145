/*
 * Compiles one source with a vertex and a fragment entry into two target texts. Control runs from
 * parsing through regrouping of uniforms, IR generation and interface linking to emission, where
 * pieces gather in per-stage buffers that are spliced at the very end. Both stages share one type
 * registry, so pruned structures and constant buffers agree between them. Uniforms must sit in
 * their buffers before functions are generated, and pruning must finish before text is emitted. A
 * failure can leave the layouts partly filled.
 */
#include "base/shader/ShaderCompileDriver.h"

#include "base/log/LogManager.h"
#include "base/shader/codegen/CreateIR.h"
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/IRTargetText.h"
#include "base/shader/ir/IRType.h"
#include "base/shader/ir/ShaderCodeEmitter.h"
#include "base/string/ChunkedTextBuffer.h"

#include <chrono>
#include <cstring>
#include <set>
#include <string_view>

namespace
{
constexpr const char* DefaultConstantBuffer = "UserConstants";
constexpr const char* VertexEntry = "main_vp";
constexpr const char* FragmentEntry = "main_fp";
constexpr size_t GlobalLevel = 2;
// Whether an interface member stays, by its usage marks: written but never read goes.
constexpr uint8_t KeepByUsage[8] = {0, 1, 0, 1, 1, 1, 1, 1};

uint64_t nowUs()
{
    // The steady clock never runs backwards, so the difference of two readings cannot go below
    // zero.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool isGlsl(ShaderTargetKind kind)
{
    return kind == SHADER_TARGET_GLSL || kind == SHADER_TARGET_GLSL_ES || kind == SHADER_TARGET_VULKAN_GLSL;
}

std::string_view nameOf(const TSymbol& symbol) { return {symbol.getName().data(), symbol.getName().size()}; }

// The symbols of the program's global level in declaration order, each once.
std::vector<TSymbol*> collectGlobals(SymbolTableLevel& level)
{
    std::vector<SymbolTableLevel::LineEntry> entries;
    level.listByLine(entries);
    std::vector<TSymbol*> symbols;
    std::set<TSymbol*> seen;
    // The set only detects repeats. The order comes from the vector, since the set sorts by
    // address and would make buffer numbering vary between runs.
    for (const SymbolTableLevel::LineEntry& entry : entries)
        if (seen.insert(entry.symbol).second)
            symbols.push_back(entry.symbol);
    return symbols;
}

bool isConstantBufferMember(const TSymbol& symbol)
{
    if (!symbol.isVariable())
        return false;
    const auto& variable = static_cast<const TVariable&>(symbol);
    const TypeWord word = variable.getType().word;
    // The range test depends on the order of the basic type enumerators: inserting one between
    // BasicFloat and BasicBool would turn uniforms of that type into buffer members too.
    return !variable.isUserType() && word.qualifier() == QualUniform && word.basicType() >= BasicFloat &&
           word.basicType() <= BasicBool;
}

// The one function of the name on the level; null for none or several.
TFunction* findEntryFunction(const SymbolTableLevel& level, const char* name)
{
    TFunction* found = nullptr;
    uint32_t count = 0;
    // The walk goes on after a hit so that overloads are noticed: two functions named main_vp give
    // a count of 2 and thus null, which compile reports as an error.
    level.forEach([&](TSymbol* symbol) {
        if (symbol->isFunction() && nameOf(*symbol) == name) {
            found = static_cast<TFunction*>(symbol);
            ++count;
        }
    });
    return count == 1 ? found : nullptr;
}

// Everything one stage's text is spliced from.
struct StageTexts
{
    ChunkedTextBuffer interface;
    ChunkedTextBuffer reserved;
    ChunkedTextBuffer resources;
    ChunkedTextBuffer function;
    ChunkedTextBuffer main;
};

// Fixes the order of the final text, whatever order the pieces were produced in. The prelude and
// the shared text go into both stages, so they are copied and stay intact for the second call.
void splice(StageTexts& stage, const ChunkedTextBuffer& prelude, const ChunkedTextBuffer& shared, std::string& out)
{
    ChunkedTextBuffer text;
    text.appendBuffer(stage.interface);
    text.copyFrom(prelude);
    text.appendBuffer(stage.reserved);
    text.appendBuffer(stage.resources);
    text.copyFrom(shared);
    text.appendBuffer(stage.function);
    text.appendBuffer(stage.main);
    text.toString(out);
}
// A scalar is written with no columns or with one: the layout places both alike.
bool sameShape(const ConstantBufferEntry& a, const ConstantBufferEntry& b)
{
    // With 0 rows, 1 column is treated as 0 columns, so both spellings of a scalar compare equal;
    // 3 and 4 columns still differ.
    const auto columns = [](const ConstantBufferEntry& e) { return e.rows == 0 && e.columns == 1 ? 0u : e.columns; };
    return a.rows == b.rows && columns(a) == columns(b) && a.arrayCount == b.arrayCount;
}
} // namespace

// The check runs one way: each field in use must exist in the predefined layout with the same
// shape, while predefined fields that the shader leaves out are accepted. Offsets are replaced
// entry by entry, so a failure can leave earlier entries already changed.
bool ShaderCompileDriver::matchPredefinedLayout(ConstantBufferLayout& layout, const ConstantBufferLayout& predefined)
{
    for (uint32_t i = 0; i < layout.getNumEntries(); ++i) {
        const ConstantBufferEntry& entry = layout.getEntry(i);
        uint32_t index = 0;
        if (!predefined.findEntry(entry.name, index)) {
            LogManager::getInstance().printError(
                "Error: Constant buffer '%s' has to match predefined version, but used field '%s' is not expected\n",
                layout.getName().c_str(), entry.name.c_str());
            return false;
        }
        const ConstantBufferEntry& expected = predefined.getEntry(index);
        if (!sameShape(entry, expected)) {
            LogManager::getInstance().printError(
                "Error: Constant buffer '%s' has to match predefined version, but type of field '%s' is incorrect\n",
                layout.getName().c_str(), entry.name.c_str());
            return false;
        }
        // A shader that uses only a field predefined at offset 32 would otherwise have placed it
        // by its own, shorter list. Taking the predefined offset keeps it in step with data filled
        // by the full layout.
        layout.setEntryOffset(i, expected.offset);
    }
    return true;
}

bool ShaderCompileDriver::compile(const char* source, ShaderTargetKind kind, const ConstantBufferLayoutMap& predefined,
                                  std::string& vertexText, std::string& fragmentText,
                                  std::vector<ConstantBufferLayout>& layouts, uint32_t& attributeMask,
                                  ChunkedTextBuffer* dump, uint64_t& parseTimeUs)
{
    if (source == nullptr)
        return false;
    if (ShaderFrontEnd::getBuiltIns() == nullptr) {
        LogManager::getInstance().printError("Error: Could not parse BXSL program.\n%s\n",
                                             "The shader front end is not initialised.");
        return false;
    }
    auto unit = std::make_unique<FrontEndCompilation>();
    const uint64_t parseStart = nowUs();
    if (!unit->parseSource(source) || unit->getContext().reportRecursiveCalls()) {
        const std::string message = "Error: Could not parse BXSL program.\n" + unit->getInfoLog() + "\n";
        LogManager::getInstance().writeError(message.c_str(), static_cast<uint32_t>(message.size()));
        return false;
    }
    // Set only after a successful parse; on the earlier returns the caller's value stays.
    parseTimeUs = nowUs() - parseStart;

    SymbolTable& symbols = unit->getSymbolTable();
    // Levels count from 0, so level 2 exists only when the table has at least three.
    if (symbols.getLevelCount() <= GlobalLevel)
        return false;
    SymbolTableLevel& globals = symbols.getLevel(GlobalLevel);
    // The loop below removes uniforms from the level, so it walks this separate list instead of
    // the level itself.
    const std::vector<TSymbol*> collected = collectGlobals(globals);

    IRTypeRegistry context;
    // Handed to the generator here and read again by emitPrelude, so the prelude can only be
    // written after the functions have been generated.
    uint8_t usedBuiltins[CreateIR::UsedBuiltinCount] = {};
    CreateIR generator(symbols, usedBuiltins, context);

    // Loose uniforms become constant-buffer members, numbered by their buffer's first member.
    std::vector<TSymbol*> functions;
    for (TSymbol* symbol : collected) {
        if (symbol->isFunction()) {
            functions.push_back(symbol);
            continue;
        }
        if (!isConstantBufferMember(*symbol))
            continue;
        auto* variable = static_cast<TVariable*>(symbol);
        const PoolString* bufferName = variable->getSemantic();
        // A uniform's semantic names its buffer; one without a semantic, or with an empty one,
        // goes to UserConstants.
        const std::string buffer = bufferName != nullptr && bufferName->size() != 0
                                       ? std::string(bufferName->data(), bufferName->size())
                                       : std::string(DefaultConstantBuffer);
        // Name and type are taken while the variable still exists. It is then removed from the
        // level before it is deleted, so that the level keeps no pointer to it.
        const std::string name(nameOf(*variable));
        const IRType* type = context.typeOf(variable->getType());
        globals.remove(name);
        addConstantBufferMember(*context.findOrAddConstantBuffer(buffer), name, type);
        delete variable;
    }
    // Generation waits until all loose uniforms have moved, so a function also finds those
    // declared below it as buffer members. Functions that are declared without a body are passed
    // over.
    for (TSymbol* symbol : functions) {
        auto* function = static_cast<TFunction*>(symbol);
        if (function->getDefinition() != nullptr)
            generator.generateFunction(*function);
    }

    IRProgram* stages[2] = {nullptr, nullptr};
    const char* entryNames[2] = {VertexEntry, FragmentEntry};
    for (int stage = 0; stage < 2; ++stage) {
        TFunction* entry = findEntryFunction(globals, entryNames[stage]);
        if (entry == nullptr) {
            LogManager::getInstance().printError("Error: BXSL program needs exactly one function '%s'.\n",
                                                 entryNames[stage]);
            return false;
        }
        const PoolString& mangled = entry->getMangledName();
        // Programs are found by mangled name, because the plain name does not tell overloads
        // apart.
        stages[stage] = context.findProgram(std::string(mangled.data(), mangled.size()));
        // Generating it failed; its reason is logged.
        if (stages[stage] == nullptr)
            return false;
        // Semantics live on structure members only: a loose parameter would reach no back end's
        // stage interface, and its text would not compile.
        for (const IRParameter& parameter : stages[stage]->getParameters())
            if (parameter.name != "$rv" && (parameter.type == nullptr || parameter.type->category != IRTC_Struct)) {
                LogManager::getInstance().printError(
                    "Error: Stage function '%s' takes '%s' outside a structure; stage inputs are structure members.\n",
                    entryNames[stage], parameter.name.c_str());
                return false;
            }
    }
    IRProgram& vertex = *stages[0];
    IRProgram& fragment = *stages[1];
    vertex.optimize(true);
    fragment.optimize(true);

    std::vector<std::string> protectedNames;
    for (const auto& layout : predefined)
        protectedNames.push_back(layout.first);
    // One round may not be enough. Suppose the fragment stage never reads a member A, and the
    // vertex stage reads an input B only to compute A: dropping the write to A leaves the read of
    // B dead, and only the next round sees B as unused. Marks are therefore cleared and collected
    // anew each time, until linking reports nothing more to do.
    for (;;) {
        resetInterfaceUsage(context);
        vertex.markInterfaceUsage(UsageVertexRead, UsageVertexWrite);
        fragment.markInterfaceUsage(UsageFragmentRead, 0);
        // The position output is never dropped, whoever reads it.
        markSemanticUsage(context, "BX_OUT_POSITION", UsageFragmentRead);
        if (!linkStageInterfaces(context, KeepByUsage, &protectedNames))
            break;
        vertex.removeDeadInterfaceWrites();
        fragment.removeDeadInterfaceWrites();
        vertex.simplify(true);
        fragment.simplify(true);
    }

    // Scanned after the loop, because outputs that pruning removed must not count as used.
    ShaderOutputUsage usage[2];
    ShaderCodeEmitter::scanOutputUsage(vertex, usage[0]);
    ShaderCodeEmitter::scanOutputUsage(fragment, usage[1]);

    StageTexts texts[2];
    ChunkedTextBuffer shared;
    ChunkedTextBuffer prelude;
    if (isGlsl(kind)) {
        ShaderCodeEmitter::emitGlslInterface(vertex, texts[0].interface, true, usage[0], kind == SHADER_TARGET_GLSL_ES);
        ShaderCodeEmitter::emitGlslInterface(fragment, texts[1].interface, false, usage[1],
                                             kind == SHADER_TARGET_GLSL_ES);
    }
    attributeMask = ShaderCodeEmitter::emitStructDefinitions(context, shared, kind);

    // The layouts returned to the caller hold the fields in use, while this list holds what the
    // text declares: the full predefined layout where there is one. With 2 of 10 predefined fields
    // in use, the caller gets 2 entries and the block declares 10, with the offsets of the 2
    // agreeing.
    std::vector<ConstantBufferLayout> printed;
    for (const IRStructType* buffer : context.getConstantBuffers()) {
        layouts.emplace_back(buffer->name);
        if (!declareConstantBufferLayout(*buffer, layouts.back()))
            return false;
        // Every member was pruned: no block, no number.
        if (layouts.back().getNumEntries() == 0) {
            layouts.pop_back();
            continue;
        }
        auto found = predefined.find(buffer->name);
        if (found != predefined.end()) {
            if (!matchPredefinedLayout(layouts.back(), found->second))
                return false;
            printed.push_back(found->second);
        } else {
            printed.push_back(layouts.back());
        }
        // The number is the buffer's position among those printed, so an empty buffer leaves no
        // gap: if the second of three is dropped, the third gets number 1.
        ShaderCodeEmitter::emitConstantBufferBlock(printed.back(), static_cast<uint32_t>(printed.size() - 1), kind,
                                                   shared);
    }
    if (kind == SHADER_TARGET_METAL)
        ShaderCodeEmitter::emitMetalOutputStruct(usage[1], shared);

    // Runs after the interface is settled, so the dump shows the programs in the form that
    // emission works from.
    for (IRProgram* program : stages) {
        program->finalPass();
        if (dump != nullptr)
            program->dump(*dump);
    }
    ShaderCodeEmitter::emitPrelude(usedBuiltins, kind, prelude);

    std::vector<ShaderResourceBinding> resources[2];
    for (int stage = 0; stage < 2; ++stage) {
        const bool isVertex = stage == 0;
        // The bindings must be collected first, since emitProgram and the Metal entry both take
        // them.
        ShaderCodeEmitter::collectStageResources(*stages[stage], kind, resources[stage]);
        if (!ShaderCodeEmitter::emitProgram(*stages[stage], texts[stage].function, texts[stage].reserved, printed, kind,
                                            resources[stage], usage[stage], isVertex))
            return false;
    }
    for (int stage = 0; stage < 2; ++stage) {
        const bool isVertex = stage == 0;
        // For kinds that are neither GLSL nor Metal the main buffer stays empty, and splicing adds
        // nothing for it.
        if (isGlsl(kind))
            ShaderCodeEmitter::emitGlslMain(*stages[stage], texts[stage].main, kind, isVertex);
        else if (kind == SHADER_TARGET_METAL)
            ShaderCodeEmitter::emitMetalEntry(*stages[stage], texts[stage].main, printed, resources[stage], isVertex);
    }
    for (int stage = 0; stage < 2; ++stage)
        ShaderCodeEmitter::emitResourceDeclarations(resources[stage], kind, stage == 0, texts[stage].resources);

    // The two strings are first written here, so every failure above leaves them as the caller
    // passed them.
    splice(texts[0], prelude, shared, vertexText);
    splice(texts[1], prelude, shared, fragmentText);
    return true;
}

// Wraps compile so that the dump reads in order: the source, the programs that compile dumps
// itself, then both final texts. Without a dump it is a plain call.
bool ShaderCompileDriver::compileWithDump(const char* source, ShaderTargetKind kind,
                                          const ConstantBufferLayoutMap& predefined, std::string& vertexText,
                                          std::string& fragmentText, std::vector<ConstantBufferLayout>& layouts,
                                          uint32_t& attributeMask, ChunkedTextBuffer* dump, uint64_t& parseTimeUs)
{
    if (dump == nullptr)
        return compile(source, kind, predefined, vertexText, fragmentText, layouts, attributeMask, nullptr,
                       parseTimeUs);
    dump->append("// INPUT PROGRAM\n\n");
    // A null source is dumped as empty text; compile then rejects it.
    dump->append(source != nullptr ? source : "");
    dump->append("\n\n\n");
    const bool result =
        compile(source, kind, predefined, vertexText, fragmentText, layouts, attributeMask, dump, parseTimeUs);
    // The texts are appended even after a failure, and then show whatever the strings held before
    // the call.
    dump->append("// VERTEX SHADER\n\n");
    dump->append(vertexText.c_str());
    dump->append("\n");
    dump->append("// FRAGMENT SHADER\n\n");
    dump->append(fragmentText.c_str());
    dump->append("\n");
    return result;
}
