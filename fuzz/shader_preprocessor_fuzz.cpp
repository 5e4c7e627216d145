// Shader text comes with scene content: the preprocessor takes any bytes with the shader
// manager's settings and ends, within its bounds, with a result that matches its output;
// the expression reader takes any bytes too.
#include "base/shader/preprocessor/Preprocessor.h"
#include "base/shader/preprocessor/PreprocessorExpression.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::string output;
    PreprocessorConfig config;
    config.fileName = "temp.cg";
    config.inputText = text;
    config.inputLength = static_cast<uint32_t>(size);
    config.outputString = &output;
    config.keepLineNumbering = false;
    {
        Preprocessor preprocessor(config);
        const bool ok = preprocessor.run();
        const std::string failure = Preprocessor::FailureText;
        const bool endsFailed = output.size() >= failure.size() &&
                                output.compare(output.size() - failure.size(), failure.size(), failure) == 0;
        if (!ok && !endsFailed)
            abort();
        if (output.size() > Preprocessor::MaxOutputBytes + 64 * 1024)
            abort();
    }
    int32_t value = 0;
    StringUtil::evaluateExpression(text, 0, static_cast<uint32_t>(size), value);
    return 0;
}
