include(GenerateExportHeader)

# vrk_add_library(<name> SOURCES ... [INCLUDE_DIRS ...] [PRIVATE_INCLUDE_DIRS ...]
#                 [LINKS ...])
# vrk_add_library(<name> PARTS ... INCLUDE_DIRS ... [LINKS ...])
#
# Builds one library of the system in two parts: an object library
# <name>_objects holding every source, and the shared library <name> made of
# those objects. A test links <name>_objects when it reaches the library's
# internal pieces (it then compiles against the private include folders too)
# and <name> when it tests what a client sees.
#
# Public headers live under <folder>/include/<name>/ (INCLUDE_DIRS lists the
# folders when a library spans several); the private headers under
# <folder>/src/ (PRIVATE_INCLUDE_DIRS lists them otherwise). An export header
# <name>/<name>_export.h with the macro <NAME>_EXPORT is generated into the
# build tree. LINKS are the libraries this one builds on; a dependency the
# library keeps to itself is linked to <name>_objects only.
#
# A library built in layers names them as PARTS instead of SOURCES: object
# libraries the caller has made, each with its own sources and include
# folders, so that what one part keeps to itself the others cannot include.
# Every part gets the export header and the LINKS; <name>_objects then
# gathers the objects of all parts and every folder any of them sees.
#
# The shared library, its public headers and export header, and a pkg-config
# file <name>.pc are installed; the library joins the export set vrk-targets
# that the package configuration imports as vrk::<name>. The object library
# stays in the build tree: what it links is the library's own business.
function(vrk_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PARTS;INCLUDE_DIRS;PRIVATE_INCLUDE_DIRS;LINKS" ${ARGN})
  if(NOT ARG_INCLUDE_DIRS)
    set(ARG_INCLUDE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  if(NOT ARG_PRIVATE_INCLUDE_DIRS)
    set(ARG_PRIVATE_INCLUDE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
  set(objects ${name}_objects)
  set(export_dir ${CMAKE_CURRENT_BINARY_DIR}/export)

  if(ARG_PARTS)
    add_library(${objects} INTERFACE)
    foreach(part IN LISTS ARG_PARTS)
      target_include_directories(${part} PUBLIC ${export_dir})
      target_link_libraries(${part} PUBLIC ${ARG_LINKS})
      # An object library's objects reach only what links it directly.
      target_sources(${objects} INTERFACE $<TARGET_OBJECTS:${part}>)
      target_include_directories(${objects} INTERFACE $<TARGET_PROPERTY:${part},INCLUDE_DIRECTORIES>)
    endforeach()
    target_link_libraries(${objects} INTERFACE ${ARG_PARTS})
    # The export header needs a library to name it: the first part does.
    list(GET ARG_PARTS 0 export_target)
  else()
    add_library(${objects} OBJECT ${ARG_SOURCES})
    target_include_directories(${objects} PUBLIC ${ARG_INCLUDE_DIRS} ${export_dir} ${ARG_PRIVATE_INCLUDE_DIRS})
    target_link_libraries(${objects} PUBLIC ${ARG_LINKS})
    set(export_target ${objects})
  endif()
  generate_export_header(${export_target} BASE_NAME ${name}
    EXPORT_FILE_NAME ${export_dir}/${name}/${name}_export.h)

  add_library(${name} SHARED)
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_link_libraries(${name} PRIVATE ${objects})
  foreach(dir IN LISTS ARG_INCLUDE_DIRS export_dir)
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${dir}>)
  endforeach()
  target_include_directories(${name} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # The public headers are C++20, so a client compiles them as such.
  target_compile_features(${name} INTERFACE cxx_std_20)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})

  install(TARGETS ${name} EXPORT vrk-targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  foreach(dir IN LISTS ARG_INCLUDE_DIRS)
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
  endforeach()
  install(FILES ${export_dir}/${name}/${name}_export.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${name})
  vrk_install_pkg_config(${name} ${ARG_LINKS})
endfunction()

# vrk_install_pkg_config(<name> <links>...)
#
# Writes and installs <name>.pc. The libraries of the system among the links
# become its Requires; Threads::Threads becomes -pthread. With relative
# install folders (the usual case) the paths are relative to the .pc file
# itself, so that the installed tree can be moved.
function(vrk_install_pkg_config name)
  set(requires "")
  set(threads "")
  foreach(link IN LISTS ARGN)
    if(link STREQUAL "Threads::Threads")
      set(threads " -pthread")
    elseif(TARGET ${link} AND NOT link MATCHES "::")
      list(APPEND requires ${link})
    else()
      message(FATAL_ERROR "${name}: no pkg-config form for the link '${link}'")
    endif()
  endforeach()
  list(JOIN requires ", " requires)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
    set(prefix ${CMAKE_INSTALL_PREFIX})
    set(libdir ${CMAKE_INSTALL_FULL_LIBDIR})
    set(includedir ${CMAKE_INSTALL_FULL_INCLUDEDIR})
  else()
    file(RELATIVE_PATH pcfile_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
    string(REGEX REPLACE "/$" "" pcfile_to_prefix ${pcfile_to_prefix})
    set(prefix \${pcfiledir}/${pcfile_to_prefix})
    set(libdir \${prefix}/${CMAKE_INSTALL_LIBDIR})
    set(includedir \${prefix}/${CMAKE_INSTALL_INCLUDEDIR})
  endif()
  set(pc ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc)
  file(WRITE ${pc}
    "prefix=${prefix}\n"
    "libdir=${libdir}\n"
    "includedir=${includedir}\n"
    "\n"
    "Name: ${name}\n"
    "Description: ${name}, one of the vrk ultrasound scanner libraries\n"
    "Version: ${PROJECT_VERSION}\n"
    "Requires: ${requires}\n"
    "Cflags: -I\${includedir}\n"
    "Libs: -L\${libdir} -l${name}${threads}\n")
  install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# vrk_add_test(<name> SOURCES ... [LINKS ...] [LABELS ...] [SERIAL])
#
# Builds one GoogleTest executable and registers each of its cases with CTest.
# Labels: unit, sim (runs on the simulated board), slow, sweep (left out of
# the AddressSanitizer run), threaded (also run under ThreadSanitizer).
# SERIAL runs each case with no other test beside it: for cases that wait on
# the system's own real-time time-outs, which a loaded machine (a parallel
# sanitizer run) could otherwise miss.
# TIMEOUT: the seconds CTest gives each case (300 unless given).
#
# With VRK_TEST_LABEL set, only the tests that carry that label are built
# and registered (the ThreadSanitizer tree builds the threaded ones alone);
# the others stay targets that nothing builds, so that the settings made on
# them elsewhere still apply.
set(VRK_TEST_LABEL "" CACHE STRING "Build only the tests with this label (empty: all)")
function(vrk_add_test name)
  if(NOT VRK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LINKS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(VRK_TEST_LABEL AND NOT VRK_TEST_LABEL IN_LIST ARG_LABELS)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gmock GTest::gtest_main)
  # What every test may use: <vrk_test/PrivateDirectory.h>.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/utils/tests/support)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # The discovered cases are known only when CTest runs: label them from a
  # script that CTest reads after the discovery script.
  set(properties "LABELS \"${ARG_LABELS}\"")
  if(ARG_SERIAL)
    string(APPEND properties " RUN_SERIAL TRUE")
  endif()
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_script}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()
