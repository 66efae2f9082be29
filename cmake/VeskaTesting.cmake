# How a module's tests join the build. In tests/<Module>/CMakeLists.txt:
#
#   veska_add_module_tests(<Module> [LIBRARIES extra...] [TEST_PROPERTIES property value...])
#
# makes the executable <Module>Tests from every .cpp under tests/<Module>/, linked to the module's library,
# the shared test doubles (VeskaTesting) and GoogleTest, with tests/<Module>/ on the include path and
# VESKA_SOURCE_DIR defined, and registers its tests with CTest (TEST_PROPERTIES are set on each of them). A
# module whose tests need their own main() defines it in one of its test files; it replaces GoogleTest's. The sanitizer, TSan and fuzz configurations
# build it as a unity build (CMAKE_UNITY_BUILD), so file-local helpers need names no other test file of the
# module uses (or a named namespace); a file that cannot join (X11 headers) is listed with
#   set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# in the same CMakeLists.txt.
function(veska_add_module_tests module)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;TEST_PROPERTIES")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${module}Tests ${sources})
  target_link_libraries(${module}Tests PRIVATE ${module} VeskaTesting ${arg_LIBRARIES}
    GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${module}Tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${module}Tests PRIVATE VESKA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(arg_TEST_PROPERTIES)
    gtest_discover_tests(${module}Tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${arg_TEST_PROPERTIES})
  else()
    gtest_discover_tests(${module}Tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
