# Test helpers.
#
# quillon_core_test(NAME src...)                 native GoogleTest program over the core (host preset)
# quillon_win32_test(NAME SOURCES src... [LIBS lib...] [LANG tag] [SERIAL] [SCREEN] [TIMEOUT s])
#     Win32 GoogleTest program, run under Wine in the test run's own prefix. LANG runs it with the
#     user interface of that language of res/languages.list (its locale, its own prefix; without
#     it, the table's fallback language); SERIAL keeps it from running beside other SERIAL tests
#     of its prefix (for tests that touch Program Files, the registry or the user's folders);
#     SCREEN marks a test that shows windows: such tests take the display one at a time, since
#     a window of one takes the focus another checks, and a virtual desktop mapped later covers
#     the other's on screenshots.
# quillon_wine_env(OUT_VAR [LANG tag] [WIN64])   the environment a Wine test runs in
# quillon_wine_fixture(OUT_VAR [LANG tag] [WIN64])  the fixture that makes that prefix
# quillon_add_wine_test(NAME TARGET [ARGS a...] [LANG tag] [WIN64] [SERIAL] [SCREEN] [TIMEOUT s])
#     registers an already defined Win32 program (not GoogleTest) as a Wine test; WIN64 runs it
#     in a 64-bit prefix, where it runs under WOW64 as on 64-bit Windows
# quillon_gtest_case_apart(FROM TARGET NAME CASE [arg...])
#     the GoogleTest case CASE (a filter: Suite.Name) of the Wine test FROM (program TARGET, started
#     with the args) runs as a test NAME of its own, with FROM's environment, fixtures and locks,
#     and FROM runs every other case: a case that skips itself (GTEST_SKIP) is then reported as
#     skipped, not as passed
# quillon_disk_fixture(NAME SIZE [FULL | READONLY] ENV VAR TESTS test...)
#     a small tmpfs disk of SIZE (as mount takes it: 128k, 8m) in the folder NAME of the current
#     binary folder, mounted by the test NAME_mount before any of TESTS runs and unmounted by
#     NAME_unmount after them; each of TESTS finds the folder in its environment variable VAR.
#     FULL fills it to its last byte, READONLY mounts it read-only. Mounting needs root: without
#     it the folder holds a file "unavailable" and the tests skip themselves

if(NOT QUILLON_BUILD_TESTS)
  return()
endif()

# The Python of the tests' checks is looked up on PATH when a test runs, not fixed at configure
# time: the same build is also tested inside another system, whose interpreter lies elsewhere.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(QUILLON_TEST_PYTHON env python3)

if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  if(EXISTS /usr/src/googletest/CMakeLists.txt)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
    add_library(gtest ALIAS GTest::gtest)
    add_library(gtest_main ALIAS GTest::gtest_main)
  endif()
endif()

function(quillon_core_test name)
  if(NOT QUILLON_HOST_CORE)
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE quillon_core gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS core)
endfunction()

# quillon_fuzz_target(NAME src...): a libFuzzer program over the core (fuzz preset only); its
# seed corpus lives in tests/fuzz/corpus/<NAME without "fuzz_">/. scripts/fuzz.sh runs it.
function(quillon_fuzz_target name)
  if(NOT QUILLON_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE quillon_core)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

if(QUILLON_HOST_CORE)
  return()
endif()

set(QUILLON_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(QUILLON_WINE_EXEC ${CMAKE_SOURCE_DIR}/tests/wine/wine-exec.sh)
# Mounts and unmounts the small tmpfs disks of the disk-full tests.
set(QUILLON_TMPFS_DISK ${CMAKE_SOURCE_DIR}/tests/support/tmpfs-disk.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR sh ${QUILLON_WINE_EXEC} CACHE STRING "" FORCE)

function(quillon_disk_fixture name size)
  cmake_parse_arguments(D "FULL;READONLY" "ENV" "TESTS" ${ARGN})
  if(NOT D_ENV OR NOT D_TESTS)
    message(FATAL_ERROR "quillon_disk_fixture(${name}): ENV and TESTS are needed")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(kind "")
  if(D_FULL)
    set(kind full)
  elseif(D_READONLY)
    set(kind readonly)
  endif()
  add_test(NAME ${name}_mount COMMAND sh ${QUILLON_TMPFS_DISK} mount ${dir} ${size} ${kind})
  set_tests_properties(${name}_mount PROPERTIES FIXTURES_SETUP ${name})
  add_test(NAME ${name}_unmount COMMAND sh ${QUILLON_TMPFS_DISK} unmount ${dir})
  set_tests_properties(${name}_unmount PROPERTIES FIXTURES_CLEANUP ${name})
  foreach(test IN LISTS D_TESTS)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "${D_ENV}=${dir}")
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${name})
  endforeach()
endfunction()

# The prefix of an interface language (the table's fallback language when none is named),
# 32-bit or 64-bit: its name below QUILLON_WINE_DIR, which is also the name of its fixture after
# "wine_".
function(quillon_wine_prefix_name out)
  cmake_parse_arguments(P "WIN64" "LANG" "" ${ARGN})
  if(NOT P_LANG)
    set(P_LANG ${QUILLON_FALLBACK_LANGUAGE_TAG})
  endif()
  if(NOT P_LANG IN_LIST QUILLON_LANGUAGE_TAGS)
    message(FATAL_ERROR "LANG ${P_LANG}: no interface language of res/languages.list has this tag")
  endif()
  set(name ${P_LANG})
  if(P_WIN64)
    string(APPEND name 64)
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(quillon_wine_fixture out)
  quillon_wine_prefix_name(name ${ARGN})
  set(${out} wine_${name} PARENT_SCOPE)
endfunction()

function(quillon_wine_env out)
  cmake_parse_arguments(E "WIN64" "LANG" "" ${ARGN})
  if(NOT E_LANG)
    set(E_LANG ${QUILLON_FALLBACK_LANGUAGE_TAG})
  endif()
  quillon_wine_prefix_name(prefix ${ARGN})
  set(locale ${QUILLON_LANGUAGE_LOCALE_${E_LANG}})
  set(arch win32)
  if(E_WIN64)
    set(arch win64)
  endif()
  set(env "WINEPREFIX=${QUILLON_WINE_DIR}/${prefix}" "LANG=${locale}" "LC_ALL=${locale}")
  list(APPEND env "WINEARCH=${arch}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=winemenubuilder.exe=d"
    "QUILLON_BUILD_DIR=${CMAKE_BINARY_DIR}" "QUILLON_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  set(${out} "${env}" PARENT_SCOPE)
endfunction()

# One prefix per user interface language of res/languages.list, made fresh by the test run and
# shared by its tests; and the same as 64-bit prefixes.
foreach(arch win32 win64)
  foreach(lang IN LISTS QUILLON_LANGUAGE_TAGS)
    set(flags LANG ${lang})
    if(arch STREQUAL "win64")
      list(APPEND flags WIN64)
    endif()
    quillon_wine_env(env ${flags})
    quillon_wine_prefix_name(prefix ${flags})
    add_test(NAME wine_prefix_${prefix} COMMAND sh ${CMAKE_SOURCE_DIR}/tests/wine/make-prefix.sh)
    set_tests_properties(wine_prefix_${prefix} PROPERTIES FIXTURES_SETUP wine_${prefix}
      ENVIRONMENT "${env}" TIMEOUT 180 LABELS wine)
    add_test(NAME wine_prefix_${prefix}_stop COMMAND sh ${CMAKE_SOURCE_DIR}/tests/wine/stop-prefix.sh)
    set_tests_properties(wine_prefix_${prefix}_stop PROPERTIES FIXTURES_CLEANUP wine_${prefix}
      ENVIRONMENT "${env}" LABELS wine)
  endforeach()
endforeach()

function(quillon_win32_test name)
  cmake_parse_arguments(T "WIN64;SERIAL;SCREEN" "TIMEOUT;LANG" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE quillon_win32 gtest_main ${T_LIBS})
  set(flags "")
  if(T_LANG)
    list(APPEND flags LANG ${T_LANG})
  endif()
  if(T_WIN64)
    list(APPEND flags WIN64)
  endif()
  if(T_SERIAL)
    list(APPEND flags SERIAL)
  endif()
  if(T_SCREEN)
    list(APPEND flags SCREEN)
  endif()
  if(T_TIMEOUT)
    list(APPEND flags TIMEOUT ${T_TIMEOUT})
  endif()
  quillon_add_wine_test(${name} ${name} ${flags})
endfunction()

# Registers an already defined Win32 program as a Wine test (for programs that are not GoogleTest).
function(quillon_add_wine_test name target)
  cmake_parse_arguments(T "WIN64;SERIAL;SCREEN" "TIMEOUT;LANG" "ARGS" ${ARGN})
  add_test(NAME ${name} COMMAND ${target} ${T_ARGS})
  set(flags "")
  if(T_LANG)
    list(APPEND flags LANG ${T_LANG})
  endif()
  if(T_WIN64)
    list(APPEND flags WIN64)
  endif()
  quillon_wine_fixture(fixture ${flags})
  quillon_wine_env(env ${flags})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${fixture} ENVIRONMENT "${env}"
    TIMEOUT ${T_TIMEOUT} LABELS wine)
  set(locks "")
  if(T_SERIAL)
    list(APPEND locks wine_machine_state_${fixture})
  endif()
  if(T_SCREEN)
    list(APPEND locks screen)
  endif()
  if(locks)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
endfunction()

function(quillon_gtest_case_apart from target name case)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  foreach(property ENVIRONMENT FIXTURES_REQUIRED RESOURCE_LOCK TIMEOUT LABELS)
    get_test_property(${from} ${property} value)
    if(value)
      if(property STREQUAL "ENVIRONMENT")
        list(FILTER value EXCLUDE REGEX "^GTEST_FILTER=")
      endif()
      set_tests_properties(${name} PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=${case}")
  # FROM runs every case that no call has taken apart.
  get_property(apart GLOBAL PROPERTY quillon_cases_apart_${from})
  list(APPEND apart ${case})
  set_property(GLOBAL PROPERTY quillon_cases_apart_${from} "${apart}")
  get_test_property(${from} ENVIRONMENT env)
  list(FILTER env EXCLUDE REGEX "^GTEST_FILTER=")
  list(JOIN apart ":" excluded)
  list(APPEND env "GTEST_FILTER=-${excluded}")
  set_tests_properties(${from} PROPERTIES ENVIRONMENT "${env}")
  # Passed only when the one case ran and passed, so that a filter that matches nothing fails.
  set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\] 1 test")
endfunction()
