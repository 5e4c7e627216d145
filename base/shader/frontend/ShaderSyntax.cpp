/*
 * Owns a generated reentrant scanner and runs the generated parser on its raw handle, so the
 * scanner has to live until the parse returns.
 */
#include "base/shader/frontend/ShaderSyntax.h"

#include "base/shader/frontend/ParseContext.h"

ShaderScanner::ShaderScanner(ParseContext& context)
{
    // A failed creation leaves the handle null, which next reports as end of input and tokenText
    // as empty text.
    if (bxParserlex_init_extra(&context, &m_scanner) != 0)
        m_scanner = nullptr;
}

ShaderScanner::~ShaderScanner()
{
    if (m_scanner != nullptr)
        bxParserlex_destroy(m_scanner);
}

int ShaderScanner::next(ParserValue& value) { return m_scanner == nullptr ? 0 : bxParserlex(&value, m_scanner); }

const char* ShaderScanner::tokenText() const { return m_scanner == nullptr ? "" : bxParserget_text(m_scanner); }

int parseShaderSource(ParseContext& context)
{
    ShaderScanner scanner(context);
    if (!scanner.isValid()) {
        context.report(context.currentLocation, "syntax error", "", "%s", "memory exhausted");
        context.markFailed();
        return 2;
    }
    return bxParserparse(scanner.handle(), &context);
}
