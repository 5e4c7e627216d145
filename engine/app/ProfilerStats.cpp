/*
 * Builds the profiler page as two parallel texts, labels and numbers, and turns the same texts
 * into log rows on request. draw makes both columns once and hands them to the page drawing. Only
 * when a print was requested does it pass them on to formatTable. The columns are matched purely
 * by line position, so both must have the same number of lines above their first data row.
 */
#include "engine/app/ProfilerStats.h"

#include "engine/app/StatsPageText.h"

#include "base/log/LogManager.h"
#include "base/profiler/Profiler.h"

namespace
{
// Builds the result in one pass from left to right and does not look again at text it has just
// inserted. The searched text must not be empty, as the position would then never advance.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    std::string result;
    result.reserve(text.size());
    size_t position = 0;
    for (size_t found = text.find(from); found != std::string::npos; found = text.find(from, position)) {
        result.append(text, position, found - position);
        result += to;
        position = found + from.size();
    }
    result.append(text, position, std::string::npos);
    text.swap(result);
}

// One pass can leave long runs behind, so it repeats until no three blanks stand together. Seven
// blanks become 5, 4, 3 and then 2. Single and double blanks stay as they are.
void squeezeBlanks(std::string& text)
{
    while (text.find("   ") != std::string::npos)
        replaceAll(text, "   ", "  ");
}

// A start equal to the text's size is valid for substr and gives an empty cell; a larger one would
// throw.
void addRow(std::vector<std::string>& rows, const std::string& labels, size_t labelsStart, size_t labelsLength,
            const std::string& values, size_t valuesStart, size_t valuesLength)
{
    rows.push_back(labels.substr(labelsStart, labelsLength) + ";" + values.substr(valuesStart, valuesLength));
}
} // namespace

ProfilerStats::ProfilerStats(Profiler& profiler) : m_profiler(profiler) {}

ProfilerStats::ProfilerStats() : m_profiler(Profiler::getInstance()) {}

void ProfilerStats::buildTexts(std::string& labels, std::string& values) const
{
    // Both headings take three lines: the title and a blank line face two empty lines, and
    // "Labels" faces the column names. Changing one heading's line count shifts all rows below it.
    labels = "Engine Profiler\n\nLabels\n" + m_profiler.getLabelsText();
    values = "\n\nCount     Time     Self     %\n" + m_profiler.getValuesText();
}

std::vector<std::string> ProfilerStats::formatTable(std::string labels, std::string values)
{
    squeezeBlanks(labels);
    squeezeBlanks(values);
    // The indent after a line end has to go before double blanks become ";", or such a row would
    // begin with an empty cell. Single blanks inside a name survive: "Count     Time" gives
    // "Count;Time", while "Engine Profiler" stays whole.
    replaceAll(labels, "\n  ", "\n");
    replaceAll(values, "\n  ", "\n");
    replaceAll(values, "  ", ";");
    replaceAll(labels, "  ", ";");
    replaceAll(values, "  ", ";");
    std::vector<std::string> rows;
    size_t a = 0;
    size_t b = 0;
    for (;;) {
        const size_t endA = labels.find('\n', a);
        const size_t endB = values.find('\n', b);
        if (endA == std::string::npos || endB == std::string::npos)
            break;
        addRow(rows, labels, a, endA - a, values, b, endB - b);
        a = endA + 1;
        b = endB + 1;
    }
    // A row without its line end; a column that simply ended with its last row has none.
    if (a < labels.size() || b < values.size())
        addRow(rows, labels, a, std::string::npos, values, b, std::string::npos);
    return rows;
}

void ProfilerStats::draw(RenderContext& context, int32_t)
{
    std::string labels;
    std::string values;
    buildTexts(labels, values);
    StatsPageText::drawProfilerColumns(context, labels, values);
    if (!m_printRequested)
        return;
    // Cleared before logging, so one request prints one table and not one per frame.
    m_printRequested = false;
    // The row is passed as an argument and not as the format, because the heading itself contains
    // a "%".
    for (const std::string& row : formatTable(labels, values))
        LogManager::getInstance().printInfo("%s\n", row.c_str());
}
