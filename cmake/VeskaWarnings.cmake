# Warning and code-generation settings shared by every target of the project.
add_library(veska_options INTERFACE)
target_compile_options(veska_options INTERFACE
  -Wall -Wextra -Wpedantic
  # Transcript times compare against exact halves and tenths; contraction would change results.
  -ffp-contract=off -fno-fast-math)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports Asio's coroutine frame allocator as a mismatched new/delete: a false positive.
  target_compile_options(veska_options INTERFACE -Wno-mismatched-new-delete)
  # g++ 12 at -O2 and above reports std::string concatenation as overlapping memcpy (GCC bug 105329).
  target_compile_options(veska_options INTERFACE -Wno-restrict)
  # A unity build includes each .cpp into one generated file, so g++ takes the .cpp's anonymous-namespace
  # types for a header's and warns about them in coroutine frames: meaningless there.
  if(CMAKE_UNITY_BUILD)
    target_compile_options(veska_options INTERFACE -Wno-subobject-linkage)
  endif()
endif()
if(VESKA_WERROR)
  target_compile_options(veska_options INTERFACE -Werror)
endif()

if(VESKA_SANITIZE AND VESKA_TSAN)
  message(FATAL_ERROR "VESKA_SANITIZE and VESKA_TSAN cannot be combined")
endif()
if(VESKA_SANITIZE)
  set(_veska_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND _veska_san -fno-sanitize=function)  # see the fuzz flags below
  endif()
  add_compile_options(${_veska_san})
  add_link_options(${_veska_san})
  # A position-independent test program is relocated afresh by every process: a million relative relocations in
  # the larger ones, most of their start-up, and the suite starts some hundreds. Its code stays position
  # independent (as Qt asks); only the programs are linked at a fixed address.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  # Some faults (an allocator mismatch between inlined copies, a use after a scope ends) only show once the
  # optimiser inlines and reuses stack slots; -O1 keeps the reports readable.
  add_compile_options($<$<CONFIG:Debug>:-O1>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 at -O1 with the sanitizers' instrumentation reports moves of std::optional members as maybe
    # uninitialized (GCC bug 105562 and relatives); the plain -Wuninitialized stays on.
    add_compile_options(-Wno-maybe-uninitialized)
    # Each memory access is checked through a call into the runtime instead of inline shadow code: the same
    # checks and reports, and the unity units compile about a tenth faster.
    add_compile_options(--param=asan-instrumentation-with-call-threshold=0)
  endif()
endif()
if(VESKA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Asio's handler fences are not modelled by ThreadSanitizer (g++ warns); its hand-offs also go through
    # mutexes, which are.
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
endif()
if(VESKA_FUZZ)
  # Coverage instrumentation for every target, so the fuzzers see inside the libraries they drive.
  # clang 14's function sanitizer cannot emit coroutine frames ("Cannot represent a difference across
  # sections"), so it stays off.
  set(_veska_fuzz -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_veska_fuzz})
  add_link_options(-fsanitize=address,undefined)
endif()

# The checking configurations (sanitizers, fuzzing) compile everything once and link many test programs:
# line tables are all their reports need (file, line and inlined frames), and full debug information made
# the heaviest test units a quarter slower to compile. lld links those programs about three times faster
# than the default linker.
if(VESKA_SANITIZE OR VESKA_TSAN OR VESKA_FUZZ)
  add_compile_options(-g1)
  find_program(VESKA_LLD ld.lld)
  if(VESKA_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
