#pragma once

#include "engine/app/StatsOverlay.h"

#include "base/io/FileAccessMode.h"

#include <string>
#include <vector>

// The stats page of the calling thread's newest file accesses.
class FileManagerStats : public StatsOverlay
{
public:
    static constexpr uint32_t MaxListed = 30;

    struct Line
    {
        float y;
        std::string text;
    };

    void draw(RenderContext& context, int32_t page) override;
    void setActive(bool) override {}
    const char* getName() const override { return "FileManager Stats"; }

    // The page's lines, top to bottom, read under the history's lock.
    void layout(std::vector<Line>& lines) const;
    static const char* getAccessModeName(FileAccessMode mode);
};
