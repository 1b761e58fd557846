#include "mex_host_error.h"

#include <utility>

namespace mexhost {

HostError::HostError(std::string identifier, const std::string& message)
    : std::runtime_error(message), identifier_(std::move(identifier)) {}

// Out of line so that the type's identity lives in libmx alone.
HostError::~HostError() = default;

void raise_host_error(std::string identifier, const std::string& message) {
  throw HostError(std::move(identifier), message);
}

}  // namespace mexhost
