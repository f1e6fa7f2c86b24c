# File: small helpers that keep the build files short: one list of warning and
# hardening flags, and one function each for the shared libraries and tests.

set(VEK_WARNING_FLAGS -Wall -Wextra)
if(VEK_WERROR)
  list(APPEND VEK_WARNING_FLAGS -Werror)
endif()

# What the libraries may load besides each other: the C library, the C++
# runtime (libstdc++ with libm) and the dynamic loader, which in glibc holds
# the thread-local lookup and, on ARM, the stack guard. Sanitizer builds
# load their runtimes as well and are not checked.
set(VEK_RUNTIME_LIBRARIES "libc.so.*" "libstdc++.so.*" "libm.so.*" "ld-linux*.so.*")

# Flags for every target of the project, libraries and tests alike.
function(vek_target_defaults target)
  target_compile_options(${target} PRIVATE
    ${VEK_WARNING_FLAGS}
    # Failed checks print paths relative to the repository root.
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
    -fstack-protector-strong)
  target_compile_definitions(${target} PRIVATE
    $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  if(VEK_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=${VEK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=${VEK_SANITIZE})
  endif()
endfunction()

# vek_shared_library(NAME <target> OUTPUT <name> VERSION_SCRIPT <file>)
# A shared library that exports only what is marked VEK_API, all of it under
# the version node named in its version script. Its public headers are its
# HEADERS file set, which also puts the repository root on the include path.
function(vek_shared_library)
  cmake_parse_arguments(ARG "" "NAME;OUTPUT;VERSION_SCRIPT" "" ${ARGN})
  add_library(${ARG_NAME} SHARED)
  vek_target_defaults(${ARG_NAME})
  set_target_properties(${ARG_NAME} PROPERTIES
    OUTPUT_NAME ${ARG_OUTPUT}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    VERSION ${PROJECT_VERSION}
    SOVERSION 0
    LINK_DEPENDS ${ARG_VERSION_SCRIPT})
  target_compile_options(${ARG_NAME} PRIVATE -fno-exceptions -fno-rtti)
  # The compiler's helper routines (64-bit division and conversions on
  # 32-bit ARM, popcount without the instruction) are linked into each
  # library rather than loaded from libgcc_s.
  target_link_options(${ARG_NAME} PRIVATE
    -Wl,-z,now -Wl,-z,relro -Wl,--no-undefined -static-libgcc
    "-Wl,--version-script=${ARG_VERSION_SCRIPT}")
endfunction()

# vek_cc_test(NAME <name> SRCS <files...> [DEPS <targets...>])
# A GoogleTest program whose tests ctest discovers one by one.
function(vek_cc_test)
  if(NOT VEK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SRCS})
  vek_target_defaults(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 600)
endfunction()
