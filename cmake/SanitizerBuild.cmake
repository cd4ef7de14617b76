# Initial cache of the sanitizer build (cmake -C cmake/SanitizerBuild.cmake):
# one clang build carries the model tests under AddressSanitizer and
# UndefinedBehaviorSanitizer and the libFuzzer targets, whose model library is
# instrumented for coverage too. Line tables are all the stack traces need.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE Debug CACHE STRING "")
set(CMAKE_C_FLAGS_DEBUG "-O1 -gline-tables-only" CACHE STRING "")
set(CMAKE_CXX_FLAGS_DEBUG "-O1 -gline-tables-only" CACHE STRING "")
set(TARNWELL_SANITIZE ON CACHE BOOL "")
set(TARNWELL_FUZZ ON CACHE BOOL "")
