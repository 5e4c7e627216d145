#pragma once

// The framework's vector header: its types are those of <metal_stdlib>.
#include <metal_stdlib>
