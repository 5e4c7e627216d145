#pragma once

// Controls of the software stand-in behind Metal.h, for tests and for machines that want
// another GPU: what the system offers, what it refuses, and when its GPU runs. Call them from
// one thread (the one that drives the devices).

#include "platform/linux/metal/Metal.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace mtl::standin
{
constexpr const char* DefaultDeviceName = "Braxen Software GPU";

// Everything back to the defaults: a default device named DefaultDeviceName that supports
// every feature set, memory given, no failures queued, the GPU running. Waits until the GPU
// has run what was committed.
void reset();

void setDefaultDeviceAvailable(bool available);
void setDefaultDeviceName(const std::string& name);
void setFeatureSetSupported(FeatureSet set, bool supported);

// While set, new buffers or textures are refused (null).
void setRefuseBuffers(bool refuse);
void setRefuseTextures(bool refuse);
// Why the last texture descriptor was rejected; empty when none was.
std::string lastTextureRefusal();

// The next committed command buffer ends in the error status with this description, without
// running its commands.
void failNextCommandBuffer(const std::string& description);

// A paused GPU keeps committed command buffers queued until resumeGpu. Waiting for one of
// them while paused blocks, so tests resume before they wait.
void pauseGpu();
void resumeGpu();
// Blocks until every command buffer committed so far has run; while paused, until the one
// running has ended.
void waitUntilGpuIdle();

// The call log of render and blit encoders (on after reset): one line per call, in call order
// over all threads. Off, encoders record nothing but the GPU work they must do.
void setCallLogEnabled(bool enabled);
std::vector<std::string> callLog();
// Also forgets the vertex bytes below.
void clearCallLog();
// The bytes last given to a render encoder's setVertexBytes at this buffer index while the
// log was on; empty when none were.
std::vector<uint8_t> lastVertexBytes(uint32_t index);

// One draw as the GPU ran it, for replaying a frame through another renderer.
struct CapturedStage
{
    std::string function;
    // The Metal text of the function's library (empty for a library made from entries).
    std::string librarySource;
    // The function's arguments as its library's text declares them.
    std::vector<Argument> arguments;
    // By argument index: each bound buffer's bytes from its offset on (at most
    // CapturedBufferLimit), the textures and the samplers' descriptors.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> buffers;
    std::vector<std::pair<uint32_t, std::shared_ptr<Texture>>> textures;
    std::vector<std::pair<uint32_t, SamplerDescriptor>> samplers;
};
constexpr size_t CapturedBufferLimit = 1u << 20;

struct CapturedDraw
{
    // Draws of one render encoder share the address of its descriptor.
    const void* passId = nullptr;
    RenderPassDescriptor pass;
    CapturedStage vertex, fragment;
    bool hasVertexDescriptor = false;
    VertexDescriptor vertexDescriptor;
    RenderPipelineColorAttachmentDescriptor colorAttachments[MaxColorAttachments];
    PixelFormat depthFormat = PixelFormat::Invalid;
    DepthStencilDescriptor depthStencil;
    bool viewportSet = false;
    Viewport viewport;
    TriangleFillMode fillMode = TriangleFillMode::Fill;
    CullMode cullMode = CullMode::None;
    DepthClipMode depthClipMode = DepthClipMode::Clip;
    float depthBias = 0, slopeScale = 0, biasClamp = 0;
    PrimitiveType type = PrimitiveType::Triangle;
    uint32_t vertexStart = 0, vertexCount = 0, instanceCount = 1, baseInstance = 0;
    bool indexed = false;
    IndexType indexType = IndexType::UInt16;
    // The draw's indices.
    std::vector<uint8_t> indices;
    int32_t baseVertex = 0;
};

// While on (off after reset), the GPU keeps a record of every draw it runs, in order.
void setDrawCaptureEnabled(bool enabled);
std::vector<CapturedDraw> capturedDraws();
void clearCapturedDraws();

// The next library built from source or data fails with this message.
void failNextLibrary(const std::string& message);
// The next render pipeline state fails with this message.
void failNextPipelineState(const std::string& message);
// What the last library built from source was given (after the stand-in's own prologue-free
// copy of the text).
std::string lastLibrarySource();
CompileOptions lastCompileOptions();
// The bytes of a compiled library of this source, as newLibraryWithData reads them.
std::vector<uint8_t> makeLibraryData(const std::string& source);

// A library of functions written in C++ against platform/linux/metal/stdlib/bx_shader_abi.h:
// the declarations are Metal text (structures and function declarations, scanned as a
// library's text is), entries give each function's code by name. Null with the scan's
// message in error for declarations that do not scan.
std::shared_ptr<Library> newLibraryWithEntries(const std::string& declarations,
                                               const std::vector<std::pair<std::string, void*>>& entries,
                                               std::string* error = nullptr);

// With compiling on, libraries from source (and data) compile their text as C++ with the
// compiler the build used, and load it. Objects are cached by a hash of text and options:
// made in the write folder (empty: the system's temporary folder), looked up first in the
// read folders. The folders are kept over reset.
void setShaderObjectFolders(const std::string& writeFolder, const std::vector<std::string>& readFolders);
// Off (the default, and after reset), libraries are checked and scanned but not compiled,
// and their draws draw nothing: tests of the call log and fuzzing stay fast. The Linux
// program turns it on.
void setShaderCompileEnabled(bool enabled);
// A compile that takes longer fails its library (default 120 seconds).
void setShaderCompileTimeLimit(double seconds);
// Compiles run by this process (cache misses).
size_t shaderCompileCount();

// Threads that rasterise, the GPU thread among them; 0 for one per hardware thread.
void setRasterThreadCount(unsigned count);
// On (the default, and after reset), the rasteriser takes its AVX2 paths and the texture
// filters their SSE4.1 ones where the processor has them; off, their scalar ones, which give
// the same bits.
void setRasterVectorised(bool enabled);
// On (the default, and after reset), the four fragments of a quad run in lock-step on stacks of
// their own where the processor allows it, each once; off, a quad that takes derivatives runs
// again until they settle. Both give the same bits.
void setQuadLockStep(bool enabled);

// Quads whose fragment function ran, since the process started: a draw whose function can
// change nothing it writes runs none.
size_t fragmentQuadsRun();

// Buffers and textures alive now, over all devices: leak checks of the tests.
size_t liveBufferCount();
size_t liveTextureCount();
} // namespace mtl::standin
