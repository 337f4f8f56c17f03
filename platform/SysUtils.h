// SysUtils.h: the framework's exception family and printf-style message formatting.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace platform {

// printf-style formatting into a std::string (messages such as "Frame %d does not exist").
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The framework's general exception: every error the library raises carries a message text.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A picture that cannot be read or a clipboard format that is not a picture.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

// A block that cannot be allocated.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
  using Exception::Exception;
};

// An object that cannot be copied into or from another ("Cannot assign a %s to a %s").
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Streams.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A read that delivers fewer bytes than the caller needs ("Stream read error").
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
  using EStreamError::EStreamError;
};

// A write that takes fewer bytes than given ("Stream write error").
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
  using EStreamError::EStreamError;
};

// "Cannot create file %s": the file name is filled in.
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::string& fileName);
};

// "Cannot open file %s": the file name is filled in.
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& fileName);
};

}  // namespace platform
