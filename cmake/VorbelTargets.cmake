# Shared settings of every library and program of the tree.

add_library(vorbel_options INTERFACE)
target_include_directories(vorbel_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(vorbel_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(VORBEL_DOUBLE)
  target_compile_definitions(vorbel_options INTERFACE VORBEL_DOUBLE_SAMPLES=1 VORBEL_HAS_DISCRETE=1)
else()
  target_compile_definitions(vorbel_options INTERFACE VORBEL_DOUBLE_SAMPLES=0 VORBEL_HAS_DISCRETE=0)
endif()

# vorbel_vectorise(target)
# The one place where render code gets more optimisation than the rest:
# -O3 lets GCC vectorise the block loops that -O2's cheap cost model leaves
# scalar (loops whose buffers may overlap get a runtime check). Plain
# x86-64 instructions only, never -march: the bundle runs on any x86-64.
# No contraction into fused multiply-adds and no reassociation, so every
# sample is bit for bit what the scalar loop computes. Loops start on 32
# bytes: a short block loop that straddles a 64-byte line of instructions
# runs up to a third slower, and where it falls moved with every change of
# unrelated code (a chain of multiplies at 512 frames went from 0.8 to 1.1
# seconds and back).
function(vorbel_vectorise target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3;-falign-loops=32> -ffp-contract=off)
endfunction()

# vorbel_library(name DIR dir [DEPS ...] [EXCLUDE folder ...])
# A library made of every .cpp under dir, except files under a folder
# named "panel" (module panels belong to the gui target) or under one of
# the EXCLUDE folders of dir (libraries of their own).
function(vorbel_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/panel/")
  foreach(folder ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${ARG_DIR}/${folder}/")
  endforeach()
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE vorbel_options ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC vorbel_options ${ARG_DEPS})
  vorbel_unity_by_folder(${name})
endfunction()

# Test programs compile quickly rather than run quickly: their own code is
# glue around the libraries under test, which keep the project's flags.
# VORBEL_TEST_DEBUG_INFO ON gives them full debug information.
option(VORBEL_TEST_DEBUG_INFO "Full debug information in the test programs" OFF)
# Sources of one folder are compiled together, at most this many at a time
# (libraries and test programs); 1 compiles every file alone.
set(VORBEL_UNITY_BATCH 8 CACHE STRING "Sources of one folder compiled as one unit")

# vorbel_test_settings(target)
# Compile options every test program and the test fixtures share; they also
# share one precompiled header, made once by test_fixtures.
function(vorbel_test_settings target)
  if(VORBEL_TEST_DEBUG_INFO)
    target_compile_options(${target} PRIVATE -O1 -g)
  else()
    target_compile_options(${target} PRIVATE -O1 -g0)
  endif()
  # PCH flags must match the programs': position-independent code as the
  # compiler makes it by default, for the library and the programs alike.
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
endfunction()

# vorbel_unity_by_folder(target)
# Compiles the target's C++ sources in batches of at most VORBEL_UNITY_BATCH
# files of one folder, each batch one generated file that includes them by
# their path under the source tree (not CMake's own unity build, which names
# them by absolute path, so no other clone could share its objects through
# the compiler cache). Files so batched share one translation unit: names at
# file scope, in anonymous namespaces too, must differ between the files of
# a folder.
function(vorbel_unity_by_folder target)
  if(VORBEL_UNITY_BATCH LESS_EQUAL 1)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  set(keys "")
  foreach(src ${srcs})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${src_dir} NORMALIZE OUTPUT_VARIABLE abs)
    cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
    if(NOT abs MATCHES "\\.cpp$" OR rel MATCHES "^\\.\\./")
      continue()
    endif()
    cmake_path(GET rel PARENT_PATH dir)
    string(MAKE_C_IDENTIFIER "${dir}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR batch "${count_${key}} / ${VORBEL_UNITY_BATCH}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set(id ${key}_${batch})
    if(NOT id IN_LIST keys)
      list(APPEND keys ${id})
    endif()
    list(APPEND files_${id} ${abs})
    string(APPEND text_${id} "#include \"${rel}\"\n")
  endforeach()
  foreach(id ${keys})
    list(LENGTH files_${id} n)
    if(n LESS 2)
      continue()
    endif()
    set(unity ${CMAKE_BINARY_DIR}/unity/${target}/${id}.cpp)
    # Written only when the list changes, so a configure run rebuilds nothing.
    file(CONFIGURE OUTPUT ${unity} CONTENT "${text_${id}}")
    set_source_files_properties(${files_${id}} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${unity})
  endforeach()
endfunction()

# The command a GUI test runs under: a fresh X display of its own.
set(VORBEL_ON_DISPLAY ${CMAKE_CURRENT_LIST_DIR}/../tests/on_display.sh)
cmake_path(NORMAL_PATH VORBEL_ON_DISPLAY)

# vorbel_on_display(target)
# Runs the target's registered tests (add_test naming the target,
# gtest_discover_tests) under tests/on_display.sh.
function(vorbel_on_display target)
  if(CMAKE_VERSION VERSION_LESS 3.29)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${VORBEL_ON_DISPLAY})
  else()
    set_property(TARGET ${target} PROPERTY TEST_LAUNCHER ${VORBEL_ON_DISPLAY})
  endif()
endfunction()

# vorbel_test(name DIR dir LABEL label [FILES file ...] [ENVIRONMENT var=value]
#             [DEPS ...])
# One GoogleTest program made of every .cpp under tests/dir (or of the
# FILES given), registered case by case with CTest under the given label,
# with one environment variable set when ENVIRONMENT is given.
function(vorbel_test name)
  cmake_parse_arguments(ARG "" "DIR;LABEL;ENVIRONMENT" "DEPS;FILES" ${ARGN})
  if(ARG_FILES)
    set(srcs ${ARG_FILES})
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_fixtures GTest::gtest GTest::gmock)
  vorbel_test_settings(${name})
  target_precompile_headers(${name} REUSE_FROM test_fixtures)
  vorbel_unity_by_folder(${name})
  set(props LABELS ${ARG_LABEL})
  if(ARG_ENVIRONMENT)
    list(APPEND props ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
  if(ARG_LABEL STREQUAL "gui")
    # Each case on a display of its own (tests/on_display.sh), so GUI tests
    # run side by side; listing the cases at build time starts no display.
    vorbel_on_display(${name})
    list(APPEND props TIMEOUT 300 RESOURCE_GROUPS displays:1)
  endif()
  gtest_discover_tests(${name} PROPERTIES ${props} DISCOVERY_TIMEOUT 60)
endfunction()

# vorbel_test_paths(target NAME path [NAME path ...])
# Defines each NAME as the path's location relative to the target's program
# folder; tests resolve it with besideTestProgram() (tests/fixtures/TestPaths.h).
# Absolute paths would make every clone's objects differ for the cache.
function(vorbel_test_paths target)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args def path)
    target_compile_definitions(${target} PRIVATE
      "${def}=\"$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${target}>>\"")
  endwhile()
endfunction()
