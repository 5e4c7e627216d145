#include "base/thread/SaveHelperQueue.h"

#include "base/log/LogManager.h"

#include <algorithm>

SaveHelperQueue& SaveHelperQueue::getInstance()
{
    static SaveHelperQueue instance;
    return instance;
}

SaveHelperQueue::~SaveHelperQueue()
{
    // Joined before the delete: the save runs in the subclass, whose part the delete
    // destroys before the base destructor could wait.
    for (SaveHelper* helper : m_helpers) {
        helper->waitForSave();
        delete helper;
    }
}

void SaveHelperQueue::startSave(SaveHelper* helper, SaveHelper::Callback callback, void* userData)
{
    if (helper == nullptr) {
        SaveHelper::reportFailure(callback, userData, false);
        return;
    }
    // Held twice it would be finished and deleted twice.
    if (std::find(m_helpers.begin(), m_helpers.end(), helper) != m_helpers.end()) {
        LogManager::getInstance().printError("Error: save of '%s' is already queued\n",
                                             helper->getTargetPath().c_str());
        return;
    }
    m_helpers.push_back(helper);
    helper->start(callback, userData);
}

void SaveHelperQueue::update()
{
    for (auto it = m_helpers.begin(); it != m_helpers.end(); ++it) {
        SaveHelper* helper = *it;
        if (!helper->isDone())
            continue;
        // Removed before the callback runs, so that a callback may start the next save.
        m_helpers.erase(it);
        helper->finish();
        delete helper;
        return;
    }
}
