#pragma once

#include <stdexcept>
#include <string>

namespace fmhost {

// The process exit status a failure maps to: the caller got the command line
// wrong (2), or the run itself failed on its input or output (1).
enum class ExitStatus { Ok = 0, Failure = 1, Usage = 2 };

// One failure of the host, carrying the single line the user will see.
class HostError : public std::runtime_error {
public:
    HostError(ExitStatus status, const std::string& line) : std::runtime_error(line), status_(status) {}
    ExitStatus status() const { return status_; }

private:
    ExitStatus status_;
};

inline HostError UsageError(const std::string& line) { return HostError(ExitStatus::Usage, line); }
inline HostError Failure(const std::string& line) { return HostError(ExitStatus::Failure, line); }

}  // namespace fmhost
