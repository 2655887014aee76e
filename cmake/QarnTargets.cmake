# Build settings shared by every target of the project, and the helpers that declare them.

add_library(qarn_settings INTERFACE)
target_include_directories(qarn_settings INTERFACE "${PROJECT_SOURCE_DIR}")
target_compile_features(qarn_settings INTERFACE cxx_std_20)
target_compile_options(qarn_settings INTERFACE -Wall -Wextra)
# A section for each function and object, so that a program linked with --gc-sections keeps only
# the code it can reach.
target_compile_options(qarn_settings INTERFACE -ffunction-sections -fdata-sections)
# Warnings stop our own checks (the test command, CI); a user's build on another compiler goes on.
if(QARN_WERROR)
  target_compile_options(qarn_settings INTERFACE -Werror)
endif()

if(QARN_SANITIZE)
  target_compile_options(qarn_settings INTERFACE -fsanitize=${QARN_SANITIZE} -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=all)
  target_link_options(qarn_settings INTERFACE -fsanitize=${QARN_SANITIZE})
endif()

# With the fuzz option every target carries the coverage instrumentation libFuzzer steers by;
# only the fuzz targets themselves link its driver.
if(QARN_FUZZ)
  target_compile_options(qarn_settings INTERFACE -fsanitize=fuzzer-no-link)
  target_link_options(qarn_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()

# qarn_add_area(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# The static library toolbox_<name> of a toolbox area above the base; its dependencies only
# point down (toolbox_base, or another area below it).
function(qarn_add_area name)
  cmake_parse_arguments(AREA "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(toolbox_${name} STATIC ${AREA_SOURCES})
  target_link_libraries(toolbox_${name} PUBLIC qarn_settings ${AREA_PUBLIC_DEPS} PRIVATE ${AREA_PRIVATE_DEPS})
endfunction()

# qarn_add_test(<name> SOURCES ... LIBS ...)
# One GoogleTest executable per area of tests, each test registered with CTest.
function(qarn_add_test name)
  cmake_parse_arguments(TEST "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${TEST_SOURCES})
  target_link_libraries(${name} PRIVATE qarn_settings ${TEST_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${TEST_LABELS}")
endfunction()

# qarn_add_fuzzer(<name> SOURCES ... LIBS ...)
# A libFuzzer target, registered as the test fuzz.<name> (label "fuzz") that runs it for
# QARN_FUZZ_SECONDS. New inputs go to a corpus folder in the build tree; the folder
# <name>_corpus beside the sources, when there is one, holds the seeds and the inputs that once
# failed, and every run replays them first.
function(qarn_add_fuzzer name)
  cmake_parse_arguments(FUZZ "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${FUZZ_SOURCES})
  target_link_libraries(${name} PRIVATE qarn_settings ${FUZZ_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # The modules a target loads are instrumented too and find the driver's coverage symbols in it.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  set(corpus "${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus")
  file(MAKE_DIRECTORY "${corpus}")
  set(seeds "${CMAKE_CURRENT_SOURCE_DIR}/${name}_corpus")
  if(NOT IS_DIRECTORY "${seeds}")
    set(seeds "")
  endif()
  add_test(NAME fuzz.${name}
           COMMAND ${name} -max_total_time=${QARN_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                   -print_final_stats=1 "${corpus}" ${seeds})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
