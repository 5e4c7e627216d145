/*
 * Splits a call log, one string per call, into render passes and lets a test question each one.
 * renderPasses walks the log once and files each line under the pass opened last, both as raw text
 * and, for the calls it knows, as counts and parsed numbers. The methods of a pass then work on
 * what was gathered without going back to the log.
 */
#pragma once

// The render encoders of the Metal stand-in's call log, for tests that read what a frame drew.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test
{
inline bool startsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// One render encoder: its attachments, viewport and draws.
struct EncoderPass
{
    std::vector<std::string> attachments;
    std::string viewport;
    // Parsed from the same line as viewport; a later setViewport in the pass replaces both.
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> indexCounts;
    std::vector<uint32_t> vertexCounts;
    uint32_t fragmentBuffers = 0;
    uint32_t fragmentTextures = 0;
    std::string text;

    bool hasAttachment(const char* prefix) const
    {
        return std::any_of(attachments.begin(), attachments.end(),
                           [&](const std::string& a) { return startsWith(a, prefix); });
    }
    // One triangle without indices: a full-screen pass.
    bool isFullScreen() const { return indexCounts.empty() && vertexCounts == std::vector<uint32_t>{3}; }
    // The instances drawn by the pass's indexed draws of `count` indices: a shape drawn once
    // per instance counts each.
    uint32_t indexedInstances(uint32_t count) const
    {
        // Rereads the raw text because indexCounts keeps no instance numbers. With count 6, a line
        // starting "drawIndexedPrimitives(3, 6, 1, 0, 4," adds its fifth number, 4.
        uint32_t instances = 0;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            unsigned type = 0, n = 0, bits = 0, offset = 0, drawn = 0;
            if (std::sscanf(text.c_str() + start, "drawIndexedPrimitives(%u, %u, %u, %u, %u,", &type, &n, &bits,
                            &offset, &drawn) == 5 &&
                n == count)
                instances += drawn;
        }
        return instances;
    }
};

inline std::vector<EncoderPass> renderPasses(const std::vector<std::string>& log)
{
    std::vector<EncoderPass> passes;
    bool inRender = false;
    for (const std::string& line : log) {
        // A pass is opened even if no draw follows, so passes can be empty of draws.
        if (line == "renderCommandEncoder()") {
            passes.emplace_back();
            inRender = true;
            continue;
        }
        if (line == "blitCommandEncoder()")
            inRender = false;
        // Drops lines before the first render encoder too, which keeps passes.back() below valid.
        if (!inRender)
            continue;
        EncoderPass& pass = passes.back();
        // The newline matters: indexedInstances finds a line by its end, so an unterminated last
        // line would be missed.
        pass.text += line + "\n";
        unsigned type = 0, count = 0, start = 0, x = 0, y = 0;
        if (startsWith(line, "color") || startsWith(line, "depth(")) {
            pass.attachments.push_back(line);
        } else if (startsWith(line, "setViewport(")) {
            pass.viewport = line;
            std::sscanf(line.c_str(), "setViewport(%u, %u, %u, %u,", &x, &y, &pass.width, &pass.height);
        } else if (startsWith(line, "setFragmentBuffer(")) {
            ++pass.fragmentBuffers;
        } else if (startsWith(line, "setFragmentTexture(")) {
            ++pass.fragmentTextures;
        } else if (std::sscanf(line.c_str(), "drawIndexedPrimitives(%u, %u,", &type, &count) == 2) {
            pass.indexCounts.push_back(count);
        } else if (std::sscanf(line.c_str(), "drawPrimitives(%u, %u, %u,", &type, &start, &count) == 3) {
            // The vertex count is the third number here; the second is the first vertex.
            pass.vertexCounts.push_back(count);
        }
    }
    return passes;
}
} // namespace test
