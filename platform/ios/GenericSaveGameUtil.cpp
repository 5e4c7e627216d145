#include "platform/ios/GenericSaveGameUtil.h"

namespace
{
struct State
{
    bool initialized = false;
    std::string appName;
};

State& state()
{
    static State instance;
    return instance;
}
} // namespace

void GenericSaveGameUtil::init(const char* appName)
{
    state().appName = appName != nullptr ? appName : "";
    state().initialized = true;
}

void GenericSaveGameUtil::update() {}

void GenericSaveGameUtil::shutdown()
{
    state().initialized = false;
}

bool GenericSaveGameUtil::isInitialized()
{
    return state().initialized;
}

const std::string& GenericSaveGameUtil::getAppName()
{
    return state().appName;
}
