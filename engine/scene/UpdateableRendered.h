#pragma once

struct RenderContext;
struct RenderStats;

// An object that is updated once per rendered frame, by the scene renderer through the
// UpdateableRenderedManager. time is the frame time in milliseconds.
class UpdateableRendered
{
public:
    virtual ~UpdateableRendered() = default;
    virtual void updateRendered(RenderContext* view, RenderStats* renderContext, float time) = 0;
};
