# Precompiled headers. Parsing nlohmann's JSON (included by nearly every file) and GoogleTest with
# GMock (by every test) takes most of a file's compile time, so each set is parsed once per build
# in a target of its own, whose compile options every target that reuses it shares. The fuzz build
# gives the libraries options of their own (coverage, sanitizers), and a header of their own
# (fuzz/CMakeLists.txt).
option(QUENRA_PCH "Precompile the headers that most files include" ON)
if(QUENRA_FUZZ)
  set(QUENRA_PCH OFF)
endif()

# quenra_pch(NAME LIBS... HEADERS...): the target NAME that precompiles HEADERS, with the usage
# requirements (compile definitions) of LIBS.
function(quenra_pch name)
  cmake_parse_arguments(P "" "" "LIBS;HEADERS" ${ARGN})
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${name}.cpp CONTENT "// Compiles the precompiled headers alone.\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
  if(QUENRA_CCACHE_LAUNCHER AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang's header is made in each build folder, beside the sum that ccache takes in its place
    # (pch_sum.sh).
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
                          "bash;${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch_sum.sh;${PROJECT_SOURCE_DIR};${CMAKE_BINARY_DIR}")
  endif()
endfunction()
# A file built on clang's header names only the header's binary form, which holds all the header
# does: CMake's default also names the header's text by its absolute path, which ccache would then
# hash, so that no other checkout hits.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -Xclang -include-pch -Xclang <PCH_FILE>)
endif()

# In the optimised build the tests' own files are optimised less (-O1): each runs once, and most of
# their compile time went to optimising test bodies and samples. The code under test, the
# libraries and programs, keeps the build's -O3.
set(QUENRA_TEST_OPTIONS $<$<CONFIG:Release>:-O1>)

if(QUENRA_PCH)
  quenra_pch(quenra_library_pch LIBS nlohmann_json::nlohmann_json HEADERS <nlohmann/json.hpp>)
  quenra_pch(quenra_test_pch LIBS GTest::gtest GTest::gmock nlohmann_json::nlohmann_json
             HEADERS <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
  target_compile_options(quenra_test_pch PRIVATE ${QUENRA_TEST_OPTIONS})
endif()

# quenra_precompiled(KIND TARGETS...): TARGETS reuse the precompiled headers of KIND (library
# or test).
function(quenra_precompiled kind)
  if(QUENRA_PCH)
    foreach(target ${ARGN})
      target_precompile_headers(${target} REUSE_FROM quenra_${kind}_pch)
      if(kind STREQUAL test)
        target_compile_options(${target} PRIVATE ${QUENRA_TEST_OPTIONS})
      endif()
    endforeach()
  endif()
endfunction()

# quenra_test(NAME SOURCES... LIBS... [ENVIRONMENT VAR=VALUE] [OWN_OPTIONS] [SERIAL FILTER]): one GoogleTest
# executable on the tests' precompiled headers, each of its tests registered with CTest under its
# own name. A new test file joins the executable of its part (its SOURCES); a part with a reason
# to run apart (a heap of its own, a display) has an executable of its own. OWN_OPTIONS: LIBS
# bring compile options of their own (GTK's -pthread), which the precompiled headers do not fit.
function(quenra_test name)
  cmake_parse_arguments(T "OWN_OPTIONS" "SERIAL" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(T_OWN_OPTIONS)
    target_compile_options(${name} PRIVATE ${QUENRA_TEST_OPTIONS})
  else()
    quenra_precompiled(test ${name})
  endif()
  set(properties TIMEOUT 300)
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(T_SERIAL)
    # The tests that SERIAL names (a gtest filter) run with no other test of CTest beside them.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_SERIAL}" PROPERTIES ${properties})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_SERIAL}" PROPERTIES ${properties} RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()
