#pragma once

#include "base/thread/SaveHelper.h"

#include <cstdint>
#include <memory>
#include <vector>

// The running background saves, in start order. Owns every helper in it. Used on the main
// thread only: update() runs once per frame and finishes at most one done save.
class SaveHelperQueue
{
public:
    // The engine's one queue, created on first use.
    static SaveHelperQueue& getInstance();

    SaveHelperQueue() = default;
    // Deletes the helpers still held, waiting for their saves; their callbacks are not called.
    ~SaveHelperQueue();
    SaveHelperQueue(const SaveHelperQueue&) = delete;
    SaveHelperQueue& operator=(const SaveHelperQueue&) = delete;

    // Takes the helper and starts it; a null helper reports failure through the callback at once.
    void startSave(SaveHelper* helper, SaveHelper::Callback callback, void* userData);
    // Finishes (callback, join, delete) the first done helper, keeping the order of the rest.
    void update();

    uint32_t getNumSaves() const { return static_cast<uint32_t>(m_helpers.size()); }

private:
    std::vector<std::unique_ptr<SaveHelper>> m_helpers;
};
