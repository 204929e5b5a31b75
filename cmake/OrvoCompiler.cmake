# Compiler launcher, warnings, sanitizers and the build type used by CI.

find_program(ORVO_CCACHE ccache)
if(ORVO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # The wrapper fixes the cache folder and base dir so that every checkout,
  # a developer's or CI's, shares one warm cache.
  set(CMAKE_C_COMPILER_LAUNCHER "${PROJECT_SOURCE_DIR}/scripts/ccache-launcher")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${PROJECT_SOURCE_DIR}/scripts/ccache-launcher")
endif()

# "Quick": what scripts/test builds. Low optimisation and no debug info keep
# a cold build of the whole tree inside CI's budget.
set(CMAKE_CXX_FLAGS_QUICK "-O1" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_QUICK "-O1" CACHE STRING "" FORCE)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Quick CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
# CI (scripts/test) builds with ORVO_WERROR on, so that a warning in the
# project's own code fails it. Outside headers are system headers and warn
# nowhere; code protoc generates opts out where it is compiled.
option(ORVO_WERROR "Fail the build on a warning in the project's own code" OFF)
if(ORVO_WERROR)
  add_compile_options(-Werror)
endif()

if(ORVO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -g)
  add_link_options(-fsanitize=thread)
elseif(ORVO_SANITIZE)
  add_compile_options(-fsanitize=${ORVO_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${ORVO_SANITIZE})
endif()

if(ORVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVO_FUZZ needs clang: configure with CC=clang-16 CXX=clang++-16")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -g)
  add_link_options(-fsanitize=address,undefined)
  # The symbolizer of the compiler's own version names frames in reports.
  string(REGEX MATCH "^[0-9]+" clang_major "${CMAKE_CXX_COMPILER_VERSION}")
  find_program(ORVO_LLVM_SYMBOLIZER NAMES llvm-symbolizer-${clang_major} llvm-symbolizer)
endif()
