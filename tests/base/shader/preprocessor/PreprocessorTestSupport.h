/*
 * Points a PreprocessorConfig at the caller's string, runs one Preprocessor on it and returns the
 * success flag, the written text and the captured messages together. A test therefore handles one
 * plain value and never touches the config or the log.
 */
#pragma once

// Runs the preprocessor on a text with the shader manager's settings unless told otherwise,
// and collects what it wrote and logged.

#include "base/shader/preprocessor/Preprocessor.h"

#include "tests/support/LogCapture.h"

#include <string>
#include <vector>

namespace test
{
struct PreprocessResult
{
    bool ok = false;
    std::string output;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

struct PreprocessOptions
{
    bool keepLineNumbering = false;
    bool warningsEnabled = false;
    bool keepComments = false;
    const char* fileName = "temp.cg";
};

inline PreprocessResult preprocess(const std::string& source, const PreprocessOptions& options = {})
{
    // Declared before the preprocessor, so the capture exists while that is constructed and run.
    LogCapture log;
    PreprocessResult result;
    PreprocessorConfig config;
    config.fileName = options.fileName;
    config.inputText = source.data();
    config.inputLength = static_cast<uint32_t>(source.size());
    // The config takes the address of result.output, so result must exist before this point.
    config.outputString = &result.output;
    config.keepLineNumbering = options.keepLineNumbering;
    config.warningsEnabled = options.warningsEnabled;
    config.keepComments = options.keepComments;
    Preprocessor preprocessor(config);
    result.ok = preprocessor.run();
    result.errors = log.errors;
    result.warnings = log.warnings;
    return result;
}
} // namespace test
