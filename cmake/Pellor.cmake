# Project-wide helpers. A code folder becomes one static library; a test folder one GoogleTest executable.

set(PELLOR_WARNINGS -Wall -Wextra -Werror)
# GCC 12 at -O3 reports impossible std::string copies as -Wrestrict errors (a known false positive); -O2 is
# what we ship anyway.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

if(PELLOR_FUZZ)
  # Libraries get coverage instrumentation; the fuzzer executables add the libFuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  set(PELLOR_WARNINGS -Wall -Wextra)
elseif(PELLOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The source folders, lowest first. Each holds a CMakeLists.txt calling pellor_library().
set(PELLOR_SOURCE_FOLDERS
  platform platform/qt platform/imaging platform/printing
  shared/documents shared/measurement shared/target shared/target/scan
  helper/ledger helper/charts helper/cli
  app/shell app/linearization app/color app/curvefiles app/sheet app/jobs app/layout app/scantarget app/library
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

# pellor_library(DEPS <targets...> [QT]) in a source folder: every .cpp beside it becomes one static library,
# named after the folder, whose headers are included as "<folder>/<header>.h" from the project root.
function(pellor_library)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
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
  endif()
endfunction()

# pellor_test(DEPS <targets...> [QT] [PER_CASE]) in a tests/<folder>: every .cpp becomes one test executable named
# test_<folder>, run whole as one CTest test: a sanitizer process costs about half a second to start and to
# check for leaks at exit, which per case would outweigh most tests. PER_CASE makes each GoogleTest case its own
# CTest test instead, so ctest -j runs a folder's long cases side by side.
function(pellor_test)
  cmake_parse_arguments(ARG "QT;PER_CASE" "" "DEPS" ${ARGN})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  pellor_target_name(name ${folder})
  set(name test_${name})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${PELLOR_WARNINGS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} pellor_test_support_qt)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} pellor_test_support)
  endif()
  if(ARG_PER_CASE)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      DISCOVERY_TIMEOUT 60)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
