#pragma once

// The seed a call takes and the errors it throws, from the solver up to the
// C++ API, which declares them as its own (degree_prox.h includes this
// header, and the package installs it beside that one).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace degree_prox {

// Pins the process-wide C generator that the solver draws from; empty means
// the calendar time in whole seconds when the call's solve starts (after any
// wait for another thread's call).
using Seed = std::optional<std::uint32_t>;

// An argument outside the operators' contract. mnemonic() is the second half
// of the plug-ins' error identifier ("badRho", "tooShort", ...); what() names
// the argument.
class ArgumentError : public std::invalid_argument {
 public:
  ArgumentError(const char* mnemonic, const std::string& message)
      : std::invalid_argument(message), mnemonic_(mnemonic) {}
  const char* mnemonic() const noexcept { return mnemonic_; }

 private:
  const char* mnemonic_;
};

// A call stopped by its caller's cancel check (Options::cancel).
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

}  // namespace degree_prox
