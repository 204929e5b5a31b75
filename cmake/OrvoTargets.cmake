# Helpers that keep each folder's CMakeLists.txt to a few lines.
#
# Source files are picked up from the folders named by DIRS: every *.cpp and
# *.c except tests (*_test.cpp), benchmarks (*_bench.cpp) and fuzz targets
# (*_fuzz.cpp). A folder's platform variants are ordinary files beside it.

include(GoogleTest)

function(_orvo_glob_sources out_var)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c")
    list(FILTER found EXCLUDE REGEX "_(test|bench|fuzz)\\.cpp$")
    list(APPEND result ${found})
  endforeach()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

function(_orvo_glob_tests out_var)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp")
    list(APPEND result ${found})
  endforeach()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# orvo_add_library(name [SHARED] DIRS d... [SOURCES f...] [INCLUDE_ROOT dir]
#                  [PUBLIC_LIBS l...] [PRIVATE_LIBS l...] [PCH h...])
# INCLUDE_ROOT defaults to <repo>/src: headers are included by their path
# below it ("utils/string/string_utils.h").
function(orvo_add_library name)
  cmake_parse_arguments(arg "SHARED" "INCLUDE_ROOT"
    "DIRS;SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;PCH" ${ARGN})
  _orvo_glob_sources(globbed ${arg_DIRS})
  set(kind STATIC)
  if(arg_SHARED)
    set(kind SHARED)
  endif()
  set(sources ${globbed} ${arg_SOURCES})
  if(NOT sources)
    # A library whose first files have not landed yet still links.
    set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${placeholder}" "")
    set(sources "${placeholder}")
  endif()
  add_library(${name} ${kind} ${sources})
  if(NOT arg_INCLUDE_ROOT)
    set(arg_INCLUDE_ROOT "${PROJECT_SOURCE_DIR}/src")
  endif()
  target_include_directories(${name} PUBLIC "${arg_INCLUDE_ROOT}")
  target_link_libraries(${name} PUBLIC ${arg_PUBLIC_LIBS} PRIVATE ${arg_PRIVATE_LIBS})
  if(arg_PCH AND ORVO_PCH)
    target_precompile_headers(${name} PRIVATE ${arg_PCH})
  endif()
endfunction()

# orvo_add_tests(name LABEL label DIRS d... [SOURCES f...] [LIBS l...]
#                [OWN_MAIN] [SERIAL] [SANITIZED] [LOCK name] [TIMEOUT s] [PCH h...])
# One test program per library; every gtest case becomes a ctest test under
# the label, so `ctest -L label` runs one subsystem. SANITIZED programs (the
# readers of outside input) are also built by the target
# orvo_sanitized_tests; in the fuzz build their label is `sanitized` and they
# run under AddressSanitizer and UBSan, which see the reads and writes past a
# buffer that a plain build cannot. SERIAL keeps the cases of this program
# from running at the same time as each other; LOCK names a lock shared with
# other programs (their cases run one at a time, and never beside those of
# another program holding the same lock).
function(orvo_add_tests name)
  if(NOT ORVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(arg "OWN_MAIN;SERIAL;SANITIZED" "LABEL;TIMEOUT;LOCK" "DIRS;SOURCES;LIBS;PCH" ${ARGN})
  _orvo_glob_tests(globbed ${arg_DIRS})
  if(NOT globbed AND NOT arg_SOURCES)
    return()
  endif()
  add_executable(${name} ${globbed} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} orvo_test_support GTest::gmock)
  if(NOT arg_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(arg_PCH AND ORVO_PCH)
    target_precompile_headers(${name} PRIVATE ${arg_PCH})
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  set(label ${arg_LABEL})
  if(arg_SANITIZED)
    if(ORVO_FUZZ)
      set(label sanitized)
    endif()
    if(NOT TARGET orvo_sanitized_tests)
      add_custom_target(orvo_sanitized_tests)
    endif()
    add_dependencies(orvo_sanitized_tests ${name})
  endif()
  set(props LABELS "${label}" TIMEOUT ${arg_TIMEOUT})
  if(arg_LOCK)
    list(APPEND props RESOURCE_LOCK ${arg_LOCK})
  elseif(arg_SERIAL)
    list(APPEND props RESOURCE_LOCK ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
    PROPERTIES ${props})
endfunction()

# orvo_add_benchmark(name SOURCES f... [LIBS l...]): built with
# ORVO_BUILD_BENCHMARKS only; never part of the test run. A benchmark with a
# peer tool ends with tests/support/benchmark_pairs.h's runBenchmarksWithPairs,
# so that its pairs' ratios print last.
function(orvo_add_benchmark name)
  if(NOT ORVO_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${arg_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# orvo_add_fuzzer(name LABEL label SOURCES f... [LIBS l...] [SEEDS file...]
#                 [WHOLE_STACKS])
# The source defines LLVMFuzzerTestOneInput. With ORVO_FUZZ it becomes a
# libFuzzer program, built by the target orvo_fuzzers, whose test fuzzes for
# ORVO_FUZZ_SECONDS from a copy of its seeds in <build>/<folder>/<name>_corpus
# (where libFuzzer adds what it finds), with a fixed seed so that a failure
# repeats; otherwise a small driver feeds it a fixed series of random and
# mutated inputs and it runs as an ordinary test. scripts/fuzz runs the same
# programs for longer.
# Allocation stacks are unwound through frame pointers, which is fast but
# stops in outside libraries built without them. WHOLE_STACKS unwinds them
# whole (many times slower in Qt's deep stacks): for targets whose leak
# suppressions name a function inside such a library.
function(orvo_add_fuzzer name)
  cmake_parse_arguments(arg "WHOLE_STACKS" "LABEL" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(ORVO_FUZZ)
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    if(NOT TARGET orvo_fuzzers)
      add_custom_target(orvo_fuzzers)
    endif()
    add_dependencies(orvo_fuzzers ${name})
    set(corpus "${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus")
    file(MAKE_DIRECTORY "${corpus}")
    if(arg_SEEDS)
      file(COPY ${arg_SEEDS} DESTINATION "${corpus}")
    endif()
    add_test(NAME ${name} COMMAND ${name} -max_total_time=${ORVO_FUZZ_SECONDS} -timeout=20 -rss_limit_mb=4096
                                  -seed=1 -print_final_stats=1 "${corpus}")
    # The sanitizers split their options at blanks: paths are quoted.
    set(supp "${PROJECT_SOURCE_DIR}/tests/support")
    set(ubsan "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=\"${supp}/ubsan.supp\"")
    set(lsan "LSAN_OPTIONS=suppressions=\"${supp}/lsan.supp\":print_suppressions=0")
    if(arg_WHOLE_STACKS)
      set(asan "ASAN_OPTIONS=fast_unwind_on_malloc=0")
    else()
      set(asan "ASAN_OPTIONS=fast_unwind_on_malloc=1")
    endif()
    if(ORVO_LLVM_SYMBOLIZER)
      string(APPEND asan ":external_symbolizer_path=\"${ORVO_LLVM_SYMBOLIZER}\"")
    endif()
    # GLib's slice allocator would hide a lost GVariant from LeakSanitizer.
    set(glib "G_SLICE=always-malloc")
    set_tests_properties(${name} PROPERTIES LABELS "${arg_LABEL};fuzz" TIMEOUT 300
                         ENVIRONMENT "${ubsan};${lsan};${asan};${glib}")
  elseif(ORVO_BUILD_TESTS)
    add_executable(${name} ${arg_SOURCES} "${PROJECT_SOURCE_DIR}/tests/support/fuzz_driver_main.cc")
    target_link_libraries(${name} PRIVATE ${arg_LIBS})
    add_test(NAME ${name} COMMAND ${name} --runs=3000 ${arg_SEEDS})
    # Targets that lay out widgets take about a minute for their runs on a
    # quiet machine: the same limit as every other test.
    set_tests_properties(${name} PROPERTIES LABELS "${arg_LABEL};fuzz" TIMEOUT 300)
  endif()
  if(TARGET ${name})
    # Fuzz targets share the header-only helpers in tests/support.
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# orvo_add_program(name SOURCES f... [LIBS l...]): a deliverable, written to
# <build>/bin so that programs that start each other find their neighbours.
function(orvo_add_program name)
  cmake_parse_arguments(arg "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  if(arg_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME "${arg_OUTPUT_NAME}")
  endif()
endfunction()

# orvo_add_subfolders(): adds every folder directly below the current one
# that has a CMakeLists.txt, so a feature lands by adding its folder alone.
# Targets may name each other in any order: links resolve at generation.
function(orvo_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
    "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}"
       AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
