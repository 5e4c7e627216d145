#pragma once

#include "base/shader/frontend/ParserValue.h"

class ParseContext;

// The generated scanner's entry points (reentrant; the scanner object is a void*).
int bxParserlex(ParserValue* value, void* scanner);
int bxParserlex_init_extra(ParseContext* context, void** scanner);
int bxParserlex_destroy(void* scanner);
char* bxParserget_text(void* scanner);
int bxParserparse(void* scanner, ParseContext* context);

// One scanner object over a context's source, destroyed with all its buffers.
class ShaderScanner
{
public:
    explicit ShaderScanner(ParseContext& context);
    ~ShaderScanner();
    ShaderScanner(const ShaderScanner&) = delete;
    ShaderScanner& operator=(const ShaderScanner&) = delete;

    // False when the scanner could not be created (no memory).
    bool isValid() const { return m_scanner != nullptr; }
    // The next token code with its value, 0 at the end of the input.
    int next(ParserValue& value);
    // The text of the last token.
    const char* tokenText() const;
    void* handle() const { return m_scanner; }

private:
    void* m_scanner = nullptr;
};

// Scans and parses the context's source: 0 accepted, 1 a syntax error, 2 out of stack
// (or of memory for the scanner).
int parseShaderSource(ParseContext& context);
