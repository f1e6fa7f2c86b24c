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
    -fstack-protector-strong
    # The valgrind runs cannot read the DWARF 5 that clang writes.
    $<$<CXX_COMPILER_ID:Clang>:-gdwarf-4>)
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
  # Calls to the library's own exported functions go through their symbols,
  # which a definition in another module may replace: GCC's default, which
  # clang needs asked for.
  target_compile_options(${ARG_NAME} PRIVATE -fno-exceptions -fno-rtti
                         -fsemantic-interposition)
  # The compiler's helper routines (64-bit division and conversions on
  # 32-bit ARM, popcount without the instruction) are linked into each
  # library rather than loaded from libgcc_s.
  target_link_options(${ARG_NAME} PRIVATE
    -Wl,-z,now -Wl,-z,relro -Wl,--no-undefined -static-libgcc
    "-Wl,--version-script=${ARG_VERSION_SCRIPT}")
endfunction()

# vek_cc_test(NAME <name> SRCS <files...> [DEPS <targets...>]
#             [THREADS <gtest filter>])
# A GoogleTest program whose tests ctest discovers one by one. Under
# ThreadSanitizer the tests that THREADS selects (those that sort on many
# threads at once) run once more as one ctest test labelled "threads", and
# the target vek_thread_tests builds every program that has such tests.
function(vek_cc_test)
  if(NOT VEK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME;THREADS" "SRCS;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SRCS})
  vek_target_defaults(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 600)
  if(ARG_THREADS AND VEK_SANITIZE STREQUAL "thread")
    add_test(NAME ${ARG_NAME}.threads
             COMMAND ${ARG_NAME} "--gtest_filter=${ARG_THREADS}")
    set_tests_properties(${ARG_NAME}.threads PROPERTIES
      LABELS threads ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
    if(NOT TARGET vek_thread_tests)
      add_custom_target(vek_thread_tests)
    endif()
    add_dependencies(vek_thread_tests ${ARG_NAME})
  endif()
endfunction()

# vek_valgrind_test(<test program> <gtest filter>)
# The program's tests that the filter selects, once more under Valgrind's
# memcheck as the ctest <program>_valgrind, which fails on any report; only
# in host builds without sanitizers. Death tests fork and end by abort(), so
# filters leave them out.
function(vek_valgrind_test target filter)
  if(NOT TARGET ${target} OR CMAKE_CROSSCOMPILING OR VEK_SANITIZE)
    return()
  endif()
  find_program(VEK_VALGRIND valgrind)
  if(VEK_VALGRIND)
    add_test(NAME ${target}_valgrind
             COMMAND ${VEK_VALGRIND} --error-exitcode=1 --leak-check=full
                     $<TARGET_FILE:${target}> --gtest_filter=${filter})
  endif()
endfunction()
