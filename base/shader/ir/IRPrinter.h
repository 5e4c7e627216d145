#pragma once

#include "base/shader/ir/IRValue.h"

#include <string>

// Debug form of a constant or value ("#2.000000f", "#<yx_12>", "SECTION3", "--"), appended.
void formatConstant(const IRValue& constant, std::string& out);
// Target-text form of a constant value, appended: floats in the shortest text that reads back
// exactly, always with a "." or an exponent; infinities and NaN as constant divisions.
void formatConstantValue(const IRValue& constant, std::string& out);
