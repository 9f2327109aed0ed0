#pragma once
// The one error type of the program. Its message is a full sentence for the user: it names
// the operation, the file and, where there is one, the expected and the actual value. The
// merge run's failure path turns it into the error-log line and the status text.

#include <stdexcept>
#include <string>
#include <system_error>

class Failure : public std::runtime_error {
  public:
    explicit Failure(const std::string& description) : std::runtime_error(description) {}
};

// "cannot <operation> <path>: <the system's description of error>"
[[noreturn]] void failWith(const std::string& operation, const std::string& path, std::errc error);
