#pragma once

// The store of downloadable content: nothing to set up, update or shut down here.
namespace StoreUtil
{
void init();
void update();
void shutdown();
} // namespace StoreUtil
