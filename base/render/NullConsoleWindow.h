#pragma once

#include "base/render/NullRenderWindow.h"

// The window of the console device, kept by it as its render window.
class NullConsoleWindow : public NullRenderWindow
{
public:
    using NullRenderWindow::NullRenderWindow;
};
