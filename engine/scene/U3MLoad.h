#pragma once

#include "base/thread/Mutex.h"
#include "engine/resource/Streamable.h"

#include <cstdint>
#include <string>

class TransformGroup;

// The loader of one scene file: it reads the file into a new subtree on the calling thread
// and then finishes the load in steps through a stream queue. For now it opens the file
// and builds an empty root; the elements of the file are not read yet.
class U3MLoad : public Streamable
{
public:
    // Streaming states beyond the common ones.
    static constexpr int32_t StateFailed = 4;

    U3MLoad();
    // Removes the loader from its queue. The root is not deleted: once the load has
    // finished it is the caller's.
    ~U3MLoad() override;

    // Reads the file and enters the loader at the end of the given queue (leaving the queue it
    // was in), with its state as it was. Any thread; all loads of the process take turns.
    bool load(const char* fileName, StreamQueue* queue, bool verbose, bool addPhysics, bool callOnCreate);
    TransformGroup* getRoot() const { return m_root; }

    // The finishing steps: a failed load deletes its root and ends in StateFailed.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) override;

    bool getSuccess() const { return m_success; }
    const std::string& getFileName() const { return m_fileName; }
    const std::string& getBaseDirectory() const { return m_baseDirectory; }

    // The one lock that every parse of the process holds.
    static Mutex& getLoaderMutex();
    // Set while loads are being cancelled or shut down: running parses stop early.
    static void setAbortFlag(bool abort);
    static bool isAbortFlagSet();

private:
    bool m_verbose = false;
    bool m_addPhysics = false;
    bool m_callOnCreate = false;
    uint32_t m_step = 0;
    bool m_success = false;
    TransformGroup* m_root = nullptr;
    std::string m_baseDirectory;
    std::string m_fileName;
    std::string m_sceneName;
};
