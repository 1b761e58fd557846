# Included by the top-level project before any target when PROX_FUZZ is on:
# every target is compiled for libFuzzer's coverage and for AddressSanitizer
# and UndefinedBehaviorSanitizer (float-cast-overflow included), and every
# report is fatal. Needs clang.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "PROX_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
set(PROX_FUZZ_SANITIZERS -fsanitize=address,undefined,float-cast-overflow
                         -fno-sanitize-recover=all)
add_compile_options(-fsanitize=fuzzer-no-link ${PROX_FUZZ_SANITIZERS} -fno-omit-frame-pointer)
add_link_options(${PROX_FUZZ_SANITIZERS})
