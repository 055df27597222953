#pragma once
// Reading and writing whole files without trusting what the player left under a name: only regular files are
// read (a FIFO or device never blocks a start), writes go through a private temporary name and never through a
// symbolic link, and an advisory lock keeps two processes out of one folder's work.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class FileReadStatus {
    ok,
    missing,      // nothing under the name
    not_regular,  // a folder, FIFO, device or socket
    too_large,    // larger than the caller's limit; nothing was read
    failed,       // could not be opened or read (`error` says why)
};

struct FileReadResult {
    FileReadStatus status = FileReadStatus::failed;
    int error = 0;           // errno of the failing call, 0 when none
    std::uint64_t size = 0;  // the file's size when it was known
};

inline constexpr std::uint64_t kNoSizeLimit = UINT64_MAX;

// Reads the whole file when the name (links followed) is a regular file of at most `max_size` bytes.
FileReadResult read_regular_file(const std::filesystem::path& path, std::string& out,
                                 std::uint64_t max_size = kNoSizeLimit);
FileReadResult read_regular_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                                 std::uint64_t max_size = kNoSizeLimit);

// True when the name (links followed) is a regular file.
bool is_regular_file(const std::filesystem::path& path);

// True when nothing is under the name or the name itself (not followed) is a regular file.
bool is_regular_file_or_absent(const std::filesystem::path& path);

// True when both names (links followed) are the same existing file.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// "<pid>-<n>": a part of temporary names that no other process and no other call of this process uses.
std::string unique_name_part();

// Puts `data` under `path` in one step: written to a temporary name beside it, flushed, then renamed over it.
// An existing `path` must be a regular file this process may write; a symbolic link, folder, FIFO or device
// under the name is refused and left alone. Returns 0 or the errno that explains the failure.
int replace_file(const std::filesystem::path& path, std::string_view data);

// Creates `path` with `data`; fails with EEXIST when the name is taken (a link under the name counts as taken).
int create_new_file(const std::filesystem::path& path, std::string_view data);

// A file made under a name that was free (a link under the name counts as taken), written chunk by chunk and
// flushed to storage when closed. Destroying it without close() leaves what was written; the caller removes it.
class NewFile {
public:
    explicit NewFile(const std::filesystem::path& path);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // 0 once created, else the errno of the failed creation.
    int error() const { return error_; }
    // Appends the bytes; the errno of the first failure, which every later call repeats.
    int write(const void* data, std::size_t size);
    // Flushes and closes; the first errno of the file's life, 0 when everything worked.
    int close();

private:
    int fd_ = -1;
    int error_ = 0;
};

// The system's text for an errno value.
std::string error_text(int error);

// An exclusive advisory lock on a lock file, released when unlocked or destroyed. Two locks on one file exclude
// each other also inside one process.
class FileLock {
public:
    explicit FileLock(std::filesystem::path path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the lock file when needed and takes the lock without waiting. False when another holder has it
    // (error() is EWOULDBLOCK) or the file cannot be used (error() says why).
    bool try_lock();
    void unlock();
    bool locked() const { return fd_ >= 0 && locked_; }
    int error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool locked_ = false;
    int error_ = 0;
};

}  // namespace platform
