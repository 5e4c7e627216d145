#include "engine/scene/U3MLoad.h"

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/os/PathUtil.h"
#include "base/os/Stopwatch.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/TransformGroup.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace
{
std::atomic<bool> g_abortLoads{false};

// The finishing steps of a load.
constexpr uint32_t StepRelease = 0;
} // namespace

U3MLoad::U3MLoad() : Streamable(nullptr) {}

U3MLoad::~U3MLoad() = default;

Mutex& U3MLoad::getLoaderMutex()
{
    static Mutex mutex;
    return mutex;
}

void U3MLoad::setAbortFlag(bool abort)
{
    g_abortLoads.store(abort);
}

bool U3MLoad::isAbortFlagSet()
{
    return g_abortLoads.load();
}

bool U3MLoad::load(const char* fileName, StreamQueue* queue, bool verbose, bool addPhysics, bool callOnCreate)
{
    const char* name = fileName != nullptr ? fileName : "";
    {
        std::lock_guard<Mutex> lock(getLoaderMutex());
        m_verbose = verbose;
        m_addPhysics = addPhysics;
        m_callOnCreate = callOnCreate;
        m_fileName = PathUtil::convertToForwardSlashesCopy(name);
        m_baseDirectory.clear();
        PathUtil::getDirectory(m_fileName, m_baseDirectory);
        Stopwatch stopwatch;
        stopwatch.start();
        m_success = false;

        std::unique_ptr<File> file(FileManager::getInstance().openFile(name, FileAccessMode::Read));
        if (file == nullptr) {
            LogManager::getInstance().printError("Error: u3m  '%s' could not be found.\n", name);
        } else {
            // The elements are not read yet: an opened file gives an empty scene.
            delete m_root;
            m_root = new TransformGroup(m_sceneName.c_str());
            m_success = !isAbortFlagSet();
        }

        stopwatch.stop();
        if (m_success && m_verbose)
            LogManager::getInstance().printInfo("%s (%.2f ms)\n", name, stopwatch.getElapsedMs());
    }
    m_step = 0;
    enterStreamQueue(queue);
    return m_success;
}

bool U3MLoad::stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem*)
{
    const int32_t state = getStreamingState();
    if (state == StateFinished)
        return true;
    if (state == StateNotStarted) {
        m_step = StepRelease;
        setStreamingState(StateInProgress);
    } else if (state != StateInProgress) {
        return false;
    }

    if (m_step == StepRelease) {
        if (!m_success) {
            delete m_root;
            m_root = nullptr;
            setStreamingState(StateFailed);
            return false;
        }
        ++m_step;
        return false;
    }
    // Physics and the creation callbacks come with the scene's nodes.
    setStreamingState(StateFinished);
    return true;
}
