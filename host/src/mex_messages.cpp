// libmex: the stand-in host's error and warning functions.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "mex.h"
#include "mex_host_error.h"
#include "mex_loader.h"

namespace {

// The mutex guards the vector; both the function that adds and the one that takes hold it.
struct WarningRecord {
  std::mutex mutex;
  std::vector<mexhost::Warning> warnings;
};

WarningRecord& record() {
  // Built on first use, so it is ready however early a warning arrives, and the language makes
  // that first construction thread-safe.
  static WarningRecord the_record;
  return the_record;
}

std::string format_message(const char* format, std::va_list arguments) {
  if (format == nullptr) return {};
  std::va_list measuring;
  va_copy(measuring, arguments);
  // For "ab%d" with 12 this gives 4; the buffer then gets 5 bytes and is cut back to 4.
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length <= 0) return {};
  std::string message(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(message.data(), message.size(), format, arguments);
  message.resize(static_cast<std::size_t>(length));
  return message;
}

}  // namespace

namespace mexhost {

std::vector<Warning> take_warnings() {
  WarningRecord& warnings = record();
  std::vector<Warning> taken;
  const std::lock_guard<std::mutex> lock(warnings.mutex);
  // The swap hands over the list and empties the record under one lock, so no warning is lost or
  // taken twice.
  taken.swap(warnings.warnings);
  return taken;
}

}  // namespace mexhost

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::string message = format_message(format, arguments);
  // Must come before the raise, which leaves by exception; the text is already in message by then.
  va_end(arguments);
  mexhost::raise_host_error(identifier != nullptr ? identifier : "", message);
}

// Returns normally once the warning is recorded. Running out of memory is noted in a flag and
// raised only at the end, so that va_end runs first.
void mexWarnMsgIdAndTxt(const char* identifier, const char* format, ...) {
  bool recorded = false;
  std::va_list arguments;
  va_start(arguments, format);
  try {
    mexhost::Warning warning{identifier != nullptr ? identifier : "",
                             format_message(format, arguments)};
    WarningRecord& warnings = record();
    const std::lock_guard<std::mutex> lock(warnings.mutex);
    warnings.warnings.push_back(std::move(warning));
    // Set last, so a failed allocation in the formatting or in push_back leaves it false.
    recorded = true;
  } catch (const std::bad_alloc&) {
  }
  va_end(arguments);
  if (!recorded) {
    mexhost::raise_host_error("MATLAB:standin:outOfMemory", "out of memory for a warning");
  }
}
