#include "platform/ios/StoreUtil.h"

void StoreUtil::init() {}

void StoreUtil::update() {}

void StoreUtil::shutdown() {}
