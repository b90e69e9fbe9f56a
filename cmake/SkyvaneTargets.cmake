# Build flags and target helpers shared by every directory.

add_library(skyvane_flags INTERFACE)
target_compile_options(skyvane_flags INTERFACE -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports overlapping copies inside std::string's own operator+ at -O2 (a false
  # positive of that compiler); the warning stays on elsewhere.
  target_compile_options(skyvane_flags INTERFACE -Wno-restrict)
endif()
target_include_directories(skyvane_flags INTERFACE ${PROJECT_SOURCE_DIR})

if(WIN32)
  target_compile_definitions(skyvane_flags INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501)
  # Pilots drop one file into a folder: no MinGW runtime DLL may be needed beside it.
  target_link_options(skyvane_flags INTERFACE -static -static-libgcc -static-libstdc++)
else()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The host's records hold 32-bit addresses: in the 64-bit test build every image must lie
# below 4 GiB at a fixed place, so each image gets its own low base.
function(skyvane_low_image_base target base)
  if(SKYVANE_BUILD STREQUAL "wintest")
    target_link_options(${target} PRIVATE -Wl,--image-base=${base} -Wl,--disable-dynamicbase
                        -Wl,--disable-high-entropy-va)
  endif()
endfunction()

# skyvane_split_debug_info(<target>): the release build's binaries go out without their DWARF
# sections and symbol table, which are most of their size; both are kept in symbols/<file>.debug
# for reading crash reports, and the binary names that file (.gnu_debuglink) for the debugger.
function(skyvane_split_debug_info target)
  if(NOT SKYVANE_BUILD STREQUAL "release")
    return()
  endif()
  set(symbols ${CMAKE_BINARY_DIR}/symbols/$<TARGET_FILE_NAME:${target}>.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/symbols
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${symbols}
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${symbols} $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# skyvane_host_module(<target> OUTPUT <file name without .dll> DEF <def file> BASE <address> SOURCES ...)
function(skyvane_host_module target)
  cmake_parse_arguments(ARG "" "OUTPUT;DEF;BASE" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES} ${ARG_DEF})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${ARG_OUTPUT}
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  target_link_libraries(${target} PRIVATE skyvane_flags ${ARG_LIBS})
  # The .def file gives the exact export names; no stdcall decoration suffixes.
  target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)
  skyvane_low_image_base(${target} ${ARG_BASE})
  skyvane_split_debug_info(${target})
endfunction()

# skyvane_windows_program(<target> [GUI] BASE <address> SOURCES ... LIBS ...)
function(skyvane_windows_program target)
  cmake_parse_arguments(ARG "GUI" "BASE;OUTPUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  if(ARG_GUI)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  endif()
  if(ARG_OUTPUT)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT})
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  target_link_libraries(${target} PRIVATE skyvane_flags ${ARG_LIBS})
  if(NOT ARG_BASE)
    set(ARG_BASE 0x00400000)
  endif()
  skyvane_low_image_base(${target} ${ARG_BASE})
  skyvane_split_debug_info(${target})
endfunction()

# skyvane_test(<target> SOURCES ... LIBS ... [BASE <address>] [TIMEOUT <s>] [PROPERTIES ...])
# One GoogleTest program; in the wintest build it runs under wine64 and, like the host,
# lives at a low image base so host-visible addresses fit 32 bits.
function(skyvane_test target)
  if(NOT SKYVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "BASE;TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  target_link_libraries(${target} PRIVATE skyvane_flags ${ARG_LIBS} GTest::gtest_main)
  if(NOT ARG_BASE)
    set(ARG_BASE 0x00400000)
  endif()
  skyvane_low_image_base(${target} ${ARG_BASE})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
endfunction()

# skyvane_version_resource(<target> FILE <name> TEXT <version text> NUMBERS <a,b,c,d>
#                          DESCRIPTION <text>): every shipped binary says what it is.
function(skyvane_version_resource target)
  if(NOT WIN32 OR NOT TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(VERSION "" "FILE;TEXT;NUMBERS;DESCRIPTION" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(VERSION_FILETYPE VFT_DLL)
  else()
    set(VERSION_FILETYPE VFT_APP)
  endif()
  set(rc ${CMAKE_BINARY_DIR}/version/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# skyvane_fuzzer(<name> SOURCES ... SEEDS <files or folders> SECONDS <n>): a libFuzzer program
# built with clang beside the native build (ASan and UBSan), run by ctest for a bounded time
# over a corpus in the build tree that starts from the seeds.
function(skyvane_fuzzer name)
  if(NOT SKYVANE_BUILD STREQUAL "native" OR NOT SKYVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;SEEDS" ${ARGN})
  find_program(SKYVANE_CLANGXX clang++ REQUIRED)
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set(binary ${CMAKE_BINARY_DIR}/bin/${name})
  add_custom_command(
    OUTPUT ${binary}
    COMMAND ${SKYVANE_CLANGXX} -std=c++20 -g -O1 -Wall -Wextra -Werror
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
            -I${PROJECT_SOURCE_DIR} ${ARG_SOURCES} -o ${binary}
    DEPENDS ${ARG_SOURCES}
    IMPLICIT_DEPENDS CXX ${ARG_SOURCES}
    COMMENT "Building the fuzz program ${name} with clang"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${binary})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  set(seeds ${CMAKE_CURRENT_BINARY_DIR}/${name}_seeds)
  file(MAKE_DIRECTORY ${corpus} ${seeds})
  foreach(seed IN LISTS ARG_SEEDS)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${seed})
      file(GLOB seed_files ${CMAKE_CURRENT_SOURCE_DIR}/${seed}/*)
      file(COPY ${seed_files} DESTINATION ${seeds})
    else()
      file(COPY ${CMAKE_CURRENT_SOURCE_DIR}/${seed} DESTINATION ${seeds})
    endif()
  endforeach()
  add_test(NAME ${name}
           COMMAND ${binary} -max_total_time=${ARG_SECONDS} -timeout=10 -rss_limit_mb=2048
                   -print_final_stats=1 ${corpus} ${seeds})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
