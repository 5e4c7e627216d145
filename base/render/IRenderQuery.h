#pragma once

// A GPU query made by IRenderDevice::createRenderQuery and read by getQueryResult.
class IRenderQuery
{
public:
    virtual ~IRenderQuery() = default;
};
