# Project helpers: one static library per folder, one test program per test folder.

set(TARVO_WARNINGS -Wall -Wextra)
# Warnings are errors (the build has none); -DTARVO_WERROR=OFF to look past them.
option(TARVO_WERROR "Treat compiler warnings as errors" ON)
if(TARVO_WERROR)
  list(APPEND TARVO_WARNINGS -Werror)
endif()
# Sanitizers for the whole build (libraries, programs, tests), for example
# -DTARVO_SANITIZE=address,undefined. Any undefined behaviour found stops the test.
set(TARVO_SANITIZE "" CACHE STRING "Sanitizers for the whole build, e.g. address,undefined")
if(TARVO_SANITIZE)
  add_compile_options(-fsanitize=${TARVO_SANITIZE} -fno-omit-frame-pointer)
  if(TARVO_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  add_link_options(-fsanitize=${TARVO_SANITIZE})
endif()
# ThreadSanitizer: Qt and the C library are not built with it; their own
# accesses are not checked and the suppressions name what remains of theirs.
set(TARVO_TEST_SANITIZER_ENV "")
if(TARVO_SANITIZE MATCHES "thread")
  set(TARVO_TEST_SANITIZER_ENV
    ";TSAN_OPTIONS=ignore_noninstrumented_modules=1:halt_on_error=0:die_after_fork=0:suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
endif()
# AddressSanitizer's leak check: leaks inside system libraries (their one-time
# set-up, kept until the process ends) are named in lsan.supp, each with its
# reason; a leak of ours fails its test.
if(TARVO_SANITIZE MATCHES "address")
  set(TARVO_TEST_SANITIZER_ENV
    ";LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
endif()
# The fuzz build (scripts/fuzz.sh, clang only): every library carries the
# coverage that guides libFuzzer, and the address and undefined-behaviour checks.
option(TARVO_LIBFUZZER "Build fuzz targets with libFuzzer" OFF)
if(TARVO_LIBFUZZER)
  # Undefined behaviour aborts like a crash, so libFuzzer saves the input.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Test programs are built without optimisation: they compile several times faster
# and the code under test (the libraries) keeps its own flags.
set(TARVO_TEST_FLAGS -O0)

# One precompiled header for every library: it is built once, by a target of its
# own with the libraries' flags, and reused by each of them.
add_library(tarvo_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/precompiled.cpp)
target_link_libraries(tarvo_pch PRIVATE Qt6::Widgets Qt6::Network)
target_compile_options(tarvo_pch PRIVATE ${TARVO_WARNINGS})
target_precompile_headers(tarvo_pch PRIVATE ${CMAKE_CURRENT_LIST_DIR}/precompiled.h)

# tarvo_library(NAME <target> [RECURSE] [EXCLUDE <regex>] [DEPS ...])
# Builds every .cpp/.h of the calling folder (with RECURSE, of its subfolders
# too, but for the paths EXCLUDE matches; a program's main/<name>_main.cpp
# stays out of its library) into a static library.
function(tarvo_library)
  cmake_parse_arguments(ARG "RECURSE" "NAME;EXCLUDE" "DEPS" ${ARGN})
  if(ARG_RECURSE)
    set(_glob GLOB_RECURSE)
  else()
    set(_glob GLOB)
  endif()
  file(${_glob} _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _src EXCLUDE REGEX "/main/[^/]*_main\\.cpp$")
  if(ARG_EXCLUDE)
    list(FILTER _src EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT _src)
    # a folder whose first unit has not come yet
    set(_src ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_empty.cpp)
    file(WRITE ${_src} "namespace { [[maybe_unused]] int placeholder; }\n")
  endif()
  add_library(${ARG_NAME} STATIC ${_src})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${ARG_NAME} PRIVATE ${TARVO_WARNINGS})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  target_precompile_headers(${ARG_NAME} REUSE_FROM tarvo_pch)
endfunction()

# tarvo_tests(FOLDER <label> LIBS ...)
# tests/<label>/**/*.cpp becomes <label>_tests (label <label>); the files of
# any folder named e2e below it become <label>_e2e_tests (labels <label> and e2e).
function(tarvo_tests)
  cmake_parse_arguments(ARG "" "FOLDER" "LIBS" ${ARGN})
  include(GoogleTest)
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_FOLDER}/*.cpp)
  set(_unit ${_all})
  list(FILTER _unit EXCLUDE REGEX "/e2e/")
  set(_e2e ${_all})
  list(FILTER _e2e INCLUDE REGEX "/e2e/")
  foreach(_kind unit e2e)
    if(_kind STREQUAL "unit")
      set(_files ${_unit})
      set(_target ${ARG_FOLDER}_tests)
      set(_labels ${ARG_FOLDER})
    else()
      set(_files ${_e2e})
      set(_target ${ARG_FOLDER}_e2e_tests)
      set(_labels "${ARG_FOLDER};e2e")
    endif()
    if(_files)
      add_executable(${_target} ${_files})
      target_compile_options(${_target} PRIVATE ${TARVO_WARNINGS} ${TARVO_TEST_FLAGS})
      target_link_libraries(${_target} PRIVATE tarvo_testsupport ${ARG_LIBS})
      target_precompile_headers(${_target} REUSE_FROM tarvo_testsupport)
      gtest_discover_tests(${_target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300)
      # gtest_discover_tests flattens list-valued properties (two labels, three
      # variables), so they are set on the discovered tests by a script of our own.
      set(_props ${CMAKE_CURRENT_BINARY_DIR}/${_target}_properties.cmake)
      file(WRITE ${_props}
        "foreach(_t IN LISTS ${_target}_TESTS)\n"
        "  set_tests_properties(\"\${_t}\" PROPERTIES LABELS \"${_labels}\"\n"
        "    ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;TARVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};TARVO_BINARY_DIR=${PROJECT_BINARY_DIR}${TARVO_TEST_SANITIZER_ENV}\")\n"
        "endforeach()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_props})
    endif()
  endforeach()
endfunction()
