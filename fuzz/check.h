#pragma once

// The check of one fuzz target: decodes an input into a case, runs it and
// verifies the properties every result must have. The libFuzzer entry and
// the replay of the stored inputs both call it; a violated property ends
// the process through fail().

#include <cstddef>
#include <cstdint>
#include <string>

void check_input(const std::uint8_t* data, std::size_t size);

// Prints what was violated and aborts, which the fuzzer reports as a crash
// and keeps the input of.
[[noreturn]] void fail(const std::string& what);
