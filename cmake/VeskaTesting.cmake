# How a module's tests join the build. In tests/<Module>/CMakeLists.txt:
#
#   veska_add_module_tests(<Module> [LIBRARIES extra...] [DESKTOP_SUITES pattern...]
#                          [TEST_PROPERTIES property value...])
#
# makes the executable <Module>Tests from every .cpp under tests/<Module>/, linked to the module's library,
# the shared test doubles (VeskaTesting) and GoogleTest, with tests/<Module>/ on the include path and
# VESKA_SOURCE_DIR defined, and registers it with CTest as one entry per test suite, "<Module>/<Suite>", each
# run in one process by scripts/gtest-batch.py (VeskaGTestBatches.cmake). The suites DESKTOP_SUITES names
# (GoogleTest patterns) run each in a private desktop of its own; every other suite runs with no way to a
# desktop, on Qt's offscreen platform, so a suite that needs the desktop and is not named shows up as skipped
# or failed. TEST_PROPERTIES are set on each entry. A module whose tests need their own main() defines it in
# one of its test files; it replaces GoogleTest's. The sanitizer, TSan and fuzz configurations build it as a
# unity build (CMAKE_UNITY_BUILD, sixteen files to a unit), so file-local helpers need names no other test file
# of the module uses (or a named namespace); a file that cannot join (X11 headers) is listed with
#   set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# in the same CMakeLists.txt.
#
# A case skipped with GTEST_SKIP counts as skipped, never passed: the batch's results file says so case by case.
# A suite whose name ends in "ChildProcess" is a helper entry that another test runs in a process of its own
# (`--gtest_filter=<Suite>.*`): it gets no entry, so it is never counted as a test.
#
# VESKA_TEST_SUITES (a GoogleTest filter, patterns joined by ':') builds each test executable from only the test
# files that define a suite the filter can select, plus every file that defines no test (fixtures, helpers,
# main()). The ThreadSanitizer stage runs a few suites of a few modules and sets it to its own filter, so it
# compiles those files only. The choice errs on the side of keeping a file: a file whose tests it cannot read
# (no TEST, TEST_F, TEST_P or TYPED_TEST line) is kept, and negative patterns are ignored.
include(VeskaGTestBatches)
# Where the batches leave what each case did, for the test command's tally (scripts/ctest-tally.sh).
set(VESKA_TEST_RESULTS_DIR ${CMAKE_BINARY_DIR}/test-results)

set(VESKA_TEST_SUITES "" CACHE STRING "Build only the test files whose suites this GoogleTest filter selects")

# Sets <out> to TRUE when the filter in VESKA_TEST_SUITES may select a test of <file>.
function(_veska_test_file_selected file out)
  file(READ ${file} text)
  string(REGEX MATCHALL "(^|[\r\n])[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t\r\n]*[A-Za-z0-9_]+"
    definitions "${text}")
  if(NOT definitions)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  # Full test names start "Suite." or, for value-parameterised suites, "Prefix/Suite.".
  set(names)
  foreach(definition IN LISTS definitions)
    string(REGEX REPLACE ".*\\([ \t\r\n]*" "" suite "${definition}")
    list(APPEND names "${suite}.")
  endforeach()
  string(REGEX MATCHALL "INSTANTIATE_TEST_SUITE_P\\([ \t\r\n]*[A-Za-z0-9_]*[ \t\r\n]*,[ \t\r\n]*[A-Za-z0-9_]+"
    instantiations "${text}")
  foreach(instantiation IN LISTS instantiations)
    string(REGEX REPLACE "INSTANTIATE_TEST_SUITE_P\\([ \t\r\n]*([A-Za-z0-9_]*)[ \t\r\n]*,[ \t\r\n]*([A-Za-z0-9_]+)"
      "\\1/\\2." name "${instantiation}")
    list(APPEND names "${name}")
  endforeach()
  string(REGEX REPLACE "-.*" "" positive "${VESKA_TEST_SUITES}")
  string(REPLACE ":" ";" patterns "${positive}")
  foreach(pattern IN LISTS patterns)
    # A pattern naming one test ("Suite.Test") is matched by its suite part; the test part may be anything.
    string(REGEX REPLACE "\\..*" "." pattern "${pattern}")
    if(NOT pattern MATCHES "[.*]$")
      string(APPEND pattern ".")
    endif()
    string(REGEX REPLACE "([][+^$()|\\\\.])" "\\\\\\1" regex "${pattern}")
    string(REPLACE "?" "." regex "${regex}")
    string(REPLACE "*" ".*" regex "${regex}")
    foreach(name IN LISTS names)
      if(name MATCHES "^${regex}")
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(veska_add_module_tests module)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;DESKTOP_SUITES;TEST_PROPERTIES")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(VESKA_TEST_SUITES)
    # The files are read at configure time: a change to any of them must choose again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
    set(selected)
    foreach(source IN LISTS sources)
      _veska_test_file_selected(${source} keep)
      if(keep)
        list(APPEND selected ${source})
      endif()
    endforeach()
    # A module none of whose tests the filter selects keeps all its files: nothing asks for its program then.
    if(selected)
      set(sources ${selected})
    endif()
  endif()
  add_executable(${module}Tests ${sources})
  target_link_libraries(${module}Tests PRIVATE ${module} VeskaTesting ${arg_LIBRARIES}
    GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${module}Tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${module}Tests PRIVATE VESKA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  veska_gtest_batches(${module}Tests PREFIX ${module} RESULTS ${VESKA_TEST_RESULTS_DIR}
    DESKTOP_SUITES ${arg_DESKTOP_SUITES} EXCLUDE_SUITES "*ChildProcess"
    PROPERTIES TIMEOUT 1800 ${arg_TEST_PROPERTIES})
endfunction()

# veska_test_program(<tests target> <macro> <program target>)
#
# Hands a helper program to a module's tests: <macro> names its path, and the tests build it first. When only
# some test files are built (VESKA_TEST_SUITES), the program is built only if one of them uses <macro>, directly
# or through a header of tests/<Module>/; a test left without it fails when it starts the program.
function(veska_test_program tests macro program)
  target_compile_definitions(${tests} PRIVATE ${macro}="$<TARGET_FILE:${program}>")
  if(NOT VESKA_TEST_SUITES)
    add_dependencies(${tests} ${program})
    return()
  endif()
  set(markers ${macro})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${headers})
  foreach(header IN LISTS headers)
    file(READ ${header} text)
    string(FIND "${text}" "${macro}" at)
    if(NOT at EQUAL -1)
      get_filename_component(name ${header} NAME)
      list(APPEND markers "${name}\"")
    endif()
  endforeach()
  get_target_property(sources ${tests} SOURCES)
  foreach(source IN LISTS sources)
    file(READ ${source} text)
    foreach(marker IN LISTS markers)
      string(FIND "${text}" "${marker}" at)
      if(NOT at EQUAL -1)
        add_dependencies(${tests} ${program})
        return()
      endif()
    endforeach()
  endforeach()
endfunction()

# veska_desktop_scenario(<name> <timeout> <command>...)
#
# A test that drives real programs on a desktop: it runs in a private desktop of its own
# (scripts/desktop-session.sh), so scenarios run side by side instead of taking turns on one. Exit status 77 is a
# skip. Each takes one slot of the resource "scenarios" (RESOURCE_GROUPS): the test command offers one slot for
# every two parallel jobs (scripts/test.sh), as many scenarios at once as when each counted as two processors
# (with twice as many at once, finals were lost under the load). A scenario mostly waits for its programs, so it
# counts as one processor, and the suite's batches use what it leaves. A run of ctest without the resource file
# limits nothing. Scenarios start before the short entries (COST), so the longest do not start last.
function(veska_desktop_scenario name timeout)
  add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/desktop-session.sh ${ARGN})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${timeout} RESOURCE_GROUPS "scenarios:1"
    COST 1000)
endfunction()
