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
# sample is bit for bit what the scalar loop computes.
function(vorbel_vectorise target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3> -ffp-contract=off)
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
  set(props LABELS ${ARG_LABEL})
  if(ARG_ENVIRONMENT)
    list(APPEND props ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
  gtest_discover_tests(${name} PROPERTIES ${props} DISCOVERY_TIMEOUT 60)
endfunction()
