# Shared helpers for the area CMakeLists files.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)
include(CheckLinkerFlag)

# The linker, chosen here for every target: mold, else lld, else the compiler's default (GNU ld).
# -DFRAMEWELL_LINKER=bfd|gold|lld|mold asks for one; "default" keeps the compiler's.
set(FRAMEWELL_LINKER "" CACHE STRING "Linker for every target (mold, lld, gold, bfd, default); empty: the fastest found")
set(fw_linker_candidates mold lld)
if(FRAMEWELL_LINKER)
  set(fw_linker_candidates ${FRAMEWELL_LINKER})
endif()
set(FW_LINKER default)
foreach(candidate IN LISTS fw_linker_candidates)
  if(candidate STREQUAL "default")
    break()
  endif()
  check_linker_flag(CXX -fuse-ld=${candidate} FW_LINKER_${candidate}_WORKS)
  if(FW_LINKER_${candidate}_WORKS)
    set(FW_LINKER ${candidate})
    add_link_options(-fuse-ld=${candidate})
    break()
  endif()
endforeach()
if(FRAMEWELL_LINKER AND NOT FRAMEWELL_LINKER STREQUAL FW_LINKER)
  message(WARNING "The linker ${FRAMEWELL_LINKER} does not work here; using the compiler's default")
endif()
message(STATUS "Linker: ${FW_LINKER}")

# FRAMEWELL_DEBUG_INFO=OFF builds without debug information (-g0): a third less compile time and a
# fraction of the disk, for runs that only test (CI).
option(FRAMEWELL_DEBUG_INFO "Debug information in Debug and RelWithDebInfo builds" ON)
if(FRAMEWELL_DEBUG_INFO)
  # Debug information goes to .dwo files beside the objects, so links never copy it: build/framewell
  # keeps full information for the debugger, and the linker's work is the code alone.
  add_compile_options($<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CONFIG:Debug,RelWithDebInfo>>:-gsplit-dwarf>)
  # GCC adds name tables to split DWARF for the debugger's index; mold and lld build that index from
  # them (--gdb-index) and leave the tables out, which keeps them from doubling every executable.
  if(FW_LINKER STREQUAL "mold" OR FW_LINKER STREQUAL "lld")
    add_link_options($<$<CONFIG:Debug,RelWithDebInfo>:LINKER:--gdb-index>)
  endif()
else()
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-g0>)
endif()

# FRAMEWELL_UNITY=ON compiles the sources of every target in batches of 12, each batch one translation
# unit (CMake's unity build): far less compile time, for runs that only test (CI, through .ci/run).
# It stays off in the development build, where every source is a translation unit of its own and so
# fails when it misses an include, or uses a name that only another source declares.
option(FRAMEWELL_UNITY "Compile each target's sources in batches of 12 (unity build, for CI)" OFF)
if(FRAMEWELL_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 12)
  # A batch includes its sources as headers, where GCC warns of classes with file-local members.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# fw_unity_skip(FILE…): sources of the current folder that a unity build compiles on their own, because
# a file-local name of theirs (anonymous namespace, static, an X11 macro) clashes with one of an earlier
# source in their batch. A unity build that fails with "redefinition of" or "ambiguous" in such names
# names the source to add here.
function(fw_unity_skip)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Every source is compiled with -pthread (the threads of GTK, GoogleTest and our own): GCC uses a
# precompiled header only where the macros it depends on, _REENTRANT among them, are the same.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-pthread>)

# Precompiled headers: the heaviest includes shared by most sources (JSON, {fmt}, GoogleTest) are
# compiled once for all the areas' libraries and once for all test executables, and every such target
# reuses them (GCC checks each use and falls back to the headers themselves, with a -Winvalid-pch
# warning, when the flags of a target do not fit). A target with a single source gets none.
option(FRAMEWELL_PCH "Precompile the heaviest shared headers (JSON, {fmt}, GoogleTest)" ON)
set(FW_PCH_HEADERS <nlohmann/json.hpp> <fmt/format.h>)
set(FW_PCH_TEST_HEADERS ${FW_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
if(FRAMEWELL_PCH)
  set(fw_pch_source ${CMAKE_BINARY_DIR}/fw_pch.cpp)
  file(CONFIGURE OUTPUT ${fw_pch_source} CONTENT "// The precompiled headers' own target.\n")
  add_library(fw_pch OBJECT ${fw_pch_source})
  target_link_libraries(fw_pch PRIVATE nlohmann_json::nlohmann_json fmt::fmt Threads::Threads)
  target_precompile_headers(fw_pch PRIVATE ${FW_PCH_HEADERS})
endif()

# fw_precompile_headers(TARGET [TEST]): TARGET reuses the shared precompiled headers (the test
# executables' set with TEST). Position-independent targets cannot: they set DISABLE_PRECOMPILE_HEADERS.
function(fw_precompile_headers target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(NOT FRAMEWELL_PCH OR count LESS 2)
    return()
  endif()
  set(donor fw_pch)
  if(ARGV1 STREQUAL "TEST")
    set(donor fw_pch_test)
    if(NOT TARGET fw_pch_test)
      add_library(fw_pch_test OBJECT ${fw_pch_source})
      target_link_libraries(fw_pch_test PRIVATE nlohmann_json::nlohmann_json fmt::fmt Threads::Threads
                            GTest::gmock GTest::gtest)
      target_compile_options(fw_pch_test PRIVATE ${FW_TEST_COMPILE_OPTIONS})
      target_precompile_headers(fw_pch_test PRIVATE ${FW_PCH_TEST_HEADERS})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# A test's own sources are compiled at -O1: GoogleTest's and gMock's templates take a third less
# time there, and the code under test keeps the build's level in the areas' libraries.
set(FW_TEST_COMPILE_OPTIONS $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release,RelWithDebInfo>>:-O1>)
# Line tables are enough for them: their failures name file and line.
if(FRAMEWELL_DEBUG_INFO)
  list(APPEND FW_TEST_COMPILE_OPTIONS $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Debug,RelWithDebInfo>>:-g1>)
endif()

# fw_library(NAME SOURCES... [LIBS ...]): a static library of one area. Sources ending in _test.cpp
# are left out of it.
# An area whose sources all went to other targets is an interface library of its LIBS.
function(fw_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(scope PUBLIC)
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    fw_precompile_headers(${name})
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${ARG_LIBS})
  if(FRAMEWELL_TEST_RIG)
    target_compile_definitions(${name} ${scope} FRAMEWELL_TEST_RIG=1)
  endif()
endfunction()

# fw_test(NAME SOURCES... [LIBS ...] [LABELS ...]): one GoogleTest executable registered with CTest,
# each of its cases a CTest test of its own ("Suite.Case").
# Label "x11" marks tests that need the e2e rig's X server, D-Bus and PulseAudio.
function(fw_test name)
  if(NOT FRAMEWELL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  fw_precompile_headers(${name} TEST)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${FW_TEST_COMPILE_OPTIONS})
  # One label per test: "x11" for those that need the rig, "unit" for the rest.
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS "${labels}" ENVIRONMENT "FRAMEWELL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# fw_area(NAME [LIBS ...] [TEST_LIBS ...] [X11_TESTS name...] [EXCLUDE file...]): the library of one
# area folder from its *.cpp files, and its *_test.cpp files gathered into two test executables:
# NAME_tests, and NAME_x11_tests for the files named in X11_TESTS (file stem, such as "window_test"),
# whose tests get the "x11" label and run inside the e2e rig.
function(fw_area name)
  cmake_parse_arguments(ARG "" "" "LIBS;TEST_LIBS;X11_TESTS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(REMOVE_ITEM sources ${tests})
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  fw_library(${name} SOURCES ${sources} LIBS ${ARG_LIBS})
  set(unit_tests "")
  set(x11_tests "")
  foreach(test IN LISTS tests)
    get_filename_component(stem ${test} NAME_WE)
    if(stem IN_LIST ARG_X11_TESTS)
      list(APPEND x11_tests ${test})
    else()
      list(APPEND unit_tests ${test})
    endif()
  endforeach()
  if(unit_tests)
    fw_test(${name}_tests SOURCES ${unit_tests} LIBS ${name} ${ARG_TEST_LIBS})
  endif()
  if(x11_tests)
    fw_test(${name}_x11_tests SOURCES ${x11_tests} LIBS ${name} ${ARG_TEST_LIBS} LABELS x11)
  endif()
endfunction()
