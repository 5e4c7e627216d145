// Colour-grading files come with the game's environment data. The input is two files
// separated by a line "%%" (one file alone serves as both); they are blended by a factor
// taken from the input's length. Whatever the files hold, the blend of a slot with itself
// at the ends must be that slot.
#include "FuzzMemoryFile.h"
#include "engine/render/PostFxSettings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    serveNativePaths();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t separator = input.find("\n%%\n");
    const std::string first = input.substr(0, separator);
    const std::string second = separator == std::string::npos ? first : input.substr(separator + 4);

    FuzzMemoryFile fileA(reinterpret_cast<const uint8_t*>(first.data()), first.size());
    FuzzMemoryFile fileB(reinterpret_cast<const uint8_t*>(second.data()), second.size());
    if (!fileA.isValid() || !fileB.isValid())
        return 0;
    const float factor = static_cast<float>(size % 5) / 4.0f;
    PostFxSettings settings;
    settings.setColorGradingSettings(fileA.path().c_str(), fileB.path().c_str(), factor);
    // The same names and factor again are no change.
    if (settings.setColorGradingSettings(fileA.path().c_str(), fileB.path().c_str(), factor))
        abort();
    ColorGradingParams blended;
    PostFxSettings::blendColorGrading(blended, settings.colorGradingA, settings.colorGradingA, 1.0f);
    if (std::memcmp(&blended, &settings.colorGradingA, sizeof(blended)) != 0)
        abort();
    return 0;
}
