# quill_add_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [ARGS ...] [FAST_UNWIND])
# One QtTest executable, run by CTest headless with a bound on its time, with
# ARGS on its command line (test functions to run), none by default.
# TIMEOUT bounds the plain build; the sanitized builds multiply it.
# FAST_UNWIND: ASan records the stacks of allocations by frame pointers (see
# quill_test_run).
#
# Only the executable links libusb-1.0: a test of the window (LIBS app) gets
# the simulated USB bus (fakeusb) in its place, and every test that links
# fakeusb is checked (readelf -d) not to need libusb-1.0.so at run time.
function(quill_add_test name)
  cmake_parse_arguments(T "FAST_UNWIND" "TIMEOUT" "SOURCES;LIBS;ARGS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  # ASan unwinds the whole stack at every allocation (unless FAST_UNWIND)
  # and TSan watches every memory access: a test that allocates or
  # computes much runs up to twenty times slower than in the plain build,
  # and the heaviest need three times the plain bound under ASan and twice
  # under TSan to keep half of it spare on a loaded machine.
  if(QUILL_ASAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  elseif(QUILL_TSAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 2")
  endif()
  # Under the thread checker every test carries the suppressions for Qt's own
  # uninstrumented internals (QtTest's watchdog, shared byte arrays).
  if(QUILL_TSAN AND NOT T_SOURCES MATCHES "tsanqtest")
    list(APPEND T_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/tsanqtest.cpp)
  endif()
  if("app" IN_LIST T_LIBS AND NOT "fakeusb" IN_LIST T_LIBS)
    list(APPEND T_LIBS fakeusb)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  quill_test_run(${name} ${name} ${T_TIMEOUT} ${T_FAST_UNWIND} ${T_ARGS})
  if("fakeusb" IN_LIST T_LIBS)
    add_test(NAME ${name}_links_no_libusb
             COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${name}> -P ${CMAKE_SOURCE_DIR}/cmake/NoLibusb.cmake)
    set_tests_properties(${name}_links_no_libusb PROPERTIES TIMEOUT 30)
  endif()
endfunction()

# quill_add_test_run(<name> <executable> TIMEOUT s ARGS ... [FAST_UNWIND])
# One more CTest run of a test executable made by quill_add_test: other test
# functions, run beside the first.
function(quill_add_test_run name executable)
  cmake_parse_arguments(T "FAST_UNWIND" "TIMEOUT" "ARGS" ${ARGN})
  if(QUILL_ASAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  elseif(QUILL_TSAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 2")
  endif()
  quill_test_run(${name} ${executable} ${T_TIMEOUT} ${T_FAST_UNWIND} ${T_ARGS})
endfunction()

# quill_add_test_alone(<name> <executable> TIMEOUT s ARGS ... [FAST_UNWIND])
# One more CTest run of a test executable made by quill_add_test, with the
# machine to itself: test functions whose rows make load, or time a bound that
# a loaded machine could turn into another (machinealone.h). No other test
# runs beside it (RUN_SERIAL), and it is started first, while nothing runs yet
# for it to wait on (COST). QUILL_MACHINE_ALONE tells the run it is this one.
function(quill_add_test_alone name executable)
  cmake_parse_arguments(T "FAST_UNWIND" "TIMEOUT" "ARGS" ${ARGN})
  set(fast)
  if(T_FAST_UNWIND)
    set(fast FAST_UNWIND)
  endif()
  quill_add_test_run(${name} ${executable} TIMEOUT ${T_TIMEOUT} ARGS ${T_ARGS} ${fast})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "QUILL_MACHINE_ALONE=1")
  set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE COST 1000000)
endfunction()

# quill_add_valgrind_run(<name> <executable> TIMEOUT s ARGS ...)
# One more CTest run of a test executable made by quill_add_test, under
# valgrind's memcheck, in the plain build only: it sees a freed Qt object read
# inside Qt, which the sanitizers, instrumenting only our code, do not. Any
# error fails the run (exit code 99); leaks are the ASan build's part. Qt's
# regular-expression JIT is off: the code it makes reads memory in ways that
# memcheck reports, burying the reports that count.
function(quill_add_valgrind_run name executable)
  cmake_parse_arguments(T "" "TIMEOUT" "ARGS" ${ARGN})
  if(QUILL_ASAN OR QUILL_TSAN)
    return()
  endif()
  find_program(QUILL_VALGRIND valgrind)
  if(NOT QUILL_VALGRIND)
    message(WARNING "valgrind not found (tools/setup.sh installs it): ${name} is not run")
    return()
  endif()
  add_test(NAME ${name}
           COMMAND ${QUILL_VALGRIND} --tool=memcheck --error-exitcode=99 --leak-check=no --num-callers=30
                   $<TARGET_FILE:${executable}> ${T_ARGS})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_ENABLE_REGEXP_JIT=0")
endfunction()

# The CTest entry of one run, headless, bounded by `timeout` as it stands.
# Under ASan every allocation records its stack for the reports. By default
# the whole stack is unwound (fast_unwind_on_malloc=0), through Qt's frames
# too. With `fast_unwind` ON it is walked by frame pointers, several times
# faster for a test that allocates much, and it stops at the first frame in
# Qt, built without them; the leak suppressions still match, as the blocks Qt
# leaks hang from ones that the offscreen plugin allocates itself.
function(quill_test_run name executable timeout fast_unwind)
  set(unwind 0)
  if(fast_unwind)
    set(unwind 1)
  endif()
  add_test(NAME ${name} COMMAND ${executable} ${ARGN})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${timeout}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=${unwind};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp print_suppressions=0;TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
endfunction()
