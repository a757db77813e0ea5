# pelmora_add_test(<name> SOURCES ... [LIBS ...] [NEEDS_FIXTURES] [TIMEOUT s])
#
# One GoogleTest executable; each test case becomes a CTest test. With
# NEEDS_FIXTURES the cases run after the fixture scripts of tests/fixtures
# (one CTest fixture, "pelmora_fixtures"); the fixture directory reaches the
# code as PELMORA_FIXTURE_DIR.
set(PELMORA_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures)

function(pelmora_add_test name)
  cmake_parse_arguments(T "NEEDS_FIXTURES" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT PELMORA_BUILD_TESTS)
    return()
  endif()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    PELMORA_FIXTURE_DIR="${PELMORA_FIXTURE_DIR}"
    PELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The timeout only catches a hang: on a machine whose every core is busy a
  # case may take many times what it takes alone, and that is no failure.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 1500)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_NEEDS_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED pelmora_fixtures)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
