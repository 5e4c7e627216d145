#pragma once

#include <cstdint>

// The few texts the engine shows before the game's own localisation exists (loading
// caption, render-device failure, the savegame question), in all 19 languages. A text a
// language lacks is taken from English.
namespace EngineTexts
{
constexpr uint32_t NumTexts = 64;

constexpr uint32_t RenderDeviceFailed = 0;
constexpr uint32_t NoGpuDriver = 1;
constexpr uint32_t SavegamesTitle = 5;
constexpr uint32_t DeleteSavegamesQuestion = 6;
constexpr uint32_t Loading = 61;

// The text of the id in the current language (SystemUtil::getLanguage). The result lives
// as long as the process; an id of 64 or more logs an error and gives the empty text.
const char* getText(uint32_t id);
// The entry itself, null where the language has none (no fallback); for tests and tools.
const char* getEntry(int32_t language, uint32_t id);
} // namespace EngineTexts
