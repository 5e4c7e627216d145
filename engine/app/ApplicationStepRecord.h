#pragma once

#include <string>
#include <vector>

// The steps the application has taken while it starts and is torn down, in order, by the
// names of the services it called. Start-up and teardown read from it in tests and
// diagnostics; the frame loop adds nothing. Main thread only.
namespace ApplicationStepRecord
{
void add(const char* step);
const std::vector<std::string>& getSteps();
void clear();
} // namespace ApplicationStepRecord
