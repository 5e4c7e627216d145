#pragma once

#include <atomic>
#include <memory>
#include <string>

class Thread;

// Writes one prepared snapshot to one file on a thread of its own. A subsystem fills a
// subclass with a private copy of its data on the main thread and hands it to the
// SaveHelperQueue, which starts it and, once it is done, calls the completion callback on
// the main thread and deletes it.
class SaveHelper
{
public:
    using Callback = void (*)(void* userData, bool success);

    SaveHelper(const char* targetPath, const char* threadName);
    // Waits for a save in progress. By then the subclass's part is gone, so a subclass
    // whose save uses its own members calls waitForSave() first in its destructor.
    virtual ~SaveHelper();
    SaveHelper(const SaveHelper&) = delete;
    SaveHelper& operator=(const SaveHelper&) = delete;

    // Runs on the save thread: writes the snapshot to the path, true on success. It must
    // touch nothing but the snapshot the subclass holds.
    virtual bool save(const char* targetPath) = 0;

    // Stores the callback and starts the save thread (priority level 2, 32 KB stack).
    void start(Callback callback, void* userData);
    // On the main thread once done: calls the callback with the result, joins the thread.
    void finish();
    // Blocks until a started save has returned; at once when none runs. No callback.
    void waitForSave();
    // For a save that could not be prepared: calls the callback, when there is one.
    static void reportFailure(Callback callback, void* userData, bool success);

    bool isDone() const { return m_done.load(std::memory_order_acquire); }
    // Meaningful once isDone() is true.
    bool getResult() const { return m_result; }
    const std::string& getTargetPath() const { return m_targetPath; }
    const std::string& getThreadName() const { return m_threadName; }

private:
    static void saveThreadMain(void* helper, const std::atomic<bool>& stopFlag);

    std::string m_targetPath;
    std::string m_threadName;
    Callback m_callback = nullptr;
    void* m_userData = nullptr;
    std::unique_ptr<Thread> m_thread;
    bool m_result = false;
    std::atomic<bool> m_done{false};
};
