# Project-wide warning flags; KOVA_WERROR makes them fatal (CI turns it on).
function(kova_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    # GCC 12 reports false positives for std::optional of Qt types and for
    # string concatenation inlined from libstdc++ (GCC bug 105329).
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized -Wno-restrict>)
  if(KOVA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
