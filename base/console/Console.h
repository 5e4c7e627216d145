#pragma once

#include "base/log/ILogSink.h"
#include "base/thread/Mutex.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class IConsoleCommand;

// The in-game console: a log sink with a scrolling line buffer, a command prompt with
// history and tab completion, and the registry of console commands (which it owns).
// Log text may arrive from any thread; keys, commands and drawing are main-thread only.
class Console : public ILogSink
{
public:
    enum Key : uint32_t
    {
        KeyBackspace = 8,
        KeyTab = 9,
        KeyReturn = 13,
        KeyConsole = 96,
        KeyUp = 273,
        KeyDown = 274,
        KeyPageUp = 280,
        KeyPageDown = 281,
    };
    // Bit 0 of the key flags: return must not run the line.
    static constexpr uint32_t FlagIgnoreReturn = 1;

    Console();
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void logInfo(const char* text, uint32_t length) override;
    // Warnings and errors look exactly like info text.
    void logWarning(const char* text, uint32_t length) override { logInfo(text, length); }
    void logError(const char* text, uint32_t length) override { logWarning(text, length); }

    void printText(const std::string& text);
    // closed -> log view -> log view with input line -> closed
    void toggle();
    void onKeyEvent(uint16_t character, uint32_t keyCode, uint32_t modifiers, bool keyDown, uint32_t flags);
    void executeCommandLine();
    void completeCommand();

    void addCommand(IConsoleCommand* command);
    void removeCommand(const char* name);
    bool hasCommand(const char* name) const;
    void removeAllCommands();

    // What a drawn frame reads and advances (main thread). The fade runs by frame time
    // (milliseconds) towards shown while open and towards hidden while closed.
    void advanceFade(float frameTime);
    // The frame's text, taken under the lock into the caller's buffer (its storage is kept
    // from frame to frame): the newest visible lines, then the prompt, the input line and the
    // blinking cursor, whose phase the frame time advances. The unfinished current line is
    // not shown.
    void buildFrameText(float frameTime, std::string& text);

    bool isOpen() const { return m_open; }
    bool isInputEnabled() const { return m_inputEnabled; }
    bool isFading() const { return m_fading; }
    float getFade() const { return m_fade; }
    float getFadeDuration() const { return m_fadeDuration; }
    float getBlinkPhase() const { return m_blinkPhase; }
    float getBlinkPeriod() const { return m_blinkPeriod; }
    float getBackgroundAlpha() const { return m_backgroundAlpha; }
    const std::string& getInputLine() const { return m_inputLine; }
    void setInputLine(const std::string& line) { m_inputLine = line; }
    const std::string& getPrompt() const { return m_prompt; }
    const std::vector<std::string>& getHistory() const { return m_history; }
    int32_t getVisibleLines() const { return m_visibleLines; }
    // Copies taken under the lock, for drawing and inspection.
    std::vector<std::string> getLines() const;
    std::string getCurrentLine() const;
    int32_t getScrollOffset() const;

private:
    void finishCurrentLine(); // caller holds the mutex

    std::vector<std::string> m_lines;
    std::map<std::string, IConsoleCommand*> m_commands;
    std::vector<std::string> m_history;
    int32_t m_historyIndex = 0;
    std::string m_savedLine;
    std::string m_inputLine;
    std::string m_prompt = "# ";
    int32_t m_scrollOffset = 0;
    int32_t m_visibleLines = 23;
    bool m_open = false;
    bool m_inputEnabled = true;
    bool m_fading = false;
    float m_fade = 0.0f;
    float m_fadeDuration = 500.0f;
    float m_blinkPhase = 0.0f;
    float m_blinkPeriod = 1000.0f;
    float m_backgroundAlpha = 0.4f;
    std::string m_currentLine;
    std::string m_completionBase;
    int32_t m_completionIndex = -1;
    mutable Mutex m_mutex;
};
