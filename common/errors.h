#pragma once
// Faults a user can cause (a missing file, a bad option, a malformed record, a corrupt
// table, a full disk). Thrown where the fault is found; the message is the whole console
// line and names the file or value. Caught once, in the program's entry point.
#include <stdexcept>
#include <string>

namespace CommonCode {

class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& message, int exitStatus = 1)
        : std::runtime_error(message), ExitStatus(exitStatus) {}
    int ExitStatus;
};

}  // namespace CommonCode
