# Shared helpers for the area CMakeLists files.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)

# fw_library(NAME SOURCES... [LIBS ...]): a static library of one area. Sources ending in _test.cpp
# are left out of it.
# An area whose sources all went to other targets is an interface library of its LIBS.
function(fw_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(scope PUBLIC)
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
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

# fw_test(NAME SOURCES... [LIBS ...] [LABELS ...]): one GoogleTest executable registered with CTest.
# Label "x11" marks tests that need the e2e rig's X server, D-Bus and PulseAudio.
function(fw_test name)
  if(NOT FRAMEWELL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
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

# fw_area(NAME [LIBS ...] [TEST_LIBS ...] [X11_TESTS name...]): the library of one area folder from
# its *.cpp files, and one test executable per *_test.cpp beside them. Tests named in X11_TESTS
# (file stem, such as "window_test") get the "x11" label and run inside the e2e rig.
function(fw_area name)
  cmake_parse_arguments(ARG "" "" "LIBS;TEST_LIBS;X11_TESTS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(REMOVE_ITEM sources ${tests})
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  fw_library(${name} SOURCES ${sources} LIBS ${ARG_LIBS})
  foreach(test IN LISTS tests)
    get_filename_component(stem ${test} NAME_WE)
    set(labels "")
    if(stem IN_LIST ARG_X11_TESTS)
      set(labels x11)
    endif()
    fw_test(${name}_${stem} SOURCES ${test} LIBS ${name} ${ARG_TEST_LIBS} LABELS ${labels})
  endforeach()
endfunction()
