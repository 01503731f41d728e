#pragma once
// write(2) until every byte is out, retrying interrupted and partial writes.
#include <cstddef>
#include <string>

namespace CommonCode {

// Returns the empty string on success, else the system's reason (for example "No space left on device").
std::string WriteFully(int fd, const void* data, size_t n);

}  // namespace CommonCode
