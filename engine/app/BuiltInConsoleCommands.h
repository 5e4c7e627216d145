#pragma once

class Console;

// The console commands the application brings along: quitting, the resource and entity
// lists, the frames-per-second text and limiter, and the post-processing, cloud, weather,
// depth-of-field, ambient-occlusion and atmosphere parameters of the scene renderer.
namespace BuiltInConsoleCommands
{
constexpr int NumCommands = 36;

// Registers the commands in their fixed order; "exit", "quit" and "q" toggle the quit flag,
// "showFps" shows or sets the frames-per-second flag.
void addTo(Console& console, bool* quitRequested, bool* showFps);
// The game application's switch of the physics context.
void addParallelRenderingAndPhysics(Console& console);
} // namespace BuiltInConsoleCommands
