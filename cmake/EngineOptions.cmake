# Flags shared by every target of the engine.
add_library(engine_flags INTERFACE)
target_compile_options(engine_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
    $<$<BOOL:${ENGINE_WERROR}>:-Werror>)
# Source names in check reports are relative to the tree, not the build machine's paths:
# sources are named absolutely, or relative to the build folder when it lies inside the tree.
file(RELATIVE_PATH engine_source_from_build ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/$" "" engine_source_from_build "${engine_source_from_build}")
target_compile_options(engine_flags INTERFACE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=
    $<$<BOOL:${engine_source_from_build}>:-fmacro-prefix-map=${engine_source_from_build}/=>)

if(ENGINE_SANITIZE)
    target_compile_options(engine_flags INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(engine_flags INTERFACE -fsanitize=address,undefined)
endif()

if(ENGINE_FUZZ)
    # Every library the fuzzers link gets coverage; the targets add -fsanitize=fuzzer.
    target_compile_options(engine_flags INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    target_link_options(engine_flags INTERFACE -fsanitize=address,undefined)
endif()

# The flags with the project root as include directory, for the tests, benchmarks and
# fuzzers, which may include from anywhere.
add_library(engine_options INTERFACE)
target_include_directories(engine_options INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(engine_options INTERFACE engine_flags)

# One folder of the tree (PATH relative to the project root, e.g. base/io, engine/scene,
# platform/linux/uikit) as the library named after it with '/' as '_' (base_io,
# engine_scene), from the sources directly in it. It sees its own headers and those of the
# folders it DEPENDS on (and theirs), nothing else, so an include that runs up the order
# fails to build. A folder may only depend on folders declared before it: the order of the
# lines is the order of the layers. DEPENDS names folders by path or libraries by name
# (base is the whole base library); LIBRARIES are the outside libraries it uses privately;
# EXCLUDE names sources of the folder that the library leaves out.
function(engine_folder PATH)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS;LIBRARIES;EXCLUDE")
    string(REPLACE "/" "_" target ${PATH})
    set(dir ${PROJECT_SOURCE_DIR}/${PATH})
    if(NOT IS_DIRECTORY ${dir})
        message(FATAL_ERROR "engine_folder: ${PATH} does not exist")
    endif()

    # The folder's headers appear as "<path>/..." below an include root of its own.
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    set(link ${root}/${PATH})
    get_filename_component(linkParent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${linkParent})
    file(REMOVE ${link})
    file(CREATE_LINK ${dir} ${link} SYMBOLIC)

    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    foreach(excluded ${arg_EXCLUDE})
        list(REMOVE_ITEM sources ${dir}/${excluded})
    endforeach()
    if(sources)
        add_library(${target} STATIC ${sources})
        set(scope PUBLIC)
        target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
    else()
        add_library(${target} INTERFACE)
        set(scope INTERFACE)
        target_link_libraries(${target} INTERFACE ${arg_LIBRARIES})
    endif()
    target_include_directories(${target} ${scope} ${root})
    target_link_libraries(${target} ${scope} engine_flags)
    foreach(dependency ${arg_DEPENDS})
        string(REPLACE "/" "_" dependencyTarget ${dependency})
        if(NOT TARGET ${dependencyTarget})
            message(FATAL_ERROR "${PATH} depends on ${dependency}, which is not declared before it")
        endif()
        target_link_libraries(${target} ${scope} ${dependencyTarget})
    endforeach()
endfunction()

# A program folder: the library of engine_folder from every source but main.cpp, and the
# executable NAME from main.cpp over it, written to the folder OUTPUT of the build tree.
function(engine_program PATH NAME OUTPUT)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "DEPENDS;LIBRARIES")
    engine_folder(${PATH} DEPENDS ${arg_DEPENDS} LIBRARIES ${arg_LIBRARIES} EXCLUDE main.cpp)
    string(REPLACE "/" "_" target ${PATH})
    add_executable(${NAME} ${PROJECT_SOURCE_DIR}/${PATH}/main.cpp)
    target_link_libraries(${NAME} PRIVATE ${target})
    set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${OUTPUT})
endfunction()

# One base/ folder as the library base_<folder>: engine_folder with DEPENDS below base/.
# The base library reaches nothing of the platform, callers above it pass what it needs,
# except the stand-ins of system frameworks named by PLATFORM (declared before base/, they
# use nothing of the engine); the layering test allows those includes to that folder only.
#   engine_base_folder(render DEPENDS log math 3d)
#   engine_base_folder(audio DEPENDS log PLATFORM platform/linux/mixerkit)
function(engine_base_folder FOLDER)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS;LIBRARIES;PLATFORM")
    set(dependencies)
    foreach(dependency ${arg_DEPENDS})
        list(APPEND dependencies base/${dependency})
    endforeach()
    list(APPEND dependencies ${arg_PLATFORM})
    engine_folder(base/${FOLDER} DEPENDS ${dependencies} LIBRARIES ${arg_LIBRARIES})
    set_property(GLOBAL APPEND PROPERTY ENGINE_BASE_FOLDERS ${FOLDER})
endfunction()

# The library base that links every folder declared above, for the rest of the build.
# Refuses a folder with sources that has no engine_base_folder line.
function(engine_base_library)
    get_property(folders GLOBAL PROPERTY ENGINE_BASE_FOLDERS)
    set(baseDir ${PROJECT_SOURCE_DIR}/base)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${baseDir}/*.cpp ${baseDir}/*.c ${baseDir}/*.h)
    foreach(file ${files})
        get_filename_component(fileDir ${file} DIRECTORY)
        file(RELATIVE_PATH folder ${baseDir} ${fileDir})
        if(NOT folder IN_LIST folders)
            message(FATAL_ERROR "base/${folder} holds sources but has no engine_base_folder line in base/CMakeLists.txt")
        endif()
    endforeach()
    add_library(base INTERFACE)
    foreach(folder ${folders})
        string(REPLACE "/" "_" id ${folder})
        target_link_libraries(base INTERFACE base_${id})
    endforeach()
endfunction()
