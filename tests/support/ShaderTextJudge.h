#pragma once

// Stage texts judged by the outside compiler of their language: glslangValidator for GLSL 450
// and GLSL ES 320, glslangValidator -V and spirv-val for Vulkan GLSL, glslangValidator -D for
// HLSL, and the C++ compiler over the stand-in's Metal standard library for Metal. Texts are
// gathered first and judged together: equal texts once, the Metal ones in a few compiler runs,
// each text in a namespace of its own.

#include "base/shader/ir/ShaderCodeEmitter.h"
#include "tests/support/TestSupport.h"

#include <set>
#include <string>
#include <vector>

namespace test
{
class ShaderTextJudge
{
public:
    // The tools the kinds need; a missing one is named in the result (the tests require it).
    static std::string missingTools()
    {
        std::string missing;
        for (const char* tool : {"glslangValidator", "spirv-val"})
            if (!haveTool(tool))
                missing += std::string(tool) + " ";
        return missing;
    }

    static bool judged(ShaderTargetKind kind)
    {
        return kind == SHADER_TARGET_GLSL || kind == SHADER_TARGET_GLSL_ES || kind == SHADER_TARGET_VULKAN_GLSL ||
               kind == SHADER_TARGET_HLSL || kind == SHADER_TARGET_METAL;
    }

    // One stage text of a kind; what names it in the problems.
    void add(const std::string& what, ShaderTargetKind kind, bool fragment, const std::string& text)
    {
        if (!judged(kind) || !m_seen.insert(std::to_string(kind) + (fragment ? "f" : "v") + text).second)
            return;
        m_texts.push_back(Text{what, kind, fragment, text});
    }

    // Every rejected text with the tool's words; empty when all were accepted.
    std::vector<std::string> problems()
    {
        std::vector<std::string> found;
        std::vector<const Text*> metal;
        for (const Text& t : m_texts) {
            if (t.kind == SHADER_TARGET_METAL) {
                metal.push_back(&t);
                continue;
            }
            const std::string log = judgeOne(t);
            if (!log.empty())
                found.push_back(describe(t) + log + "\n" + t.text);
        }
        const size_t batch = 48;
        for (size_t start = 0; start < metal.size(); start += batch) {
            std::vector<const Text*> part(metal.begin() + static_cast<std::ptrdiff_t>(start),
                                          metal.begin() + static_cast<std::ptrdiff_t>(std::min(metal.size(), start + batch)));
            if (judgeMetal(part).empty())
                continue;
            // Something in the batch failed: each text alone says which.
            for (const Text* t : part) {
                const std::string log = judgeMetal({t});
                if (!log.empty())
                    found.push_back(describe(*t) + log + "\n" + t->text);
            }
        }
        m_texts.clear();
        return found;
    }

    static std::string metalHeaderFolder() { return std::string(ENGINE_SOURCE_DIR) + "/platform/linux/metal/stdlib"; }

private:
    struct Text
    {
        std::string what;
        ShaderTargetKind kind;
        bool fragment;
        std::string text;
    };

    static std::string describe(const Text& t)
    {
        return t.what + ", kind " + std::to_string(t.kind) + (t.fragment ? ", fragment:\n" : ", vertex:\n");
    }

    std::string judgeOne(const Text& t)
    {
        const std::string stem = m_dir.file("t" + std::to_string(m_count++));
        const char* stage = t.fragment ? "frag" : "vert";
        const std::string define = t.fragment ? "#define BX_FRAGMENT_SHADER 1\n" : "#define BX_VERTEX_SHADER 1\n";
        int code = 0;
        std::string log;
        switch (t.kind) {
        case SHADER_TARGET_GLSL:
        case SHADER_TARGET_GLSL_ES:
            writeFile(stem + "." + stage,
                      (t.kind == SHADER_TARGET_GLSL ? "#version 450\n" : "#version 320 es\n") + define + t.text);
            log = runCommand("glslangValidator " + stem + "." + stage + " 2>&1", &code);
            break;
        case SHADER_TARGET_VULKAN_GLSL:
            writeFile(stem + "." + stage, "#version 450\n" + define + t.text);
            log = runCommand("glslangValidator -V -o " + stem + ".spv " + stem + "." + stage + " 2>&1", &code);
            if (code == 0)
                log = runCommand("spirv-val " + stem + ".spv 2>&1", &code);
            break;
        case SHADER_TARGET_HLSL:
            writeFile(stem + ".hlsl", define + t.text);
            log = runCommand(std::string("glslangValidator -D -V --auto-map-bindings --auto-map-locations -S ") +
                                 stage + " -e " + (t.fragment ? "main_fp" : "main_vp") + " -o " + stem +
                                 ".spv " + stem + ".hlsl 2>&1",
                             &code);
            break;
        default:
            return std::string();
        }
        return code == 0 ? std::string() : log;
    }

    std::string judgeMetal(const std::vector<const Text*>& texts)
    {
        std::string source = "#include <metal_stdlib>\n";
        for (const Text* t : texts) {
            source += "namespace t" + std::to_string(m_count++) + "\n{\nusing namespace metal;\n";
            source += t->fragment ? "#define BX_FRAGMENT_SHADER 1\n" : "#define BX_VERTEX_SHADER 1\n";
            source += t->text;
            source += t->fragment ? "\n#undef BX_FRAGMENT_SHADER\n}\n" : "\n#undef BX_VERTEX_SHADER\n}\n";
        }
        const std::string path = m_dir.file("m" + std::to_string(m_count++) + ".cpp");
        writeFile(path, source);
        int code = 0;
        const std::string log = runCommand(std::string(ENGINE_CXX_COMPILER) + " -std=c++20 -fsyntax-only -I " +
                                               metalHeaderFolder() + " " + path + " 2>&1",
                                           &code);
        return code == 0 ? std::string() : log.substr(0, 4000);
    }

    TempDir m_dir;
    int m_count = 0;
    std::set<std::string> m_seen;
    std::vector<Text> m_texts;
};
} // namespace test
