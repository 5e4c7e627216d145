/*
 * Answers requests for linked GPU programs from the program store first and, where a compiler
 * exists, by building them from source text. init creates the store and has to come first, since
 * lookups and builds fail without it; initShaderCache then names an archive after the device's
 * capabilities and fills the store from it. loadProgram tries the file name as an id and falls
 * through to createProgram, which preprocesses, converts, compiles two stages and links them in
 * the store. Those steps are timed, and a failed preprocess, conversion or stage compile dumps its
 * text. shutdown ends the workers before it releases the store.
 */
#include "base/shader/ShaderManager.h"

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/MD5Util.h"
#include "base/log/LogManager.h"
#include "base/os/FileUtil.h"
#include "base/os/SystemUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IShaderCompiler.h"
#include "base/render/RenderDeviceManager.h"
#include "base/shader/ShaderCompileDriver.h"
#include "base/shader/ShaderProgramStore.h"
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "base/shader/preprocessor/Preprocessor.h"
#include "base/thread/Thread.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{
// Format numbers of the cache archive's name.
constexpr uint32_t CacheNameVersion = 7;
// Both numbers are part of the file name, so changing either makes initShaderCache look for a new
// file and pass over archives written under the old name.
constexpr uint32_t CacheNameRevision = 190;
// Counts the terminating zero, so a path keeps at most 511 characters.
constexpr size_t PathBufferSize = 512;
constexpr uint32_t ShownIdBytes = 128;

// The steady clock cannot run backwards, so the unsigned differences taken from two readings do
// not wrap.
uint64_t nowUs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Cut to what a 512-byte buffer holds, as the paths and dump names always were.
std::string cutPath(std::string path)
{
    if (path.size() > PathBufferSize - 1)
        path.resize(PathBufferSize - 1);
    return path;
}

// The result goes into the capability text that is hashed into the archive name: renaming a device
// type here would orphan the archives already written for it.
const char* deviceTypeName(RenderDeviceType type)
{
    switch (type) {
    case RENDER_DEVICE_OPENGL:
        return "OGL";
    case RENDER_DEVICE_D3D11:
        return "DX11";
    case RENDER_DEVICE_GNM:
        return "GNM";
    default:
        return "NULL";
    }
}

// initShaderCache passes -1 when it has no device, which ends in the default case. Like the device
// type, the name is part of the hashed text.
const char* vendorName(int32_t vendor)
{
    switch (vendor) {
    case GPU_VENDOR_AMD:
        return "ATI";
    case GPU_VENDOR_NVIDIA:
        return "NV";
    case GPU_VENDOR_INTEL:
        return "INTEL";
    default:
        return "UNKNOWN";
    }
}

// The format must hold a single unsigned conversion. A line longer than 127 characters is cut by
// snprintf.
void appendFormat(std::string& text, const char* format, uint32_t value)
{
    char line[128];
    std::snprintf(line, sizeof(line), format, value);
    text += line;
}

// Spaces before a newline or another space go, then newlines that would start the text or
// leave an empty line.
void compact(std::string& text)
{
    // Works in place, as the write index cannot overtake the read index. For example "a", two
    // spaces, two newlines, a space and "b" first lose both spaces before the newline and then one
    // newline, leaving "a", newline, space, "b".
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == ' '))
            continue;
        text[out++] = text[i];
    }
    text.resize(out);
    // This has to be a second pass: a line of nothing but spaces becomes an empty line only once
    // the first pass has removed its spaces.
    out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (out == 0 || (i + 1 < text.size() && text[i + 1] == '\n')))
            continue;
        text[out++] = text[i];
    }
    text.resize(out);
}

// Reads the lowest byte first whatever the host's byte order: 04 05 06 07 gives 0x07060504. The
// casts come before the shifts so that a high top byte is not shifted into the sign of an int.
uint32_t readWord(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}
} // namespace

// Rounds to the nearest microsecond by adding half the divisor: 7 us over 2 samples is (7 + 1) / 2
// = 4. Without samples it gives 0 instead of dividing by zero.
uint32_t ShaderManager::Statistic::average() const
{
    return count == 0 ? 0 : static_cast<uint32_t>((totalUs + count / 2) / count);
}

ShaderManager& ShaderManager::getInstance()
{
    static ShaderManager instance;
    return instance;
}

ShaderManager::ShaderManager() = default;

ShaderManager::~ShaderManager()
{
    shutdown();
    // Another source may have been installed in the meantime, and that registration has to survive
    // this object.
    if (IShaderProgramSource::getInstalled() == this)
        IShaderProgramSource::install(nullptr);
}

bool ShaderManager::init(IShaderCompiler* compiler, IShaderCreator* creator, const char* dumpDirectory)
{
    // The store doubles as the mark of an initialised manager; shutdown resets it, after which
    // init is accepted again.
    if (m_store != nullptr) {
        LogManager::getInstance().printError("Error: Called ShaderManager init while it is already initialized\n");
        return false;
    }
    m_compiler = compiler;
    m_targetDesc = nullptr;
    if (compiler != nullptr) {
        m_targetDesc = compiler->getTargetDesc();
        ShaderFrontEnd::initialize();
        m_frontEndInitialized = true;
    } else {
        LogManager::getInstance().printWarning("Warning: No shader compiler for platform.\n");
    }
    // A compiler without a description compiles nothing.
    if (m_targetDesc == nullptr)
        m_compiler = nullptr;
    m_store = std::make_unique<ShaderProgramStore>(compiler, creator);
    if (dumpDirectory != nullptr)
        m_dumpDirectory = dumpDirectory;
    return true;
}

bool ShaderManager::initShaderCache(bool verbose, IRenderDevice* device, const char* cacheDirectory,
                                    const char* variant, const char* fallbackArchivePath,
                                    const char* alternativeArchivePath)
{
    if (m_store == nullptr)
        return true;
    // Without a compiler no cache name is made, so m_archivePath stays as it was and the fallback
    // archive is the usual source of programs.
    if (cacheDirectory != nullptr && m_compiler != nullptr) {
        // The text is hashed byte for byte into the archive name, so the wording and order of
        // these lines matter as much as the values. A different driver limit, vendor or word size
        // leads to a different file.
        std::string capabilities;
        appendFormat(capabilities, "MaxVertexShaderVersion=%u\n", m_targetDesc->maxVertexShaderVersion);
        appendFormat(capabilities, "MaxFragmentShaderVersion=%u\n", m_targetDesc->maxFragmentShaderVersion);
        appendFormat(capabilities, "MaxNumVertexShaderParameters=%u\n", m_targetDesc->maxNumVertexShaderParameters);
        // The line appears twice in every cache name made so far; keep it so they stay valid.
        appendFormat(capabilities, "MaxNumFragmentShaderParameters=%u\n",
                     m_targetDesc->maxNumFragmentShaderParameters);
        appendFormat(capabilities, "MaxNumFragmentShaderParameters=%u\n",
                     m_targetDesc->maxNumFragmentShaderParameters);
        capabilities += "RenderDeviceType=";
        capabilities += deviceTypeName(RenderDeviceManager::getInstance().getDeviceType());
        capabilities += "\n";
        // The width of this build's pointers, 8 * 8 = 64 in a 64-bit build; the next entry
        // describes the operating system, which can differ from it.
        appendFormat(capabilities, "CompilerWordSize=%u\n", static_cast<uint32_t>(sizeof(void*) * 8));
        capabilities += "OperatingSystemWordSize=";
        capabilities += SystemUtil::is64BitOperatingSystem() ? "64" : "32";
        capabilities += "\nGpuVendor=";
        capabilities += vendorName(device != nullptr ? device->getVendorId() : -1);
        capabilities += "\n";
        if (m_targetDesc->extraCapabilities != nullptr)
            capabilities += m_targetDesc->extraCapabilities;
        m_capabilityText = capabilities;

        m_cacheDirectory = std::string(cacheDirectory) + "shader_cache/";
        FileUtil::createDirectory(m_cacheDirectory.c_str());

        uint8_t digest[MD5Util::DigestSize];
        MD5Util::computeDigest(reinterpret_cast<const uint8_t*>(m_capabilityText.data()),
                               static_cast<uint32_t>(m_capabilityText.size()), digest);
        char digits[2 * MD5Util::DigestSize + 1];
        // Each call writes two digits and a zero, and the next call overwrites that zero; the last
        // one ends the string. A byte of 10 becomes "0A", so the length stays fixed.
        for (uint32_t i = 0; i < MD5Util::DigestSize; ++i)
            std::snprintf(digits + 2 * i, 3, "%02X", digest[i]);

        char name[PathBufferSize];
        if (variant != nullptr && variant[0] != '\0')
            std::snprintf(name, sizeof(name), "shader_%s_%s_%u_%u.sharc", digits, variant, CacheNameVersion,
                          CacheNameRevision);
        else
            std::snprintf(name, sizeof(name), "shader_%s_%u_%u.sharc", digits, CacheNameVersion, CacheNameRevision);
        m_archivePath = m_cacheDirectory + name;
        // Has to be set before programs are built: writeArchive stores the packed bytes kept for
        // each stage and layout set, and they are kept only while this is on.
        m_store->setKeepBlobs(true);
    }
    // A missing cache archive is normal on a first run, hence no report. If it is absent or
    // refused, the fallback is tried with reporting on, and its result does not change the return
    // value.
    if (!m_archivePath.empty() && m_store->loadArchive(m_archivePath.c_str(), nullptr, false, verbose))
        return true;
    if (fallbackArchivePath != nullptr && fallbackArchivePath[0] != '\0')
        m_store->loadArchive(fallbackArchivePath, alternativeArchivePath, true, verbose);
    return true;
}

uint32_t ShaderManager::getScratchMemoryRequirement() const
{
    return m_store != nullptr ? m_store->getScratchMemoryRequirement() : 0;
}

void ShaderManager::writeArchive(bool verbose)
{
    if (m_store == nullptr || m_archivePath.empty())
        return;
    // The false leaves source digests out of the archive; after a reload, stages are recognised by
    // name or by their compiled code.
    m_store->writeArchive(m_archivePath.c_str(), m_capabilityText.c_str(), false, verbose);
}

void ShaderManager::shutdown()
{
    // Workers go first, so that none is still running when the store is destroyed.
    stopWorkers();
    m_store.reset();
    m_cacheDirectory.clear();
    m_dumpDirectory.clear();
    m_archivePath.clear();
    // Only a manager that set the front end up releases it: the singleton's destructor runs
    // at exit, when the front end's own state may be gone already.
    if (m_frontEndInitialized)
        ShaderFrontEnd::finalize();
    m_frontEndInitialized = false;
}

// Stop is requested from every worker before the semaphore is signalled, so a worker that wakes up
// finds the request already made. One signal per worker is needed because a signal releases a
// single waiter.
void ShaderManager::stopWorkers()
{
    for (std::unique_ptr<Thread>& worker : m_workers)
        worker->requestStop();
    for (size_t i = 0; i < m_workers.size(); ++i)
        m_semaphore.signal();
    for (std::unique_ptr<Thread>& worker : m_workers)
        worker->join();
    m_workers.clear();
    m_jobs.clear();
}

// Gives an empty string rather than null, so loadProgram can build a std::string from it directly.
const char* ShaderManager::getPrologue() const
{
    return m_targetDesc != nullptr && m_targetDesc->prologue != nullptr ? m_targetDesc->prologue : "";
}

bool ShaderManager::getProgramById(uint32_t idLength, const uint8_t* id, IProgramObject*& program,
                                   uint32_t& numLayouts, const ConstantBufferLayout*& layouts)
{
    if (m_store == nullptr)
        return false;
    uint64_t creationUs = 0;
    if (!m_store->findProgram(idLength, id, program, numLayouts, layouts, creationUs))
        return false;
    // A time is reported only when the lookup had to create device shaders from stored code; a
    // program that already exists adds no sample to the compile statistic.
    if (creationUs != 0)
        m_compile.add(creationUs);
    return true;
}

bool ShaderManager::findNearestHash(uint32_t idLength, const uint8_t* id, uint8_t* out)
{
    return m_store != nullptr && m_store->findNearestId(idLength, id, out);
}

bool ShaderManager::loadProgram(const char* fileName, const ConstantBufferLayoutMap& layouts, IProgramObject*& program)
{
    program = nullptr;
    if (m_store == nullptr || fileName == nullptr)
        return false;
    // The file name itself, without its terminating zero, is the program id. Once it is in the
    // store the file is not opened again, even if its contents have changed.
    const auto* id = reinterpret_cast<const uint8_t*>(fileName);
    const auto idLength = static_cast<uint32_t>(std::strlen(fileName));
    uint32_t numLayouts = 0;
    const ConstantBufferLayout* found = nullptr;
    if (getProgramById(idLength, id, program, numLayouts, found))
        return true;
    if (m_compiler == nullptr)
        return false;

    // A leading slash means the path is used as given; otherwise "post.cg" becomes
    // "shared/shader/post.cg".
    const std::string path = cutPath(fileName[0] == '/' ? std::string(fileName) : "shared/shader/" + std::string(fileName));
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path.c_str(), FileAccessMode::Read));
    if (file == nullptr)
        return false;
    const int64_t size = file->getSize();
    if (size < 0 || size > INT32_MAX)
        return false;
    // The newline keeps the last line of the prologue from running into the first line of the
    // file.
    std::string source = getPrologue();
    source += '\n';
    const size_t start = source.size();
    source.resize(start + static_cast<size_t>(size));
    if (size > 0 && file->read(source.data() + start, static_cast<uint32_t>(size)) != static_cast<int32_t>(size))
        return false;
    file.reset();
    // Carriage returns go before the length is taken, so files with either kind of line ending
    // give the same source.
    std::erase(source, '\r');

    uint32_t requiredAttributes = 0;
    return createProgram(idLength, id, static_cast<uint32_t>(source.size()), source.c_str(), layouts, program,
                         numLayouts, found, requiredAttributes);
}

bool ShaderManager::createProgram(uint32_t idLength, const uint8_t* id, uint32_t sourceLength, const char* source,
                                  const ConstantBufferLayoutMap& sharedLayouts, IProgramObject*& program,
                                  uint32_t& numLayouts, const ConstantBufferLayout*& layouts,
                                  uint32_t& requiredAttributes)
{
    // Refused while asynchronous jobs are pending, before anything is looked up or changed.
    if (!m_jobs.empty()) {
        LogManager::getInstance().printError(
            "Error: Mixing synchronous and asynchronous program creation is not supported.\n");
        return false;
    }
    if (m_store == nullptr || m_compiler == nullptr || id == nullptr || idLength == 0 || source == nullptr)
        return false;
    // The copy ends the text with a zero, which the caller's buffer need not have at sourceLength.
    const std::string input(source, sourceLength);

    uint64_t start = nowUs();
    std::string preprocessed;
    if (!preprocess(input.c_str(), sourceLength, preprocessed)) {
        writeFailureDump(idLength, id, "ppError", input, &preprocessed);
        return false;
    }
    m_preprocess.add(nowUs() - start);

    start = nowUs();
    std::string vertexText;
    std::string fragmentText;
    std::vector<ConstantBufferLayout> programLayouts;
    uint64_t parseUs = 0;
    if (!ShaderCompileDriver::compileWithDump(preprocessed.c_str(), m_targetDesc->kind, sharedLayouts, vertexText,
                                              fragmentText, programLayouts, requiredAttributes, nullptr, parseUs)) {
        writeFailureDump(idLength, id, "bxslError", preprocessed, nullptr);
        return false;
    }
    const uint64_t elapsed = nowUs() - start;
    m_parse.add(parseUs);
    // Conversion is what remains of the whole call after parsing: 900 us with 650 us of parsing
    // counts as 250. The test keeps the unsigned subtraction from wrapping.
    m_convert.add(elapsed > parseUs ? elapsed - parseUs : 0);

    start = nowUs();
    ShaderStageDesc vertexDesc;
    // The description only points into vertexText, which therefore has to stay unchanged until the
    // stage is compiled.
    vertexDesc.text = vertexText.c_str();
    vertexDesc.targetKind = static_cast<uint32_t>(m_targetDesc->kind);
    std::snprintf(vertexDesc.entryName, sizeof(vertexDesc.entryName), "%s", "main_vp");
    vertexDesc.stage = 0;
    IShaderObject* vertexShader = nullptr;
    if (!m_store->compileStage(idLength, id, vertexDesc, vertexShader)) {
        writeFailureDump(idLength, id, "compileError", vertexText, nullptr);
        return false;
    }
    // Copied from the vertex description to carry over the target kind; text, entry name and stage
    // number are then replaced.
    ShaderStageDesc fragmentDesc = vertexDesc;
    fragmentDesc.text = fragmentText.c_str();
    std::snprintf(fragmentDesc.entryName, sizeof(fragmentDesc.entryName), "%s", "main_fp");
    fragmentDesc.stage = 1;
    IShaderObject* fragmentShader = nullptr;
    if (!m_store->compileStage(idLength, id, fragmentDesc, fragmentShader)) {
        writeFailureDump(idLength, id, "compileError", fragmentText, nullptr);
        return false;
    }
    // One sample covers both stages, and the program counts as built before linking is attempted.
    m_compile.add(nowUs() - start);
    ++m_programsBuilt;

    ShaderProgramDesc desc;
    desc.vertexShader = vertexShader;
    desc.fragmentShader = fragmentShader;
    desc.numLayouts = static_cast<uint32_t>(programLayouts.size());
    // The store copies the layouts into its own set, and the pointer handed to the caller refers
    // to that copy, not to this local vector.
    desc.layouts = programLayouts.empty() ? nullptr : programLayouts.data();
    return m_store->linkProgram(idLength, id, desc, program, numLayouts, layouts);
}

bool ShaderManager::preprocess(const char* source, uint32_t length, std::string& out)
{
    PreprocessorConfig config;
    config.fileName = "temp.cg";
    config.inputText = source;
    config.inputLength = length;
    out.clear();
    out.reserve(length);
    config.outputString = &out;
    config.keepLineNumbering = false;
    Preprocessor preprocessor(config);
    if (!preprocessor.run())
        return false;
    // Runs on success only; after a failure the partial output stays as produced, for the dump.
    compact(out);
    return true;
}

std::string ShaderManager::formatId(uint32_t idLength, const uint8_t* id)
{
    if (id == nullptr)
        return std::string();
    // Words are read little-endian and each pair is swapped: the bytes 00 to 0F show as
    // 07060504-03020100-0F0E0D0C-0B0A0908. That is 35 characters, within the buffer of 40.
    if (idLength == 16) {
        char text[40];
        std::snprintf(text, sizeof(text), "%8.8X-%8.8X-%8.8X-%8.8X", readWord(id + 4), readWord(id), readWord(id + 12),
                      readWord(id + 8));
        return text;
    }
    std::string text(reinterpret_cast<const char*>(id), std::min(idLength, ShownIdBytes));
    // Shown as a C string, as the id always was.
    const size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    return text;
}

// The failure is logged in any case; the file is written only with a dump directory. Its name is
// plain concatenation, so the directory must end in a separator: "dump/" and "ppError" give
// "dump/ppError_" and the shown id.
void ShaderManager::writeFailureDump(uint32_t idLength, const uint8_t* id, const char* kind, const std::string& text,
                                     const std::string* extraText)
{
    const std::string shown = formatId(idLength, id);
    LogManager::getInstance().printError("Error: Failed to compile shader %s.\n", shown.c_str());
    if (m_dumpDirectory.empty())
        return;
    std::string name = cutPath(m_dumpDirectory + kind + "_" + shown);
    for (char& c : name)
        if (c == ':')
            c = '_';
    std::unique_ptr<File> file(FileManager::getInstance().openFile(name.c_str(), FileAccessMode::Write));
    if (file == nullptr)
        return;
    if (extraText != nullptr)
        file->write(extraText->data(), static_cast<uint32_t>(extraText->size()));
    // Up to the first zero, as a C string.
    file->write(text.c_str(), static_cast<uint32_t>(std::strlen(text.c_str())));
    file.reset();
    LogManager::getInstance().printError("Written info to %s.\n", name.c_str());
}
