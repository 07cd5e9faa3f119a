# Project-wide helpers. A code folder becomes one static library; a test folder one GoogleTest executable.

set(PELLOR_WARNINGS -Wall -Wextra -Werror)
# GCC 12 at -O3 reports impossible std::string copies as -Wrestrict errors (a known false positive); -O2 is
# what we ship anyway.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

# One sanitizer configuration serves the tests and the fuzzers: with clang, the libraries carry AddressSanitizer,
# UndefinedBehaviorSanitizer and the fuzzer's coverage instrumentation; the fuzz targets link libFuzzer's driver
# in the same build tree and the test executables link the same libraries. -O1 keeps the sanitizer tests quick
# while frame pointers and line tables keep every report readable. PELLOR_FUZZ builds only the libraries and the
# fuzz targets of that configuration.
set(PELLOR_FUZZ_TARGETS OFF)
set(PELLOR_TEST_COMPILE_OPTIONS)
set(PELLOR_WINDOW_COMPILE_OPTIONS)
if(PELLOR_SANITIZE OR PELLOR_FUZZ)
  set(PELLOR_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND PELLOR_SANITIZE_FLAGS -fsanitize=fuzzer-no-link)
    set(PELLOR_FUZZ_TARGETS ON)
    set(CMAKE_CXX_FLAGS_DEBUG "-O1 -gline-tables-only")
    set(CMAKE_C_FLAGS_DEBUG "-O1 -gline-tables-only")
    add_link_options(-fuse-ld=lld)
    # The test code itself: unoptimised, which halves its code generation (the larger half of the build),
    # without the fuzzers' coverage, which only a fuzz target reads, and with AddressSanitizer alone: unoptimised,
    # the undefined-behaviour checks add 10–35 % to a test file's compile time while guarding only the
    # tests' own arithmetic. The libraries under test keep their optimisation, coverage and both sanitizers.
    set(PELLOR_TEST_COMPILE_OPTIONS $<$<CONFIG:Debug>:-O0> -fno-sanitize=fuzzer-no-link -fno-sanitize=undefined)
    # The window libraries: no fuzz target reaches their code, except the sources a library names FUZZED.
    set(PELLOR_WINDOW_COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
  elseif(PELLOR_FUZZ)
    message(FATAL_ERROR "The fuzz targets need clang: configure a fresh build folder with CC=clang CXX=clang++")
  endif()
  add_compile_options(${PELLOR_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
# GCC takes GoogleTest's EXPECT macros under a bare if for a dangling else, and tables of cases that leave members
# at their defaults for missing initialisers: noise in test code, which CI builds with clang.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND PELLOR_TEST_COMPILE_OPTIONS -Wno-dangling-else -Wno-missing-field-initializers)
endif()

# The source folders, lowest first: a folder's files include headers of their own folder and the folders before it
# (pellor_check_include_floors). Each holds a CMakeLists.txt calling pellor_library().
set(PELLOR_SOURCE_FOLDERS
  platform platform/imaging platform/printing platform/qt
  shared/documents shared/measurement shared/target shared/target/scan
  helper/charts helper/ledger helper/cli
  app/base app/linearization app/scantarget app/color app/linearization_rules app/curvefiles app/sheet app/jobs
  app/print_layout app/library
  app/shell app/linearization_window app/library_window app/print_layout_window app/scantarget_window
  app/startup)

macro(pellor_add_source_folders)
  foreach(folder IN LISTS PELLOR_SOURCE_FOLDERS)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endmacro()

# pellor_target_name(<out-var> <folder>): "shared/documents" -> "shared_documents"
function(pellor_target_name out folder)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# pellor_library(DEPS <targets...> [QT [FUZZED <sources...>]]) in a source folder: every .cpp beside it becomes
# one static library, named after the folder, whose headers are included as "<folder>/<header>.h" from the
# project root. A QT library is compiled without the fuzzers' coverage, except its FUZZED sources (the ones a fuzz
# target exercises), which keep it and therefore compile without the shared precompiled headers.
function(pellor_library)
  cmake_parse_arguments(ARG "QT" "" "DEPS;FUZZED" ${ARGN})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  pellor_target_name(name ${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    # A folder of headers only (or one just started): an interface target, so dependents still configure.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${PELLOR_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_compile_options(${name} PRIVATE ${PELLOR_WINDOW_COMPILE_OPTIONS})
    pellor_use_pch(${name} pellor_pch_qt)
    if(PELLOR_WINDOW_COMPILE_OPTIONS AND ARG_FUZZED)
      set_source_files_properties(${ARG_FUZZED} PROPERTIES COMPILE_OPTIONS -fsanitize=fuzzer-no-link
        SKIP_PRECOMPILE_HEADERS ON)
    endif()
  else()
    pellor_use_pch(${name} pellor_pch_core)
  endif()
endfunction()

# pellor_test(DEPS <targets...> [QT] [PER_CASE] [SEPARATE <suites...>] [LOCK <resource>]) in a tests/<folder>:
# every .cpp becomes one test executable named test_<folder>, run whole as one CTest test: a sanitizer process
# costs about half a second to start and to check for leaks at exit, which per case would outweigh most tests.
# PER_CASE makes each GoogleTest case its own CTest test instead, so ctest -j runs a folder's long cases side by
# side. LOCK names something the executable's main test shares with other executables' (CTest's RESOURCE_LOCK):
# tests holding the same name never run at the same time.
function(pellor_test)
  cmake_parse_arguments(ARG "QT;PER_CASE" "LOCK" "DEPS;SEPARATE" ${ARGN})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  pellor_target_name(name ${folder})
  set(name test_${name})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${PELLOR_WARNINGS} ${PELLOR_TEST_COMPILE_OPTIONS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} pellor_test_support_qt)
    pellor_use_pch(${name} pellor_pch_test_qt)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} pellor_test_support)
    pellor_use_pch(${name} pellor_pch_test)
  endif()
  if(ARG_PER_CASE)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      DISCOVERY_TIMEOUT 60)
  else()
    # SEPARATE names long test suites that run as CTest tests of their own, started first, beside the rest of
    # the executable.
    set(rest)
    if(ARG_SEPARATE)
      list(JOIN ARG_SEPARATE ".*:" suites)
      set(rest "--gtest_filter=-${suites}.*")
      foreach(suite IN LISTS ARG_SEPARATE)
        add_test(NAME ${name}.${suite} COMMAND ${name} --gtest_brief=1 --gtest_filter=${suite}.*
          WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${name}.${suite} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" COST 10000)
      endforeach()
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 ${rest} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    if(ARG_LOCK)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${ARG_LOCK})
    endif()
  endif()
endfunction()

# Precompiled headers for the sanitizer build (the one CI builds): the standard library and nlohmann-json for
# every library, Qt Widgets for the Qt libraries and Qt tests, GoogleTest/GoogleMock for the test executables.
# Each set is compiled once, in a small host target, and reused by every target of its kind. The release build
# keeps plain compilation, so a missing #include still shows there.
set(PELLOR_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <exception>
  <filesystem> <fstream> <functional> <iomanip> <limits> <map> <memory> <mutex> <optional> <set> <sstream>
  <stdexcept> <string> <string_view> <system_error> <thread> <tuple> <unordered_map> <utility> <variant>
  <vector>)
# PELLOR_NO_PCH=ON compiles every file on its own, which a compiler cache (PELLOR_COMPILER_LAUNCHER=ccache) can
# share between several checkouts of the tree; a cache cannot reuse objects compiled against a precompiled header.
option(PELLOR_NO_PCH "Compile without the shared precompiled headers" OFF)
set(PELLOR_PCH OFF)
if(PELLOR_FUZZ_TARGETS AND NOT PELLOR_FUZZ AND NOT PELLOR_NO_PCH)
  set(PELLOR_PCH ON)
endif()

# pellor_pch_host(<name> HEADERS <headers...> DEPS <targets...>): one compiled header set. Every user of a set
# must compile as it was compiled: position-independent (-fPIC), which the test executables adopt too.
function(pellor_pch_host name)
  cmake_parse_arguments(ARG "" "" "HEADERS;DEPS;OPTIONS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Host of a precompiled header set.\n")
  endif()
  add_library(${name} STATIC ${source})
  target_compile_options(${name} PRIVATE ${PELLOR_WARNINGS} ${ARG_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

macro(pellor_define_pch_hosts)
  if(PELLOR_PCH)
    pellor_pch_host(pellor_pch_core HEADERS ${PELLOR_PCH_STD} <nlohmann/json.hpp>
      DEPS nlohmann_json::nlohmann_json)
    pellor_pch_host(pellor_pch_qt HEADERS ${PELLOR_PCH_STD} <nlohmann/json.hpp> <QtWidgets>
      DEPS nlohmann_json::nlohmann_json Qt6::Widgets OPTIONS ${PELLOR_WINDOW_COMPILE_OPTIONS})
    pellor_pch_host(pellor_pch_test HEADERS ${PELLOR_PCH_STD} <nlohmann/json.hpp> <gtest/gtest.h> <gmock/gmock.h>
      DEPS nlohmann_json::nlohmann_json GTest::gtest GTest::gmock OPTIONS ${PELLOR_TEST_COMPILE_OPTIONS})
    # Not Qt Test: it defines the test's own build folder, which differs between executables.
    pellor_pch_host(pellor_pch_test_qt HEADERS ${PELLOR_PCH_STD} <nlohmann/json.hpp> <gtest/gtest.h>
      <gmock/gmock.h> <QtWidgets>
      DEPS nlohmann_json::nlohmann_json GTest::gtest GTest::gmock Qt6::Widgets OPTIONS ${PELLOR_TEST_COMPILE_OPTIONS})
  endif()
endmacro()

# pellor_use_pch(<target> <host>): reuse a host's compiled headers.
function(pellor_use_pch target host)
  if(PELLOR_PCH)
    target_precompile_headers(${target} REUSE_FROM ${host})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_compile_options(${target} PRIVATE -fPIC)
    endif()
  endif()
endfunction()

# The folders whose libraries are windows (Qt Widgets). Every other library, and every fuzz target, must link no
# Qt module: the plain floors stay testable and fuzzable without a toolkit.
set(PELLOR_WINDOW_FOLDERS platform/qt app/shell app/linearization_window app/library_window app/print_layout_window
  app/scantarget_window app/startup)

# pellor_collect_links(<out-var> <target>): every library <target> links, directly or through others.
function(pellor_collect_links out target)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      set(current ${aliased})
    endif()
    get_target_property(type ${current} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link MATCHES "^\\$<" OR link IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${link})
      list(APPEND queue ${link})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# pellor_check_plain_floors(): stops the configure when a plain library or a fuzz target links a Qt module or a
# window library, naming the target and the link.
function(pellor_check_plain_floors)
  set(window_targets)
  foreach(folder IN LISTS PELLOR_WINDOW_FOLDERS)
    pellor_target_name(name ${folder})
    list(APPEND window_targets ${name})
  endforeach()
  set(plain)
  foreach(folder IN LISTS PELLOR_SOURCE_FOLDERS)
    pellor_target_name(name ${folder})
    if(TARGET ${name} AND NOT name IN_LIST window_targets)
      list(APPEND plain ${name})
    endif()
  endforeach()
  get_property(fuzzers GLOBAL PROPERTY PELLOR_FUZZ_TARGET_LIST)
  foreach(target IN LISTS plain fuzzers)
    pellor_collect_links(links ${target})
    foreach(link IN LISTS links)
      if(link MATCHES "^Qt[0-9]*::" OR link IN_LIST window_targets)
        message(FATAL_ERROR "${target} links ${link}: plain libraries and fuzz targets must not link Qt "
          "or a window library; move the Qt code into a window folder (${PELLOR_WINDOW_FOLDERS}).")
      endif()
    endforeach()
  endforeach()
endfunction()

# pellor_check_include_floors(): stops the configure when a file of a source folder includes a header of a higher
# floor (a folder later in PELLOR_SOURCE_FOLDERS), or a plain file (of a plain folder or a fuzz target) includes a
# window header, naming every such include. Only quoted includes of source folders count; a nested folder that is
# no source folder of its own (shared/measurement/labtext) belongs to the folder above it. The benchmarks stand
# above every floor, the windows' too; the tests and the programs' main files may include any floor. A benchmark or
# a fuzz target that includes a header that is not there (one moved or renamed) is named too, before anything
# compiles.
function(pellor_check_include_floors)
  # Each folder's floor, and the folders it must not include as one regular-expression alternative, so that a
  # file costs one read and one search (file(STRINGS … REGEX) tests every line and takes five times as long).
  set(rank 0)
  foreach(folder IN LISTS PELLOR_SOURCE_FOLDERS)
    set(floor_${folder} ${rank})
    math(EXPR rank "${rank} + 1")
  endforeach()
  # The fuzz targets are plain and stand above every floor; the benchmarks above those, windows and all.
  set(floor_fuzz ${rank})
  math(EXPR rank "${rank} + 1")
  set(floor_bench ${rank})
  foreach(from IN LISTS PELLOR_SOURCE_FOLDERS ITEMS fuzz bench)
    set(banned)
    foreach(to IN LISTS PELLOR_SOURCE_FOLDERS)
      if(floor_${to} GREATER floor_${from} OR (to IN_LIST PELLOR_WINDOW_FOLDERS
          AND NOT from IN_LIST PELLOR_WINDOW_FOLDERS AND NOT from STREQUAL "bench"))
        list(APPEND banned ${to})
      endif()
    endforeach()
    list(JOIN banned "|" banned_${from})
  endforeach()
  set(violations)
  file(GLOB_RECURSE files RELATIVE ${CMAKE_SOURCE_DIR}
    ${CMAKE_SOURCE_DIR}/platform/*.cpp ${CMAKE_SOURCE_DIR}/platform/*.h
    ${CMAKE_SOURCE_DIR}/shared/*.cpp ${CMAKE_SOURCE_DIR}/shared/*.h
    ${CMAKE_SOURCE_DIR}/helper/*.cpp ${CMAKE_SOURCE_DIR}/helper/*.h
    ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/app/*.h
    ${CMAKE_SOURCE_DIR}/fuzz/*.cpp ${CMAKE_SOURCE_DIR}/fuzz/*.h
    ${CMAKE_SOURCE_DIR}/bench/*.cpp ${CMAKE_SOURCE_DIR}/bench/*.h)
  list(JOIN PELLOR_SOURCE_FOLDERS "|" any_folder)
  foreach(file IN LISTS files)
    # The including file's folder: its own directory or the nearest source folder above it.
    get_filename_component(from ${file} DIRECTORY)
    while(from AND NOT DEFINED floor_${from})
      get_filename_component(from ${from} DIRECTORY)
    endwhile()
    if(NOT from OR NOT (banned_${from} OR from STREQUAL "fuzz" OR from STREQUAL "bench"))
      continue()
    endif()
    # An include written in a comment counts too.
    file(READ ${CMAKE_SOURCE_DIR}/${file} text)
    string(REGEX MATCHALL "#[ \t]*include[ \t]*\"[^\"\n]+\"" includes "${text}")
    if(from STREQUAL "fuzz" OR from STREQUAL "bench")
      set(reached ${includes})
      list(FILTER reached INCLUDE REGEX "^[^\"]*\"(${any_folder}|bench|fuzz|tests)/")
      foreach(line IN LISTS reached)
        string(REGEX REPLACE "^[^\"]*\"(.*)\"$" "\\1" header "${line}")
        if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${header})
          list(APPEND violations "  ${file} (${from}) includes \"${header}\", which is not there")
        endif()
      endforeach()
    endif()
    if(NOT banned_${from})
      continue()
    endif()
    list(FILTER includes INCLUDE REGEX "^[^\"]*\"(${banned_${from}})/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"(.*)\"$" "\\1" header "${line}")
      # The header's own folder, which may be a source folder nested in the banned one.
      get_filename_component(to ${header} DIRECTORY)
      while(to AND NOT DEFINED floor_${to})
        get_filename_component(to ${to} DIRECTORY)
      endwhile()
      if(NOT to)
        continue()
      endif()
      if(floor_${to} GREATER floor_${from})
        list(APPEND violations "  ${file} (${from}) includes \"${header}\", a higher floor (${to})")
      elseif(to IN_LIST PELLOR_WINDOW_FOLDERS AND NOT from IN_LIST PELLOR_WINDOW_FOLDERS)
        list(APPEND violations "  ${file} (${from}) includes \"${header}\", a window folder (${to})")
      endif()
    endforeach()
  endforeach()
  if(violations)
    list(JOIN violations "\n" listing)
    list(JOIN PELLOR_WINDOW_FOLDERS ", " windows)
    message(FATAL_ERROR "Includes that run against the floors:\n${listing}\n"
      "A file includes headers of its own folder and of the folders below it in PELLOR_SOURCE_FOLDERS; only a "
      "window folder (${windows}) includes a window header. Move the shared piece down to the lower floor; "
      "include a moved header from its new folder.")
  endif()
endfunction()

# pellor_check_namespaces(): stops the configure when a header of a source folder, of the benchmarks or of the fuzz
# targets does not declare its names in the folder's namespace, which is the folder's own name (app/sheet → sheet,
# shared/target/scan → scan, platform/qt → qt, bench → bench), naming every such header. A header that only
# specialises another folder's template for a type of its own
# (template <> struct linearization::CubicCurvePointTraits<QPointF>) declares no name and passes. A benchmark or a
# fuzz target reaches each folder whose header it includes through that folder's namespace, qualified or with a
# using-directive; one that does neither (the folder's names moved into its namespace behind it, or the include is
# left over) is named too.
function(pellor_check_namespaces)
  file(GLOB_RECURSE headers RELATIVE ${CMAKE_SOURCE_DIR}
    ${CMAKE_SOURCE_DIR}/platform/*.h ${CMAKE_SOURCE_DIR}/shared/*.h ${CMAKE_SOURCE_DIR}/helper/*.h
    ${CMAKE_SOURCE_DIR}/app/*.h ${CMAKE_SOURCE_DIR}/bench/*.h ${CMAKE_SOURCE_DIR}/fuzz/*.h)
  set(violations)
  foreach(header IN LISTS headers)
    get_filename_component(folder ${header} DIRECTORY)
    get_filename_component(namespace ${folder} NAME)
    file(READ ${CMAKE_SOURCE_DIR}/${header} text)
    if(NOT text MATCHES "(^|\n)namespace ${namespace}( \\{|::)"
        AND NOT text MATCHES "(^|\n)template <>\n(struct|class) [a-z_]+::")
      list(APPEND violations "  ${header} (namespace ${namespace})")
    endif()
  endforeach()
  file(GLOB users RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/bench/*.cpp ${CMAKE_SOURCE_DIR}/bench/*.h
    ${CMAKE_SOURCE_DIR}/fuzz/*.cpp ${CMAKE_SOURCE_DIR}/fuzz/*.h)
  list(JOIN PELLOR_SOURCE_FOLDERS "|" any_folder)
  foreach(user IN LISTS users)
    file(READ ${CMAKE_SOURCE_DIR}/${user} text)
    string(REGEX MATCHALL "#[ \t]*include[ \t]*\"(${any_folder})/[^\"\n]+\"" includes "${text}")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"(.*)\"$" "\\1" header "${line}")
      # The folder the header belongs to: the nearest source folder above it.
      get_filename_component(folder ${header} DIRECTORY)
      while(folder AND NOT folder IN_LIST PELLOR_SOURCE_FOLDERS)
        get_filename_component(folder ${folder} DIRECTORY)
      endwhile()
      get_filename_component(namespace "${folder}" NAME)
      if(namespace AND NOT text MATCHES "(^|[^A-Za-z0-9_])${namespace}::"
          AND NOT text MATCHES "using namespace ${namespace}[;:]")
        list(APPEND violations "  ${user} includes \"${header}\" but names nothing of namespace ${namespace}")
      endif()
    endforeach()
  endforeach()
  if(violations)
    list(JOIN violations "\n" listing)
    message(FATAL_ERROR "Headers outside their folder's namespace, or folders not reached through theirs:\n${listing}\n"
      "A folder's code lives in the namespace named after the folder; other folders reach it qualified, or with "
      "a using-directive in a .cpp.")
  endif()
endfunction()
