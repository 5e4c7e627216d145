/*
 * Lists the calling thread's latest file accesses as text on a stats page. draw() fetches the
 * font, lets layout() collect the lines with their heights, then renders them. The history lock
 * ends with layout(), so it is not held while rendering.
 */
#include "engine/app/FileManagerStats.h"

#include "engine/app/StatsPageText.h"
#include "engine/render/TextureFont.h"

#include "base/io/FileManager.h"
#include "base/thread/Thread.h"

#include <algorithm>

namespace
{
constexpr float Left = 0.03f;
constexpr float Top = 0.94f;
constexpr float LineStep = 0.022f;
constexpr float Gap = 0.016f;

template <typename... Args>
void addLine(std::vector<FileManagerStats::Line>& lines, float& y, const char* format, Args... args)
{
    std::string text;
    // A line that cannot be formatted takes no space, as y stays unchanged.
    if (!StatsPageText::format(text, format, args...))
        return;
    lines.push_back({y, std::move(text)});
    y -= LineStep;
}
} // namespace

const char* FileManagerStats::getAccessModeName(FileAccessMode mode)
{
    switch (mode) {
    case FileAccessMode::Read:
        return "read";
    case FileAccessMode::Write:
        return "write";
    case FileAccessMode::Append:
        return "append";
    case FileAccessMode::CreateNew:
        return "create";
    }
    // Reached only by a value outside the listed modes.
    return "unknown";
}

void FileManagerStats::layout(std::vector<Line>& lines) const
{
    float y = Top;
    addLine(lines, y, "%s", getName());
    y -= Gap;
    addLine(lines, y, "%s", "Mainthread history: (last 30)");
    y -= Gap;
    FileManager::LockedHistory history = FileManager::getInstance().lockThreadHistory(Thread::getCurrentThreadId());
    const uint32_t count = history.getCount();
    // Starts at most 30 records before the end: 45 records start at 15, while 10 start at 0.
    // Taking the minimum first keeps the unsigned subtraction from wrapping.
    for (uint32_t i = count - std::min(count, MaxListed); i < count; ++i) {
        const FileManager::FileAccessRecord& record = history.getRecord(i);
        addLine(lines, y, "File: '%s' Access: %s", record.path.c_str(), getAccessModeName(record.mode));
    }
}

void FileManagerStats::draw(RenderContext& context, int32_t)
{
    TextureFont* font = StatsPageText::prepareFont(context);
    if (font == nullptr)
        return;
    std::vector<Line> lines;
    layout(lines);
    for (const Line& line : lines)
        font->renderText(false, line.text.c_str(), Left, line.y, StatsPageText::Size);
}
