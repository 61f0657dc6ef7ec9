set(VORBEL_BUNDLE_EXPORTS_CHECK ${CMAKE_CURRENT_LIST_DIR}/CheckBundleExports.cmake)
# vorbel_au_library(Target DIR dir SOURCES ... EXPORTS symbol ... [DEPS target ...])
# One shared object of a bundle, dir/Target.so, exporting the named entry
# points only, linked as vorbel_au_bundle links its executable (and checked
# the same way with the tests on).
function(vorbel_au_library name)
  cmake_parse_arguments(ARG "" "DIR" "SOURCES;EXPORTS;DEPS" ${ARGN})
  if(NOT ARG_EXPORTS)
    message(FATAL_ERROR "vorbel_au_library(${name}): EXPORTS is empty")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
  list(JOIN ARG_EXPORTS ";\n    " symbols)
  file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global:\n    ${symbols};\n  local:\n    *;\n};\n" @ONLY)

  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vorbel_options ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIR}
    LINK_DEPENDS ${script})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${script}" "LINKER:-z,nodelete")
  if(NOT VORBEL_SANITIZE AND NOT VORBEL_FUZZ)
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()

  if(VORBEL_TESTS)
    add_test(NAME bundle.exports.${name}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${name}> "-DEXPORTS=${ARG_EXPORTS}"
              -P ${VORBEL_BUNDLE_EXPORTS_CHECK})
    set_tests_properties(bundle.exports.${name} PROPERTIES LABELS unit)
  endif()
endfunction()

# vorbel_au_bundle(Name SOURCES ... EXPORTS symbol ... [INFO_PLIST file]
#                  [DEPS target ...] [OUTPUT_DIR dir])
# Builds a plug-in bundle folder
#   <OUTPUT_DIR>/Name.component/Contents/x86_64-linux/Name.so
#   <OUTPUT_DIR>/Name.component/Contents/Resources/
#   <OUTPUT_DIR>/Name.component/Contents/Info.plist   (when INFO_PLIST is given)
# OUTPUT_DIR defaults to <build>/bundles. Only the named entry points are
# exported (a version script); the object is linked with -z nodelete so its
# code stays mapped after the host closes it. The bundle folder is stored in
# the target property VORBEL_BUNDLE_DIR. With the tests on, the test
# bundle.exports.Name checks that nothing else is exported.
function(vorbel_au_bundle name)
  cmake_parse_arguments(ARG "" "INFO_PLIST;OUTPUT_DIR" "SOURCES;EXPORTS;DEPS" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bundles)
  endif()
  set(bundle ${ARG_OUTPUT_DIR}/${name}.component)
  vorbel_au_library(${name} DIR ${bundle}/Contents/x86_64-linux SOURCES ${ARG_SOURCES} EXPORTS ${ARG_EXPORTS}
    DEPS ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES VORBEL_BUNDLE_DIR ${bundle})

  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}/Contents/Resources)
  if(ARG_INFO_PLIST)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ARG_INFO_PLIST} ${bundle}/Contents/Info.plist)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ARG_INFO_PLIST})
  endif()
endfunction()
