# Registers a GoogleTest program with CTest as one entry per test suite, each run by scripts/gtest-batch.py in
# one process (a process per case spent most of the suite's time starting programs). The entries are named
# "<prefix>/<Suite>" and found when CTest starts, from the program's own --gtest_list_tests (so a new suite needs
# no CMake change). The tally of the test command names the cases one by one from the results files the batches
# write into <results>.
#
#   veska_gtest_batches(<target>
#     PREFIX <name>                    entry names' prefix (the module)
#     RESULTS <folder>                 where the batches leave their results
#     [DESKTOP_SUITES <pattern>...]    suites that need a desktop (GoogleTest patterns: * and ?); each runs in a
#                                      private desktop of its own (scripts/desktop-session.sh); every other suite
#                                      runs with no way to any desktop, on Qt's offscreen platform
#     [EXCLUDE_SUITES <pattern>...]    suites that are not tests of their own (helpers another test starts)
#     [PROPERTIES <property> <value>...])   set on every entry
#
# A case that hangs is stopped after CASE_TIMEOUT seconds (300) by the batch, which then goes on with the rest;
# the entry's own TIMEOUT is only the last resort.
set(_veska_gtest_batches_dir ${CMAKE_CURRENT_LIST_DIR})

function(veska_gtest_batches target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;RESULTS;CASE_TIMEOUT" "DESKTOP_SUITES;EXCLUDE_SUITES;PROPERTIES")
  if(NOT arg_CASE_TIMEOUT)
    set(arg_CASE_TIMEOUT 300)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches")
  set(tests_file "${base}_tests.cmake")
  set(runner "${_veska_gtest_batches_dir}/../scripts/gtest-batch.py")
  set(session "${_veska_gtest_batches_dir}/../scripts/desktop-session.sh")
  set(discover "${_veska_gtest_batches_dir}/VeskaGTestBatchesDiscover.cmake")
  # Arguments of the discovery, bracket-quoted so patterns and properties pass through whole.
  string(REPLACE ";" "\\;" properties "${arg_PROPERTIES}")
  set(content
    "set(_binary [==[$<TARGET_FILE:${target}>]==])\n"
    "set(_tests_file [==[${tests_file}]==])\n"
    "if(EXISTS \"\${_binary}\")\n"
    "  if(NOT EXISTS \"\${_tests_file}\" OR NOT \"\${_tests_file}\" IS_NEWER_THAN \"\${_binary}\" OR\n"
    "     NOT \"\${_tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     NOT \"\${_tests_file}\" IS_NEWER_THAN [==[${discover}]==])\n"
    "    set(_prefix [==[${arg_PREFIX}]==])\n"
    "    set(_results [==[${arg_RESULTS}]==])\n"
    "    set(_runner [==[${runner}]==])\n"
    "    set(_session [==[${session}]==])\n"
    "    set(_case_timeout [==[${arg_CASE_TIMEOUT}]==])\n"
    "    set(_desktop_suites [==[${arg_DESKTOP_SUITES}]==])\n"
    "    set(_exclude_suites [==[${arg_EXCLUDE_SUITES}]==])\n"
    "    set(_properties [==[${properties}]==])\n"
    "    include([==[${discover}]==])\n"
    "  endif()\n"
    "  include(\"\${_tests_file}\")\n"
    "else()\n"
    "  add_test([==[${arg_PREFIX}/NOT_BUILT]==] [==[${target}-NOT_BUILT]==])\n"
    "endif()\n")
  string(JOIN "" content ${content})
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
