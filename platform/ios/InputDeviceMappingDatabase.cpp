#include "platform/ios/InputDeviceMappingDatabase.h"

InputDeviceMappingDatabase& InputDeviceMappingDatabase::getInstance()
{
    static InputDeviceMappingDatabase instance;
    return instance;
}

void InputDeviceMappingDatabase::init(const char* profileDirectory)
{
    m_profileDirectory = profileDirectory != nullptr ? profileDirectory : "";
    m_initialized = true;
}
