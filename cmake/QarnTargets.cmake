# Build settings shared by every target of the project, and the helpers that declare them.

add_library(qarn_settings INTERFACE)
target_include_directories(qarn_settings INTERFACE "${PROJECT_SOURCE_DIR}")
target_compile_features(qarn_settings INTERFACE cxx_std_20)
target_compile_options(qarn_settings INTERFACE -Wall -Wextra -Werror)

if(QARN_SANITIZE)
  target_compile_options(qarn_settings INTERFACE -fsanitize=${QARN_SANITIZE} -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=all)
  target_link_options(qarn_settings INTERFACE -fsanitize=${QARN_SANITIZE})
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
