#pragma once

// How a host error leaves a plug-in: mexErrMsgIdAndTxt and the array
// functions throw HostError, and the loader catches it where the host call
// began. Host-side only; plug-ins never see this type.

#include <stdexcept>
#include <string>

namespace mexhost {

class HostError : public std::runtime_error {
 public:
  HostError(std::string identifier, const std::string& message);
  ~HostError() override;

  const std::string& identifier() const noexcept { return identifier_; }
  std::string message() const { return what(); }

 private:
  std::string identifier_;
};

[[noreturn]] void raise_host_error(std::string identifier, const std::string& message);

}  // namespace mexhost
