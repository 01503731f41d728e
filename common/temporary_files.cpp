/*
 * Makes temporary files whose names record the program, process, host and a random part, and
 * clears away those that ended processes left behind. The constructor and OwnerOfTemporary are two
 * halves of one format: what the first writes the second reads back, so a change to one must be
 * made in both. A TemporaryFile holds a descriptor and a cleanup guard separately, and giving up
 * one leaves the other in force. The sweep parses each name in a directory and unlinks a file only
 * after its host, process, stem, type and owner have been checked.
 */
#include "common/temporary_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/errors.h"
#include "common/messages.h"

namespace CommonCode {

namespace {

constexpr std::string_view temporaryEnd = ".tmp";

// 48 bits no other process can foresee; a clock and a counter only where the system has no
// random source to give.
uint64_t UnforeseeableBits() {
    uint64_t bits = 0;
    // Dropping 16 of 64 bits leaves 48, or 12 hex digits.
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits >> 16;
    static std::atomic<uint64_t> calls{0};
    const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    uint64_t x = now ^ (calls.fetch_add(1) * 0x9E3779B97F4A7C15ULL) ^ (static_cast<uint64_t>(::getpid()) << 32);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 29;
    return x >> 16;
}

std::string Hex(uint64_t value, int digits) {
    char text[17];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

bool AllHex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return !s.empty();
}

// Signal 0 is not delivered; kill only checks that the process exists. EPERM means it does but may
// not be signalled by this user.
bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

uint64_t (*TemporaryFile::randomBits)() = &UnforeseeableBits;

uint32_t HostTag() {
    static const uint32_t tag = [] {
        // The last byte stays zero, since gethostname need not terminate a name it cuts short.
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
        uint32_t h = 2166136261u;  // FNV-1a
        for (const char* p = name; *p != '\0'; p++) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
        return h;
    }();
    return tag;
}

TemporaryFile::TemporaryFile(const std::string& stem, const std::string& shownName, int accessMode, mode_t mode) {
    const std::string owner = "." + Messages::programName + "-" + std::to_string(::getpid()) + "-" + Hex(HostTag(), 8) + "-";
    for (int attempt = 0;; attempt++) {
        // Hex pads but never cuts, so the mask is what holds this field to the 12 digits
        // OwnerOfTemporary insists on, whatever randomBits returns.
        std::string path = stem + owner + Hex(randomBits() & 0xFFFFFFFFFFFFULL, 12) + std::string(temporaryEnd);
        // Registered before it exists, so that a signal never leaves it behind, and forgotten
        // unremoved when the name turns out to be taken: that file is someone else's.
        CleanupSignalsHeld held;
        CleanupGuard guard(path);
        // O_EXCL fails with EEXIST on anything that has the name, a dangling link included, so a
        // descriptor here means this call made the file.
        const int fd = ::open(path.c_str(), accessMode | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            path_ = std::move(path);
            fd_ = fd;
            guard_ = std::move(guard);
            return;
        }
        const int error = errno;
        guard.Keep();
        // Another random part can only cure a taken name, so other errors are thrown at once.
        // Attempts run from 0 to 100, at most 101 opens.
        if (error != EEXIST || attempt == 100)
            throw UserError("cannot create " + shownName + ": " + std::strerror(error));
    }
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), guard_(std::move(other.guard_)) {
    // A moved-from string has no promised value, and Empty() reads it. The -1 below keeps the
    // other's destructor from closing the descriptor now held here.
    other.path_.clear();
    other.fd_ = -1;
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        // The file held until now is removed unless it was kept. Assigning to itself must skip
        // this, or the object would lose its own file.
        Remove();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        guard_ = std::move(other.guard_);
        other.path_.clear();
        other.fd_ = -1;
    }
    return *this;
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
}

int TemporaryFile::TakeDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void TemporaryFile::Keep() { guard_.Keep(); }

void TemporaryFile::Remove() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    guard_ = CleanupGuard();
    path_.clear();
}

std::optional<TemporaryOwner> OwnerOfTemporary(std::string_view name) {
    // NAME.PROGRAM-PID-HOST-RANDOM.tmp, read from its end: NAME may hold dots and dashes.
    if (name.size() <= temporaryEnd.size() || name.substr(name.size() - temporaryEnd.size()) != temporaryEnd)
        return std::nullopt;
    std::string_view rest = name.substr(0, name.size() - temporaryEnd.size());
    // Cuts the part after the last dash off rest, so the fields come out in reverse:
    // "a-b.norvane-7-ffffffff-000000000000" ends with rest "a-b.norvane".
    auto lastField = [&rest](std::string_view& field) {
        const size_t dash = rest.rfind('-');
        if (dash == std::string_view::npos) return false;
        field = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        return true;
    };
    std::string_view random, host, pid;
    if (!lastField(random) || !lastField(host) || !lastField(pid)) return std::nullopt;
    if (random.size() != 12 || !AllHex(random) || host.size() != 8 || !AllHex(host)) return std::nullopt;
    // Nine digits reach 999999999, which fits a 32-bit pid_t, so stol cannot throw and the cast
    // loses nothing.
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const std::string program = "." + Messages::programName;
    // The <= refuses an empty stem. For the program norvane, a name with ".norvane-count" fails
    // here, as rest then ends in "-count".
    if (rest.size() <= program.size() || rest.substr(rest.size() - program.size()) != program) return std::nullopt;
    TemporaryOwner owner;
    owner.stemName = std::string(rest.substr(0, rest.size() - program.size()));
    owner.pid = static_cast<pid_t>(std::stol(std::string(pid)));
    owner.host = static_cast<uint32_t>(std::stoul(std::string(host), nullptr, 16));
    if (owner.pid <= 0) return std::nullopt;  // kill(0) would reach a whole process group
    return owner;
}

std::vector<std::string> RemoveAbandonedTemporaries(const std::string& dir,
                                                    const std::function<bool(std::string_view)>& stemWanted) {
    std::vector<std::string> removed;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing) return removed;  // a directory that cannot be listed holds nothing to tidy
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::optional<TemporaryOwner> owner = OwnerOfTemporary(entry->d_name);
        // A process id means something only on the host that gave it out, so the host is compared
        // before the process is looked up.
        if (!owner || owner->host != HostTag() || owner->pid == ::getpid() || !stemWanted(owner->stemName)) continue;
        // An id since given to a new process counts as running, and the file stays.
        if (ProcessRuns(owner->pid)) continue;
        const std::string path = prefix + entry->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (::unlink(path.c_str()) != 0) continue;
        Messages::Warning("removed " + path + ", left by process " + std::to_string(owner->pid) +
                          " of this host, which no longer runs");
        removed.push_back(path);
    }
    return removed;
}

std::vector<std::string> RemoveAbandonedTemporaries(const std::string& stem) {
    const auto [dir, name] = SplitPath(stem);
    return RemoveAbandonedTemporaries(dir, [&name = name](std::string_view stemName) { return stemName == name; });
}

}  // namespace CommonCode
