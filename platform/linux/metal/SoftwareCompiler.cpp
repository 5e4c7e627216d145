// Library texts compiled as C++ by the compiler the build found, into shared objects that are
// checked before they are loaded: no undefined symbol outside the runtime's own list, no code
// that runs at load. Objects are cached by a hash of everything that went into them.

#include "platform/linux/metal/SoftwareCompiler.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef BX_STANDIN_CXX
// A plain name is enough, as posix_spawnp looks it up in PATH.
#define BX_STANDIN_CXX "c++"
#endif
#ifndef BX_STANDIN_STDLIB
#define BX_STANDIN_STDLIB "platform/linux/metal/stdlib"
#endif

extern char** environ;

namespace mtl::software
{
namespace
{
// What compiled code may call besides its own: memory and maths of the C library, which the
// process has loaded anyway. Anything else (a system call, a file, a thread) is refused.
const char* const AllowedSymbols[] = {
    "memcpy",  "memmove",  "memset",   "memcmp",   "sinf",       "cosf",    "tanf",     "asinf",   "acosf",
    "atanf",   "atan2f",   "sinhf",    "coshf",    "tanhf",      "asinhf",  "acoshf",   "atanhf",  "expf",
    "exp2f",   "expm1f",   "logf",     "log2f",    "log10f",     "log1pf",  "powf",     "sqrtf",   "cbrtf",
    "hypotf",  "fmodf",    "remainderf", "floorf", "ceilf",      "roundf",  "truncf",   "rintf",   "nearbyintf",
    "fmaf",    "fminf",    "fmaxf",    "fabsf",    "ldexpf",     "frexpf",  "modff",    "copysignf", "sincosf",
    "exp10f",  "sin",      "cos",      "tan",      "asin",       "acos",    "atan",     "atan2",   "sinh",
    "cosh",    "tanh",     "exp",      "exp2",     "log",        "log2",    "log10",    "pow",     "sqrt",
    "fmod",    "floor",    "ceil",     "round",    "trunc",      "fma",     "fmin",     "fmax",    "fabs",
    "ldexp",   "frexp",    "modf",     "sincos",
};

// Sections whose code runs when an object is loaded.
const char* const LoadTimeSections[] = {".init_array", ".preinit_array", ".ctors", ".init"};

// A file that cannot be read yields an empty string. For an object, checkSharedObject then refuses
// it; for a log, firstError falls back to its general message.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The hash argument chains calls: hashing "b" onto the hash of "a" gives the hash of "ab". The
// products wrap modulo 2^64.
uint64_t fnv1a(const std::string& text, uint64_t hash = 14695981039346656037ull)
{
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

bool fileExists(const std::string& path)
{
    struct stat st;
    // Only regular files count, so a folder of that name is not taken for an object.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes each prefix that ends before a slash and then the whole path: for /tmp/a/b it tries /tmp,
// /tmp/a and /tmp/a/b. A folder that exists already, perhaps just made by another process, is no
// failure.
bool makeFolders(const std::string& path)
{
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
        if (i < path.size())
            partial += path[i];
    }
    return true;
}

std::string hex(uint64_t v)
{
    // Room for 16 digits and the terminator; zero padding gives every key the same length.
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// A shader has no errno: without it sqrt is its one instruction, not a test and a call. -O3
// keeps IEEE results (no contraction, no reassociation) and inlines the per-pixel helpers
// that -O2 leaves as calls.
const char* const CompileFlags[] = {"-std=c++20", "-O3", "-fPIC", "-shared", "-nostdlib", "-nostdinc", "-nostdinc++",
                                    "-fno-exceptions", "-fno-rtti", "-fno-stack-protector", "-fno-threadsafe-statics",
                                    "-fvisibility=hidden", "-fno-math-errno", "-w", "-x", "c++"};

// On a CPU with AVX2 and FMA the fragment code may use them; contraction stays off, so the
// results are those of plain x86-64 code. The flags are part of an object's key: an object
// made here is never loaded on a CPU without them.
const std::vector<const char*>& cpuFlags()
{
    // Worked out once per process, so every compile here uses the same flags and every key
    // includes the same ones.
    static const std::vector<const char*> flags = [] {
        std::vector<const char*> f;
#if defined(__x86_64__)
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
            f = {"-mavx2", "-mfma", "-ffp-contract=off"};
#endif
        return f;
    }();
    return flags;
}

// The compiler's first error, as the framework words it: "program_source:N: error: ...".
std::string firstError(const std::string& output)
{
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // The text ": fatal error: " does not contain ": error: ", hence two searches.
        const size_t at = line.find(": error: ");
        const size_t fatal = line.find(": fatal error: ");
        if (at == std::string::npos && fatal == std::string::npos)
            continue;
        const size_t mark = at != std::string::npos ? at : fatal;
        std::string where = line.substr(0, mark);
        // Cuts whatever precedes the name that compileLibrary sets with #line, then the column:
        // program_source:12:5 becomes program_source:12. A place in another file is kept whole.
        const size_t name = where.rfind("program_source:");
        if (name != std::string::npos) {
            where = where.substr(name);
            // file:line:column: keep file and line
            const size_t first = where.find(':');
            const size_t second = where.find(':', first + 1);
            if (second != std::string::npos)
                where = where.substr(0, second);
        }
        // 9 and 15 are the lengths of the two marks; a fatal error is reported as a plain error.
        return where + ": error: " + line.substr(mark + (at != std::string::npos ? 9 : 15));
    }
    // Reached when no line carries a mark, as with a message from the linker; the whole output is
    // then passed on.
    return output.empty() ? "program_source: error: compilation failed" : "program_source: error: " + output;
}

// Runs the compiler with a time limit; the compiler's output lands in logPath.
bool runCompiler(const std::string& source, const std::string& object, const std::string& logPath, double limit,
                 std::string& error)
{
    std::vector<std::string> args = {BX_STANDIN_CXX};
    for (const char* flag : CompileFlags)
        args.emplace_back(flag);
    for (const char* flag : cpuFlags())
        args.emplace_back(flag);
    args.emplace_back("-I");
    args.emplace_back(BX_STANDIN_STDLIB);
    args.emplace_back("-o");
    args.push_back(object);
    args.push_back(source);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change between here and the spawn.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: descriptor 1 is opened on the log first, then 2 becomes a duplicate of
    // it, so that both streams land in the same file.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        error = std::string("program_source: error: the compiler could not be started: ") + std::strerror(spawned);
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the compiler is still running, which lets the loop watch the
        // time limit. An interrupted call is simply repeated after the sleep.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            error = "program_source: error: the compiler was lost";
            return false;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // After the kill, a blocking waitpid collects the child so that no zombie process is left
        // behind.
        if (elapsed > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            error = "program_source: error: compilation took longer than " + std::to_string(static_cast<int>(limit)) +
                    " seconds";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A compiler ended by a signal counts as failed, just like one with a non-zero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = firstError(readFile(logPath));
        return false;
    }
    return true;
}

template <typename T>
bool readAt(const std::string& bytes, size_t offset, T& out)
{
    // Compares against the bytes left after offset instead of adding, so a huge offset cannot wrap
    // round and pass.
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset)
        return false;
    // Copied, not cast, since the offset need not be aligned for T.
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

std::string stringAt(const std::string& bytes, size_t table, size_t tableSize, size_t index)
{
    if (index >= tableSize || table > bytes.size() || tableSize > bytes.size() - table)
        return {};
    const char* begin = bytes.data() + table + index;
    const size_t limit = tableSize - index;
    // The name may lack a terminator, so strnlen stops at the end of the table: with a table of 10
    // bytes and index 7, at most 3 bytes are read.
    return std::string(begin, strnlen(begin, limit));
}
} // namespace

// Returns an empty string for an object that passes, otherwise the reason for refusing it. It
// works on the file's bytes alone, so nothing has to be loaded to get an answer.
std::string checkSharedObject(const std::string& bytes)
{
    Elf64_Ehdr header;
    // The entry size must equal Elf64_Shdr, because the loop below steps through the section table
    // by that size.
    if (!readAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
        return "not a 64-bit ELF object";
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i)
        if (!readAt(bytes, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i]))
            return "section table outside the object";
    if (header.e_shstrndx >= sections.size())
        return "no section names";
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    for (const Elf64_Shdr& s : sections) {
        const std::string name = stringAt(bytes, names.sh_offset, names.sh_size, s.sh_name);
        // An empty section with one of these names holds nothing to run and is let through.
        for (const char* loadTime : LoadTimeSections)
            if (name == loadTime && s.sh_size > 0)
                return "the object runs code when it is loaded (" + name + ")";
        if (s.sh_type != SHT_DYNSYM)
            continue;
        if (s.sh_link >= sections.size() || s.sh_entsize != sizeof(Elf64_Sym))
            return "bad symbol table";
        const Elf64_Shdr& strings = sections[s.sh_link];
        // Entry 0 of an ELF symbol table is reserved and undefined, so the walk starts at 1.
        for (size_t k = 1; k < s.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            if (!readAt(bytes, s.sh_offset + k * sizeof(Elf64_Sym), sym))
                return "symbol outside the object";
            // Undefined means the object expects the symbol from outside. As it is linked with
            // -nostdlib, a call to sinf, for instance, stays undefined and is looked up in the
            // list.
            if (sym.st_shndx != SHN_UNDEF)
                continue;
            const std::string symbol = stringAt(bytes, strings.sh_offset, strings.sh_size, sym.st_name);
            if (symbol.empty())
                continue;
            const bool allowed = std::any_of(std::begin(AllowedSymbols), std::end(AllowedSymbols),
                                             [&](const char* a) { return symbol == a; });
            if (!allowed)
                return "the object calls " + symbol + ", which is not part of the runtime";
        }
    }
    return {};
}

CompilerSettings& compilerSettings()
{
    // Never destroyed, so threads still at work while the process exits can go on using it.
    static CompilerSettings* settings = new CompilerSettings();
    return *settings;
}

// Finds or builds the object for a source, checks it, loads it and looks up its entry points. On
// false, error holds a message that starts like the framework's own and code is left as it was.
bool compileLibrary(const std::string& source, const CompileOptions& options,
                    const std::vector<FunctionInfo>& functions, std::vector<FunctionCode>& code, std::string& error)
{
    CompilerSettings& settings = compilerSettings();
    std::string writeFolder;
    std::vector<std::string> readFolders;
    double limit = 120;
    {
        // Copied under the lock, so a long compile does not hold up a thread that changes the
        // settings.
        std::lock_guard<std::mutex> lock(settings.mutex);
        writeFolder = settings.writeFolder;
        readFolders = settings.readFolders;
        limit = settings.timeLimit;
    }
    if (writeFolder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        writeFolder = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/braxen-metal-objects";
    }

    std::string unit;
    for (const auto& macro : options.preprocessorMacros)
        unit += "#define " + macro.first + " " + macro.second + "\n";
    // The #line directive restarts the numbering after the macros: with 3 of them, the source's
    // first line is the unit's fifth, yet errors call it program_source:1. The generated entries
    // come last, so they shift nothing.
    unit += "#line 1 \"program_source\"\n" + source + "\n" + generateEntries(functions);
    // Read once per process. They go into the key because a change in them can change the object
    // while the source stays the same.
    static const std::string headers = readFile(std::string(BX_STANDIN_STDLIB) + "/metal_stdlib") +
                                       readFile(std::string(BX_STANDIN_STDLIB) + "/bx_metal_runtime.h") +
                                       readFile(std::string(BX_STANDIN_STDLIB) + "/bx_shader_abi.h");
    uint64_t key = fnv1a(BX_STANDIN_CXX);
    for (const char* flag : CompileFlags)
        key = fnv1a(flag, key);
    for (const char* flag : cpuFlags())
        key = fnv1a(flag, key);
    key = fnv1a(headers, key);
    key = fnv1a(unit, key);
    const std::string name = hex(key) + ".so";

    std::string path;
    // The first read folder that has the object wins; the write folder is asked only when none has
    // it.
    for (const std::string& folder : readFolders)
        if (fileExists(folder + "/" + name)) {
            path = folder + "/" + name;
            break;
        }
    if (path.empty() && fileExists(writeFolder + "/" + name))
        path = writeFolder + "/" + name;
    if (path.empty()) {
        if (!makeFolders(writeFolder)) {
            error = "program_source: error: cannot write to the object folder " + writeFolder;
            return false;
        }
        // Process id and counter keep the working files of parallel compiles apart: the first
        // compile in process 4242 gets a stem ending in .4242.1.
        const std::string stem = writeFolder + "/" + hex(key) + "." + std::to_string(::getpid()) + "." +
                                 std::to_string(settings.compiles.fetch_add(1) + 1);
        const std::string sourcePath = stem + ".cpp", objectPath = stem + ".so", logPath = stem + ".log";
        {
            std::ofstream out(sourcePath, std::ios::binary);
            out << unit;
            if (!out) {
                error = "program_source: error: cannot write to the object folder " + writeFolder;
                return false;
            }
        }
        const bool ok = runCompiler(sourcePath, objectPath, logPath, limit, error);
        // runCompiler has already taken its error text from the log, so both files can go whether
        // it succeeded or not.
        std::remove(sourcePath.c_str());
        std::remove(logPath.c_str());
        if (!ok) {
            std::remove(objectPath.c_str());
            return false;
        }
        path = writeFolder + "/" + name;
        // A rename within one folder puts the finished file in place in one step, so others
        // looking for the name find a complete object or none. If two processes compile the same
        // key, the later rename replaces the earlier object.
        if (std::rename(objectPath.c_str(), path.c_str()) != 0) {
            std::remove(objectPath.c_str());
            error = "program_source: error: cannot write to the object folder " + writeFolder;
            return false;
        }
    }
    // Cached objects are checked as well as new ones. This has to come before dlopen, which itself
    // runs an object's load-time code.
    const std::string refusal = checkSharedObject(readFile(path));
    if (!refusal.empty()) {
        error = "program_source: error: " + refusal;
        return false;
    }
    // RTLD_NOW resolves the symbols here, so a missing one fails the load and not a later draw.
    // RTLD_LOCAL keeps names that the objects have in common, such as bx_rt, from being shared
    // between them.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        error = std::string("program_source: error: the object does not load: ") + (why != nullptr ? why : "");
        return false;
    }
    // Closes the object on the early return below, and otherwise once the last FunctionCode that
    // shares it is gone.
    std::shared_ptr<void> module(handle, [](void* h) { ::dlclose(h); });
    // bx_rt is a pointer inside the object through which its code reaches the runtime, so it must
    // be filled in before an entry runs.
    auto** runtime = static_cast<const bx_runtime**>(::dlsym(handle, "bx_rt"));
    if (runtime == nullptr) {
        error = "program_source: error: the object has no runtime slot";
        return false;
    }
    *runtime = &shaderRuntime();
    // Nothing returns false from here on. code has the same indices as functions, and those that
    // are neither vertex nor fragment functions keep a default FunctionCode.
    code.assign(functions.size(), FunctionCode());
    for (size_t i = 0; i < functions.size(); ++i) {
        const FunctionInfo& f = functions[i];
        if (f.type != FunctionType::Vertex && f.type != FunctionType::Fragment)
            continue;
        // A fragment function named tint is looked up as bx_fragment_tint.
        const std::string entry = std::string(f.type == FunctionType::Vertex ? "bx_vertex_" : "bx_fragment_") + f.name;
        code[i].entry = ::dlsym(handle, entry.c_str());
        // Shared with each entry, because the entry's address is valid only while the object stays
        // loaded.
        code[i].module = module;
    }
    return true;
}
} // namespace mtl::software
