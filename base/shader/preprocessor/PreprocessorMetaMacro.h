#pragma once

#include <cstddef>
#include <cstdint>

class Preprocessor;

// The arguments of one directive line, as positions in the preprocessor's current input.
struct PreprocessorDirectiveArguments
{
    enum State : int32_t
    {
        None = 0,        // no argument holds text
        FirstOnly = 1,   // only the first argument holds text
        Second = 2       // the second argument holds text
    };
    size_t firstStart = 0;
    size_t firstEnd = 0;
    size_t secondStart = 0;
    size_t secondEnd = 0;
    int32_t state = None;
    // The parameters of a macro head ("define", "defeval"); hasParameterList tells a head
    // "NAME()" (one empty parameter) from "NAME".
    uint32_t parameterCount = 0;
    const size_t* parameterStarts = nullptr;
    const size_t* parameterEnds = nullptr;
    bool hasParameterList = false;

    // From the start of the first argument to the end of the last one that holds text.
    size_t expressionEnd() const { return state == Second ? secondEnd : firstEnd; }
};

// One directive of the preprocessor's table. The objects hold no state and are shared.
class PreprocessorMetaMacro
{
public:
    virtual bool execute(Preprocessor& preprocessor, const PreprocessorDirectiveArguments& arguments) const = 0;
    virtual int32_t requiredArguments() const = 0;
    virtual ~PreprocessorMetaMacro() = default;
};

#define ENGINE_PREPROCESSOR_DIRECTIVE(Name, Required)                                                      \
    class Name : public PreprocessorMetaMacro                                                              \
    {                                                                                                      \
    public:                                                                                                \
        bool execute(Preprocessor& preprocessor, const PreprocessorDirectiveArguments& arguments) const override; \
        int32_t requiredArguments() const override { return Required; }                                  \
    };

ENGINE_PREPROCESSOR_DIRECTIVE(PreprocessorMetaMacroDefine, 2)
ENGINE_PREPROCESSOR_DIRECTIVE(PreprocessorMetaMacroUndef, 1)
ENGINE_PREPROCESSOR_DIRECTIVE(PreprocessorMetaMacroIfdef, 1)
ENGINE_PREPROCESSOR_DIRECTIVE(PreprocessorMetaMacroIfndef, 1)
ENGINE_PREPROCESSOR_DIRECTIVE(PreprocessorMetaMacroEndif, 0)
ENGINE_PREPROCESSOR_DIRECTIVE(PreprocessorMetaMacroElse, 0)
ENGINE_PREPROCESSOR_DIRECTIVE(PreprocessorMetaMacroDefeval, 2)
ENGINE_PREPROCESSOR_DIRECTIVE(PreprocessorMetaMacroEval, 1)
ENGINE_PREPROCESSOR_DIRECTIVE(PreprocessorMetaMacroIf, 1)
ENGINE_PREPROCESSOR_DIRECTIVE(PreprocessorMetaMacroElif, 1)
ENGINE_PREPROCESSOR_DIRECTIVE(PreprocessorMetaMacroFor, 1)

#undef ENGINE_PREPROCESSOR_DIRECTIVE
