/*
 * Collects log text into lines, edits and runs a command line, and builds the text a frame shows.
 * Log text grows m_currentLine until a line break moves it into m_lines; both, with the scroll
 * offset, are guarded by m_mutex because other threads log. The input line, history, completion
 * state and command map are used without that guarantee, so they belong to the main thread. Keys
 * reach executeCommandLine and completeCommand through onKeyEvent, which needs the console open.
 */
#include "base/console/Console.h"

#include "base/console/IConsoleCommand.h"
#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"

#include <algorithm>
#include <cstddef>
#include <mutex>

using Lock = std::lock_guard<Mutex>;

Console::Console() = default;

// The map holds raw pointers, so the commands have to be deleted explicitly.
Console::~Console() { removeAllCommands(); }

void Console::finishCurrentLine()
{
    m_lines.push_back(std::move(m_currentLine));
    // A moved-from string has unspecified content; clear makes it empty for the next line.
    m_currentLine.clear();
}

// Reads exactly length characters, with no terminator needed. "ab\ncd" completes the line "ab" and
// leaves "cd" open for a later call to continue.
void Console::logInfo(const char* text, uint32_t length)
{
    Lock lock(m_mutex);
    const char* end = text + length;
    for (const char* p = text; p < end; ++p) {
        if (*p == '\n')
            finishCurrentLine();
        else
            m_currentLine += *p;
    }
}

// The last piece stays open in m_currentLine; callers that want it shown call finishCurrentLine.
// The lock is taken per piece, so a caller that must keep the text together holds it around the
// call, which relies on Mutex letting its owner lock again.
void Console::printText(const std::string& text)
{
    std::vector<std::string> pieces;
    StringUtil::split(text, "\n", pieces, false, false);
    for (size_t i = 0; i < pieces.size(); ++i) {
        Lock lock(m_mutex);
        if (i > 0)
            finishCurrentLine();
        m_currentLine += pieces[i];
    }
}

void Console::toggle()
{
    if (!m_open) {
        m_open = true;
        m_inputEnabled = false;
        // Opening restarts the fade from hidden, whereas closing runs back from wherever the fade
        // stands.
        m_fade = 0.0f;
        m_fading = true;
    } else if (!m_inputEnabled) {
        m_inputEnabled = true;
    } else {
        m_open = false;
        m_inputEnabled = false;
        m_fading = true;
    }
}

void Console::advanceFade(float frameTime)
{
    if (!m_fading)
        return;
    // With a duration of 500 ms, a 50 ms frame moves the fade by 0.1. m_fading drops only once the
    // value passes 0 or 1 and is clamped.
    const float step = frameTime / m_fadeDuration;
    m_fade += m_open ? step : -step;
    if (m_fade > 1.0f) {
        m_fade = 1.0f;
        m_fading = false;
    } else if (m_fade < 0.0f) {
        m_fade = 0.0f;
        m_fading = false;
    }
}

void Console::buildFrameText(float frameTime, std::string& text)
{
    text.clear();
    Lock lock(m_mutex);
    // While scrolled the prompt is hidden and one more log line takes its row.
    const bool showPrompt = m_inputEnabled && m_scrollOffset == 0;
    const int64_t rows = m_visibleLines + (m_inputEnabled && m_scrollOffset > 0 ? 1 : 0);
    const auto count = static_cast<int64_t>(m_lines.size());
    const int64_t first = std::max<int64_t>(count - m_scrollOffset - m_visibleLines, 0);
    for (int64_t k = 0; k < rows && first + k < count; ++k) {
        text += m_lines[static_cast<size_t>(first + k)];
        text += '\n';
    }
    if (!showPrompt)
        return;
    text += m_prompt;
    text += m_inputLine;
    // The cursor shows in the second half of each period. Capping the step at one period keeps a
    // long frame from piling up phase for the loop below.
    m_blinkPhase += std::min(frameTime / m_blinkPeriod, 1.0f);
    if (m_blinkPhase > 0.5f)
        text += '_';
    while (m_blinkPhase > 1.0f)
        m_blinkPhase -= 1.0f;
}

void Console::onKeyEvent(uint16_t character, uint32_t keyCode, uint32_t /*modifiers*/, bool keyDown, uint32_t flags)
{
    if (!m_open || !keyDown)
        return;

    // Scrolling is handled before the input check, so it also works in the plain log view.
    if (keyCode == KeyPageDown) {
        Lock lock(m_mutex);
        if (m_scrollOffset > 0)
            --m_scrollOffset;
        return;
    }
    if (keyCode == KeyPageUp) {
        Lock lock(m_mutex);
        // The offset stops where the oldest line is at the top: 77 for 100 lines and 23 rows. The
        // signed cast makes the limit negative for a short log, which then cannot scroll.
        if (m_scrollOffset < static_cast<int32_t>(m_lines.size()) - m_visibleLines)
            ++m_scrollOffset;
        return;
    }
    if (!m_inputEnabled)
        return;

    // Ends a completion cycle and returns to the newest lines. Tab must not call this, or each
    // press would start a new cycle.
    const auto endEdit = [this] {
        m_completionIndex = -1;
        Lock lock(m_mutex);
        m_scrollOffset = 0;
    };
    const int32_t historySize = static_cast<int32_t>(m_history.size());

    switch (keyCode) {
    case KeyBackspace:
        if (!m_inputLine.empty())
            m_inputLine.pop_back();
        endEdit();
        return;
    case KeyTab:
        completeCommand();
        return;
    case KeyReturn:
        if ((flags & FlagIgnoreReturn) == 0)
            executeCommandLine();
        return;
    case KeyUp:
        // Index 0 is the line being typed, kept in m_savedLine so that KeyDown can bring it back;
        // 1 is the newest history entry. With three entries the first press reads m_history[2].
        if (m_historyIndex == 0)
            m_savedLine = m_inputLine;
        if (m_historyIndex < historySize) {
            ++m_historyIndex;
            m_inputLine = m_history[static_cast<size_t>(historySize - m_historyIndex)];
        }
        endEdit();
        return;
    case KeyDown:
        if (m_historyIndex > 0) {
            --m_historyIndex;
            m_inputLine = m_historyIndex == 0 ? m_savedLine
                                              : m_history[static_cast<size_t>(historySize - m_historyIndex)];
        }
        endEdit();
        return;
    default:
        // Only printable ASCII is typed, so the narrowing to char loses nothing.
        if (character >= 32 && character <= 126) {
            m_inputLine += static_cast<char>(character);
            endEdit();
        }
        return;
    }
}

// Echoes the line, then runs it if it isn't empty. A registered command is looked up first, then
// the built-in names; the input line is cleared only after all of them have used it.
void Console::executeCommandLine()
{
    {
        Lock lock(m_mutex);
        m_lines.push_back(m_prompt + m_inputLine);
    }

    if (!m_inputLine.empty()) {
        m_history.push_back(m_inputLine);

        std::vector<std::string> words;
        StringUtil::split(StringUtil::trim(m_inputLine.c_str()), " ", words, true, true);
        const std::string& name = words[0];
        bool handled = false;

        const auto command = m_commands.find(name);
        if (command != m_commands.end()) {
            // Run without the lock so that the command may wait on threads that log; the
            // reply is then added in one piece so that their lines cannot split it.
            const std::string reply = command->second->execute(words);
            Lock lock(m_mutex);
            printText(reply);
            finishCurrentLine();
            handled = true;
        }

        // Held to the end of the block, covering the direct changes to m_lines and m_currentLine.
        Lock lock(m_mutex);
        if (name == "clear" || name == "cls") {
            m_lines.clear();
            handled = true;
        } else if (name == "man" || name == "help") {
            if (words.size() == 1) {
                std::string text;
                for (const auto& [commandName, registered] : m_commands)
                    text += commandName + "\n" + registered->getHelp() + "\n\n";
                printText(text);
            } else if (const auto found = m_commands.find(words[1]); found == m_commands.end()) {
                m_currentLine += "Command " + words[1] + " not found.";
            } else {
                printText(found->second->getHelp());
            }
            finishCurrentLine();
            handled = true;
        }
        if (!handled)
            m_lines.push_back(m_inputLine + ": command not found");
        m_inputLine.clear();
    }

    m_completionIndex = -1;
    m_historyIndex = 0;
    Lock lock(m_mutex);
    m_scrollOffset = 0;
}

// Repeated calls step through the commands that start with the typed text, in the map's sorted
// order, and wrap to the first. An empty input matches every command.
void Console::completeCommand()
{
    // In a running cycle the input holds the last suggestion, so the typed prefix is restored
    // before matching.
    if (m_completionIndex >= 0)
        m_inputLine = m_completionBase;

    std::vector<const std::string*> matches;
    for (const auto& entry : m_commands)
        if (entry.first.compare(0, m_inputLine.size(), m_inputLine) == 0)
            matches.push_back(&entry.first);
    if (matches.empty())
        return;

    m_completionBase = m_inputLine;
    if (m_completionIndex + 1 < static_cast<int32_t>(matches.size())) {
        ++m_completionIndex;
        m_inputLine = *matches[static_cast<size_t>(m_completionIndex)] + " ";
    } else {
        m_completionIndex = 0;
        m_inputLine = *matches[0];
    }
}

// Takes ownership in either case: a command whose name is taken is deleted here, so the caller
// must not use the pointer afterwards.
void Console::addCommand(IConsoleCommand* command)
{
    const auto [it, inserted] = m_commands.emplace(command->getName(), command);
    if (!inserted) {
        // The warning reads the name from the rejected command, so it has to come before the
        // delete.
        LogManager::getInstance().printWarning(
            "Warning: Failed to add command %s . Another command with the same name already exists.\n",
            command->getName().c_str());
        delete command;
    }
}

// Deletes the command along with its entry; an unknown name is ignored.
void Console::removeCommand(const char* name)
{
    const auto it = m_commands.find(name);
    if (it == m_commands.end())
        return;
    delete it->second;
    m_commands.erase(it);
}

bool Console::hasCommand(const char* name) const { return m_commands.count(name) != 0; }

void Console::removeAllCommands()
{
    for (auto& entry : m_commands)
        delete entry.second;
    m_commands.clear();
}

// Returns a copy, since another thread may change m_lines as soon as the lock is released.
std::vector<std::string> Console::getLines() const
{
    Lock lock(m_mutex);
    return m_lines;
}

std::string Console::getCurrentLine() const
{
    Lock lock(m_mutex);
    return m_currentLine;
}

int32_t Console::getScrollOffset() const
{
    Lock lock(m_mutex);
    return m_scrollOffset;
}
