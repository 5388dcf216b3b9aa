# Shared helpers for the project's CMake files.

set(VM_TESTDATA_DIR "${PROJECT_SOURCE_DIR}/testdata"
    CACHE PATH "Picture files written by other projects (kept in the repository)")

# vm_test(NAME [GUI] SOURCES... LIBS...): one GoogleTest binary registered with
# CTest. Tests find the shared pictures through VM_TESTDATA and run from their
# build dir; GUI ones drive widgets offscreen.
function(vm_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT VM_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main
                                        GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set(env "VM_TESTDATA=${VM_TESTDATA_DIR}"
          "VM_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
          "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  if(T_GUI)
    # A test that drives widgets sees Qt itself: the window layer keeps it
    # to its own files.
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env};${T_ENV}")
  if(T_GUI)
    # Test labels: gui opens windows, process starts the real programs or
    # servers; bench/stress-tests.sh runs both on a busy machine.
    set_property(TEST ${name} PROPERTY LABELS gui)
  endif()
endfunction()

# vm_fuzzer(NAME SOURCES... LIBS... SEEDS globs...): a libFuzzer target, only with
# VM_FUZZ. bench/fuzz.sh (and through it scripts/test) runs each for a bounded
# time on a corpus made of the testdata/ picture files that match SEEDS
# (case-insensitive file-name globs).
function(vm_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT VM_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  list(JOIN F_SEEDS " " seeds)
  set_property(GLOBAL APPEND PROPERTY VM_FUZZERS "$<TARGET_FILE:${name}>\t${seeds}")
endfunction()

# vm_benchmark(NAME SOURCES... LIBS...): built with the project, never run by the tests.
function(vm_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VM_BENCH)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# vm_own_headers(TARGET): the target's users see its own folder and no other.
# Includes stay written from the project root ("picture/bitmap.h"), so the
# target gets, instead of the whole root, a build-tree include folder holding
# one link, FOLDER -> the source folder. A target then sees its own folder and
# those of the targets it links, and an include of a folder it does not link
# is not found.
function(vm_own_headers target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
