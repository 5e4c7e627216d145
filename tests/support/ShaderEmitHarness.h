/*
 * One call to emit carries a source from parsing to finished text: numeric uniforms are moved into
 * constant buffers, the functions are generated, and main_vp and main_fp are optimised and linked
 * against each other. Text pieces are then collected in separate buffers and joined once per
 * stage. Both stages share the code generator's type registry, which holds the interface usage
 * marks and the constant buffers, so a change made for one stage can affect the other. The text
 * comes back by value, while the harness keeps pointers to the two stage programs so that listing
 * can show their code afterwards.
 */
#pragma once

// Takes a shading-language program through front end, code generator, optimiser and stage
// link, then prints both stage texts with the code emitter, splicing the sections in the
// stage text order. The compile driver does the same for the engine; tests use this one.

#include "ShaderCodegenHarness.h"

#include "base/render/ConstantBufferLayout.h"
#include "base/shader/frontend/ShaderType.h"
#include "base/shader/ir/IRTargetText.h"
#include "base/shader/ir/ShaderCodeEmitter.h"

#include <string>
#include <vector>

namespace test
{
// What one emit call yields. ok turns true only at the very end, so after an early return the
// fields filled up to then hold partial results and why names the step that stopped.
struct EmittedProgram
{
    bool ok = false;
    std::string vertex;
    std::string fragment;
    uint32_t attributeMask = 0;
    // Holds only buffers that have entries, in the order their blocks were numbered, so the index
    // here equals the block number.
    std::vector<ConstantBufferLayout> layouts;
    ShaderOutputUsage fragmentUsage;
    std::vector<ShaderResourceBinding> vertexResources;
    std::vector<ShaderResourceBinding> fragmentResources;
    std::string why;
};

class EmitHarness
{
public:
    // Whole compile for one kind. A failure says why in result.why.
    EmittedProgram emit(const std::string& source, ShaderTargetKind kind)
    {
        EmittedProgram result;
        if (!codegen.parse(source)) {
            result.why = "parse: " + codegen.infoLog();
            return result;
        }
        // Must run between parsing and generation: it reads the globals the parse left in the
        // symbol table and changes both that table and the registry, which the generator is then
        // given.
        moveUniformsIntoBuffers();
        codegen.generateAll();
        vertexProgram = codegen.program("main_vp");
        fragmentProgram = codegen.program("main_fp");
        // A null program means either that the source defines no such function or that its
        // generation failed; the info log tells which more closely.
        if (vertexProgram == nullptr || fragmentProgram == nullptr) {
            result.why = "no main_vp or main_fp: " + codegen.infoLog();
            return result;
        }
        vertexProgram->optimize(true);
        fragmentProgram->optimize(true);
        const uint8_t keep[8] = {0, 1, 0, 1, 1, 1, 1, 1};
        // Removing dead writes in one stage can leave its own inputs unread, which can make
        // further interface members dead, so usage is counted afresh each round until the link
        // reports no change. Sixteen rounds is the upper limit; reaching it is not treated as a
        // failure.
        for (int round = 0; round < 16; ++round) {
            resetInterfaceUsage(codegen.registry);
            vertexProgram->markInterfaceUsage(UsageVertexRead, UsageVertexWrite);
            fragmentProgram->markInterfaceUsage(UsageFragmentRead, 0);
            // The position output counts as read even though no fragment code need read it, so the
            // link does not take the vertex stage's write to it for a dead one.
            markSemanticUsage(codegen.registry, "BX_OUT_POSITION", UsageFragmentRead);
            if (!linkStageInterfaces(codegen.registry, keep, nullptr))
                break;
            vertexProgram->removeDeadInterfaceWrites();
            fragmentProgram->removeDeadInterfaceWrites();
            vertexProgram->simplify(true);
            fragmentProgram->simplify(true);
        }

        ShaderOutputUsage vertexUsage;
        // Scanned after the link rounds, because these may have removed output writes that the
        // interface text would otherwise still declare.
        ShaderCodeEmitter::scanOutputUsage(*vertexProgram, vertexUsage);
        ShaderCodeEmitter::scanOutputUsage(*fragmentProgram, result.fragmentUsage);
        const bool glsl =
            kind == SHADER_TARGET_GLSL || kind == SHADER_TARGET_GLSL_ES || kind == SHADER_TARGET_VULKAN_GLSL;

        ChunkedTextBuffer vertexInterface, fragmentInterface, shared, prelude;
        if (glsl) {
            ShaderCodeEmitter::emitGlslInterface(*vertexProgram, vertexInterface, true, vertexUsage,
                                                 kind == SHADER_TARGET_GLSL_ES);
            ShaderCodeEmitter::emitGlslInterface(*fragmentProgram, fragmentInterface, false, result.fragmentUsage,
                                                 kind == SHADER_TARGET_GLSL_ES);
        }
        result.attributeMask = ShaderCodeEmitter::emitStructDefinitions(codegen.registry, shared, kind);
        uint32_t number = 0;
        for (IRStructType* buffer : codegen.registry.getConstantBuffers()) {
            ConstantBufferLayout layout(buffer->name);
            if (!declareConstantBufferLayout(*buffer, layout)) {
                result.why = "constant buffer " + buffer->name;
                return result;
            }
            // An empty buffer is skipped before it takes a number. With three buffers of which the
            // second is empty, the first gets 0 and the third gets 1, matching their places in
            // result.layouts.
            if (layout.getNumEntries() == 0)
                continue;
            ShaderCodeEmitter::emitConstantBufferBlock(layout, number++, kind, shared);
            result.layouts.push_back(layout);
        }
        if (kind == SHADER_TARGET_METAL)
            ShaderCodeEmitter::emitMetalOutputStruct(result.fragmentUsage, shared);
        // Comes before the resources are collected and the functions printed, so that both work on
        // the code in its last form.
        vertexProgram->finalPass();
        fragmentProgram->finalPass();
        ShaderCodeEmitter::emitPrelude(codegen.usedBuiltins, kind, prelude);

        ChunkedTextBuffer vertexFunction, fragmentFunction, vertexReserved, fragmentReserved;
        ShaderCodeEmitter::collectStageResources(*vertexProgram, kind, result.vertexResources);
        ShaderCodeEmitter::collectStageResources(*fragmentProgram, kind, result.fragmentResources);
        bool printed = ShaderCodeEmitter::emitProgram(*vertexProgram, vertexFunction, vertexReserved, result.layouts,
                                                      kind, result.vertexResources, vertexUsage, true);
        // The call stands to the left of && so that the fragment stage is printed even when the
        // vertex stage failed. With printed false from the vertex stage, the fragment text is
        // still produced and the result stays false.
        printed = ShaderCodeEmitter::emitProgram(*fragmentProgram, fragmentFunction, fragmentReserved,
                                                 result.layouts, kind, result.fragmentResources,
                                                 result.fragmentUsage, false) &&
                  printed;
        // For a kind that is neither GLSL nor Metal these stay empty and add nothing to the text.
        ChunkedTextBuffer vertexMain, fragmentMain;
        if (glsl) {
            ShaderCodeEmitter::emitGlslMain(*vertexProgram, vertexMain, kind, true);
            ShaderCodeEmitter::emitGlslMain(*fragmentProgram, fragmentMain, kind, false);
        } else if (kind == SHADER_TARGET_METAL) {
            ShaderCodeEmitter::emitMetalEntry(*vertexProgram, vertexMain, result.layouts, result.vertexResources,
                                              true);
            ShaderCodeEmitter::emitMetalEntry(*fragmentProgram, fragmentMain, result.layouts,
                                              result.fragmentResources, false);
        }
        ChunkedTextBuffer vertexDeclarations, fragmentDeclarations;
        ShaderCodeEmitter::emitResourceDeclarations(result.vertexResources, kind, true, vertexDeclarations);
        ShaderCodeEmitter::emitResourceDeclarations(result.fragmentResources, kind, false, fragmentDeclarations);

        result.vertex = splice(vertexInterface, prelude, vertexReserved, vertexDeclarations, shared, vertexFunction,
                               vertexMain);
        result.fragment = splice(fragmentInterface, prelude, fragmentReserved, fragmentDeclarations, shared,
                                 fragmentFunction, fragmentMain);
        // The texts are already in place here, so a failed print still leaves them for a test to
        // show.
        result.ok = printed;
        if (!printed)
            result.why = "emitProgram failed";
        return result;
    }

    // The final intermediate code of a stage, for failure messages.
    std::string listing(bool vertex) const
    {
        // Shows the code as far as emit got: after a constant buffer failure, for instance, it is
        // the linked code without the final pass.
        const IRProgram* p = vertex ? vertexProgram : fragmentProgram;
        if (p == nullptr)
            return "<none>";
        ChunkedTextBuffer sink;
        p->dump(sink);
        std::string out;
        sink.toString(out);
        return out;
    }

    CodegenHarness codegen;
    // Both pointers come from codegen's program map and are not freed here. A parse failure
    // returns before they are set, so they keep their former values, null on a fresh harness.
    IRProgram* vertexProgram = nullptr;
    IRProgram* fragmentProgram = nullptr;

private:
    // Numeric uniforms become members of their named buffer, or of "UserConstants".
    void moveUniformsIntoBuffers()
    {
        SymbolTable& table = codegen.symbols();
        if (table.getLevelCount() < 3)
            return;
        std::vector<SymbolTableLevel::LineEntry> entries;
        // Listed into a vector first because the loop removes entries from this level.
        table.getLevel(2).listByLine(entries);
        for (const SymbolTableLevel::LineEntry& entry : entries) {
            if (entry.symbol == nullptr || !entry.symbol->isVariable())
                continue;
            auto* variable = static_cast<TVariable*>(entry.symbol);
            // Uniforms of user types or of other basic types stay in the table as globals.
            const TypeWord word = variable->getType().word;
            if (variable->isUserType() || word.qualifier() != QualUniform || word.basicType() < 1 ||
                word.basicType() > 4)
                continue;
            const PoolString* semantic = variable->getSemantic();
            // A uniform "tint" with the semantic "PerDraw" becomes member tint of buffer PerDraw;
            // without a semantic it goes to UserConstants. Uniforms with the same semantic share
            // one buffer.
            const std::string bufferName =
                semantic != nullptr && !semantic->empty() ? std::string(semantic->data(), semantic->size())
                                                          : std::string("UserConstants");
            const std::string name(variable->getName().data(), variable->getName().size());
            const IRType* type = codegen.registry.typeOf(variable->getType());
            addConstantBufferMember(*codegen.registry.findOrAddConstantBuffer(bufferName), name, type);
            // Done last, after name and type have been read from the variable. From here on the
            // name exists only as a buffer member, not also as a global.
            table.getLevel(2).remove(name);
        }
    }

    // The prelude and shared text go into both stages, so they are copied and left intact for the
    // second call. The other buffers belong to one stage and are passed as changeable, so the
    // caller does not use them again.
    static std::string splice(ChunkedTextBuffer& interface, const ChunkedTextBuffer& prelude,
                              ChunkedTextBuffer& reserved, ChunkedTextBuffer& declarations,
                              const ChunkedTextBuffer& shared, ChunkedTextBuffer& function, ChunkedTextBuffer& main)
    {
        ChunkedTextBuffer text;
        text.appendBuffer(interface);
        text.copyFrom(prelude);
        text.appendBuffer(reserved);
        text.appendBuffer(declarations);
        text.copyFrom(shared);
        text.appendBuffer(function);
        text.appendBuffer(main);
        std::string out;
        text.toString(out);
        return out;
    }
};
} // namespace test
