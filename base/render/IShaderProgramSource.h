#pragma once

#include "base/render/ConstantBufferLayout.h"

#include <cstdint>
#include <map>
#include <string>

class IProgramObject;

// Constant-buffer layouts by buffer name, handed to program creation so that every program
// agrees on the shared buffers.
using ConstantBufferLayoutMap = std::map<std::string, ConstantBufferLayout>;

// Where linked programs come from: the shader cache with its run-time compiler. Programs
// are found by id: a 16-byte material key, a file name, or an ad-hoc "%s:%u" name. The
// source owns every program and layout array it hands out. The engine installs one at
// start-up; while none is installed every program is missing.
class IShaderProgramSource
{
public:
    virtual ~IShaderProgramSource() = default;

    // A platform compiler exists, and programs may be compiled while the game runs.
    virtual bool hasCompiler() const = 0;
    virtual bool compilesAtRunTime() const = 0;
    // The program stored under the id with its constant-buffer layouts.
    virtual bool getProgramById(uint32_t idLength, const uint8_t* id, IProgramObject*& program, uint32_t& numLayouts,
                                const ConstantBufferLayout*& layouts) = 0;
    // The stored id of the same length with the most equal bits, written to out (idLength
    // bytes); false when none is stored.
    virtual bool findNearestHash(uint32_t idLength, const uint8_t* id, uint8_t* out) = 0;
    // Compiles the whole source and links it under the id with the shared layouts; the
    // required mask names the vertex attributes the vertex stage reads. Logs its own reasons.
    virtual bool createProgram(uint32_t idLength, const uint8_t* id, uint32_t sourceLength, const char* source,
                               const ConstantBufferLayoutMap& sharedLayouts, IProgramObject*& program,
                               uint32_t& numLayouts, const ConstantBufferLayout*& layouts,
                               uint32_t& requiredAttributes) = 0;
    // The program named by the file: stored, or compiled from "shared/shader/<name>".
    virtual bool loadProgram(const char* fileName, const ConstantBufferLayoutMap& layouts,
                             IProgramObject*& program) = 0;
    // The device compiler's prologue put in front of every source; "" without a compiler.
    virtual const char* getPrologue() const = 0;

    // The id of an ad-hoc program: the file name, a colon and the variant.
    static std::string makeAdhocId(const char* fileName, uint32_t variant);

    // The installed source, or null; not owned.
    static IShaderProgramSource* getInstalled();
    static void install(IShaderProgramSource* source);
};
