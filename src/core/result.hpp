#pragma once
// Expected failures travel as values: a French (or engine) sentence and, for HTTP, a status.
#include <boost/system/result.hpp>

#include <stdexcept>
#include <string>

namespace orp {

struct Error {
  // No converting constructor: a Result<T> built from text or a path must stay a value.
  // Build errors with makeError.
  Error() = default;

  std::string message;
  int status = 0;  // HTTP status, 0 when no answer came or the failure is not HTTP
};

template <class T>
using Result = boost::system::result<T, Error>;

// boost::system::result throws through this when value() is taken from an error.
[[noreturn]] inline void throw_exception_from_error(const Error& e, const boost::source_location&) {
  throw std::runtime_error(e.message);
}

inline Error makeError(std::string message, int status = 0) {
  Error e;
  e.message = std::move(message);
  e.status = status;
  return e;
}

}  // namespace orp
