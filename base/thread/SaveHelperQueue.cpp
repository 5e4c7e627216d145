#include "base/thread/SaveHelperQueue.h"

#include "base/log/LogManager.h"

#include <algorithm>
#include <utility>

SaveHelperQueue& SaveHelperQueue::getInstance()
{
    static SaveHelperQueue instance;
    return instance;
}

SaveHelperQueue::~SaveHelperQueue()
{
    // Joined before the delete: the save runs in the subclass, whose part the delete
    // destroys before the base destructor could wait.
    for (const std::unique_ptr<SaveHelper>& helper : m_helpers)
        helper->waitForSave();
    m_helpers.clear();
}

void SaveHelperQueue::startSave(SaveHelper* helper, SaveHelper::Callback callback, void* userData)
{
    if (helper == nullptr) {
        SaveHelper::reportFailure(callback, userData, false);
        return;
    }
    // Held twice it would be finished and deleted twice.
    const auto same = [helper](const std::unique_ptr<SaveHelper>& held) { return held.get() == helper; };
    if (std::find_if(m_helpers.begin(), m_helpers.end(), same) != m_helpers.end()) {
        LogManager::getInstance().printError("Error: save of '%s' is already queued\n",
                                             helper->getTargetPath().c_str());
        return;
    }
    m_helpers.emplace_back(helper);
    helper->start(callback, userData);
}

void SaveHelperQueue::update()
{
    for (auto it = m_helpers.begin(); it != m_helpers.end(); ++it) {
        if (!(*it)->isDone())
            continue;
        // Removed before the callback runs, so that a callback may start the next save.
        const std::unique_ptr<SaveHelper> helper = std::move(*it);
        m_helpers.erase(it);
        helper->finish();
        return;
    }
}
