// libmex: the stand-in host's error function.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "mex.h"
#include "mex_host_error.h"

namespace {

// Two passes: the first only measures, on a copy because reading a va_list uses it up, and the
// second writes. A null format, an empty result or a formatting error all give an empty string.
std::string format_message(const char* format, std::va_list arguments) {
  if (format == nullptr) return {};
  std::va_list measuring;
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length <= 0) return {};
  // One byte more than the text, since vsnprintf also writes a terminator; the resize below cuts
  // it off again.
  std::string message(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(message.data(), message.size(), format, arguments);
  message.resize(static_cast<std::size_t>(length));
  return message;
}

}  // namespace

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::string message = format_message(format, arguments);
  va_end(arguments);
  mexhost::raise_host_error(identifier != nullptr ? identifier : "", message);
}
