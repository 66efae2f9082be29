# Every third-party package the project builds against, found once here.
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
# Qt only outside VeskaCore: the main-thread executor, the user interface and the Qt WebSocket transport.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network WebSockets)

# Standalone Asio is header-only; this target carries its configuration.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(veska_asio INTERFACE)
target_include_directories(veska_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(veska_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
# Asio looks for libc++'s <experimental/coroutine> under clang; clang 14 with libstdc++ 12 has the standard
# <coroutine>, so coroutine support must be switched on by hand there.
target_compile_definitions(veska_asio INTERFACE $<$<CXX_COMPILER_ID:Clang>:ASIO_HAS_CO_AWAIT=1>)
# Asio decides on aligned allocation from a macro of the standard library headers, so a file that includes
# Asio before any of them picks the other allocator: two definitions of the same inline functions, and an
# optimised AddressSanitizer build aborts with alloc-dealloc-mismatch. One setting for every file.
target_compile_definitions(veska_asio INTERFACE ASIO_HAS_STD_ALIGNED_ALLOC=1)
target_link_libraries(veska_asio INTERFACE Threads::Threads)

if(VESKA_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VESKA_BENCH)
  find_package(benchmark REQUIRED)
endif()
