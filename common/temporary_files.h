#pragma once
// Temporary files in directories that other users and other runs may share. Each is made new
// under a name no one can foresee, never through a link and never over a file already there,
// so a name planted beforehand can neither redirect a run's output nor truncate anything:
//     STEM.PROGRAM-PID-HOST-RANDOM.tmp
// (HOST: 8 hex digits of a hash of the host name; RANDOM: 12 hex digits). The name says which
// process of which host made the file, so a later run can remove what a killed one left.
#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cleanup_files.h"

namespace CommonCode {

class TemporaryFile {
public:
    TemporaryFile() = default;
    // Creates a new temporary of stem (a path: DIR/NAME), open with accessMode (O_WRONLY or
    // O_RDWR), registered for cleanup before it exists. Throws UserError "cannot create
    // SHOWN: REASON", SHOWN being shownName (the output the user asked for, or the directory).
    TemporaryFile(const std::string& stem, const std::string& shownName, int accessMode = O_WRONLY,
                  mode_t mode = 0666);
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();  // closes a descriptor still held; removes the file unless kept

    bool Empty() const { return path_.empty(); }
    const std::string& Path() const { return path_; }
    int Descriptor() const { return fd_; }
    // The descriptor, now the caller's to close; -1 when already taken.
    int TakeDescriptor();
    // The file stays (it was renamed into place, or is to outlive the run).
    void Keep();
    // Closes and removes the file now.
    void Remove();

    // Where the random part of a name comes from (48 bits); replaced only by tests, to plant a
    // file at the name a temporary is to take.
    static uint64_t (*randomBits)();

private:
    std::string path_;
    int fd_ = -1;
    CleanupGuard guard_;
};

// The tag of this host in temporary names.
uint32_t HostTag();

// Who made a temporary: what its name records.
struct TemporaryOwner {
    std::string stemName;  // NAME, the part before ".PROGRAM-PID-HOST-RANDOM.tmp"
    pid_t pid = 0;
    uint32_t host = 0;
};
// The owner recorded in a file name (no directory) of this program's temporaries; nothing
// when the name is not one.
std::optional<TemporaryOwner> OwnerOfTemporary(std::string_view fileName);

// Removes, from directory dir, the temporaries of this program whose stem name stemWanted
// accepts and that a process of this host which no longer runs made, as long as they are this
// user's regular files; warns once for each. Returns their paths. A temporary of a process
// still running (another run writing beside this one) is never touched.
std::vector<std::string> RemoveAbandonedTemporaries(const std::string& dir,
                                                    const std::function<bool(std::string_view)>& stemWanted);
// The same for the temporaries of one output: stem is its final path.
std::vector<std::string> RemoveAbandonedTemporaries(const std::string& stem);

}  // namespace CommonCode
