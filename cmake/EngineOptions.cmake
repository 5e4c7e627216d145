# Flags shared by every target of the engine.
add_library(engine_options INTERFACE)
target_include_directories(engine_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(engine_options INTERFACE
    -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
    $<$<BOOL:${ENGINE_WERROR}>:-Werror>)

if(ENGINE_SANITIZE)
    target_compile_options(engine_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(engine_options INTERFACE -fsanitize=address,undefined)
endif()

if(ENGINE_FUZZ)
    # Every library the fuzzers link gets coverage; the targets add -fsanitize=fuzzer.
    target_compile_options(engine_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    target_link_options(engine_options INTERFACE -fsanitize=address,undefined)
endif()

# Adds one static library from every source below DIR.
function(engine_library NAME DIR)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${DIR}/*.cpp ${DIR}/*.c)
    add_library(${NAME} STATIC ${sources})
    target_link_libraries(${NAME} PUBLIC engine_options)
endfunction()
