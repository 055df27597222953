/*
 * Reads, writes and locks files through system calls and reports failures as errno values. Reading
 * accepts only regular files up to the caller's size limit. replace_file writes a temporary file
 * beside the target and renames it over the name, so readers see either the old content or the
 * new; create_new_file and NewFile refuse a name that exists. NewFile keeps its first error, so a
 * caller can write repeatedly and check only what close returns.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "base/platform/file_sync.h"
#include "base/platform/files.h"

namespace platform {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Gives up ownership so that the caller can close the descriptor itself and see the error from
    // close.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever; it is dropped again for the read
// of a regular file, where it has no meaning anyway.
template <typename Buffer>
FileReadResult read_into(const std::filesystem::path& path, Buffer& out, std::uint64_t max_size) {
    out.clear();
    FileReadResult result;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        result.error = errno;
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist
        // either.
        result.status =
            result.error == ENOENT || result.error == ENOTDIR ? FileReadStatus::missing : FileReadStatus::failed;
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = FileReadStatus::not_regular;
        return result;
    }
    result.size = static_cast<std::uint64_t>(st.st_size);
    // Checked before the buffer is resized, so an oversized file costs no memory.
    if (result.size > max_size) {
        result.status = FileReadStatus::too_large;
        return result;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    try {
        out.resize(static_cast<std::size_t>(result.size));
    } catch (const std::exception&) {
        result.error = ENOMEM;
        return result;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd.get(), reinterpret_cast<char*>(out.data()) + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = errno;
            out.clear();
            return result;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    // A file that shrank while being read is read as it now is; one that grew is read up to its size.
    out.resize(done);
    result.size = done;
    result.status = FileReadStatus::ok;
    return result;
}

int write_all(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

FileReadResult read_regular_file(const std::filesystem::path& path, std::string& out, std::uint64_t max_size) {
    return read_into(path, out, max_size);
}

FileReadResult read_regular_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                                 std::uint64_t max_size) {
    return read_into(path, out, max_size);
}

bool is_regular_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_regular_file_or_absent(const std::filesystem::path& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a regular file gives false here but true
    // in is_regular_file.
    if (::lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT;
    }
    return S_ISREG(st.st_mode);
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {};
    struct stat sb {};
    // Device and inode together identify a file, so hard and symbolic links to one file compare
    // equal. A path that cannot be examined gives false.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string unique_name_part() {
    static std::atomic<unsigned> counter{0};
    // The process id separates processes and the counter separates calls within one: process 1234
    // gets 1234-0, then 1234-1.
    return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

int replace_file(const std::filesystem::path& path, std::string_view data) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        // Refused because the rename would replace the link and leave its target unchanged.
        if (S_ISLNK(st.st_mode)) return ELOOP;
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!S_ISREG(st.st_mode)) return EINVAL;
        // The rename below needs only the folder's permission; a file the user protected stays protected.
        if (::access(path.c_str(), W_OK) != 0) return errno;
    } else if (errno != ENOENT) {
        return errno;
    }
    std::filesystem::path temp = path;
    // The temporary file shares the target's folder because rename cannot cross file systems:
    // data.txt is written as, say, data.txt.1234-0.temp.
    temp += "." + unique_name_part() + ".temp";
    Descriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) return errno;
    int error = write_all(fd.get(), data);
    // The content must reach the disk before the rename, or a power loss could leave the name on
    // an incomplete file.
    if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
    // release keeps the destructor from closing the same number again, which by then could belong
    // to a file opened by another thread.
    if (::close(fd.release()) != 0 && error == 0) error = errno;
    // rename() replaces the name itself: a link put there meanwhile is replaced, never followed.
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    sync_folder(path.parent_path());
    return 0;
}

// Writes under the final name directly, so the file is visible while it fills. O_EXCL makes an
// existing name fail with EEXIST, even a dangling link.
int create_new_file(const std::filesystem::path& path, std::string_view data) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) return errno;
    int error = write_all(fd.get(), data);
    if (::close(fd.release()) != 0 && error == 0) error = errno;
    return error;
}

NewFile::NewFile(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)) {
    if (fd_ < 0) error_ = errno;
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
}

// After the first failure nothing more is written and the stored error is returned; a write after
// close gives EBADF.
int NewFile::write(const void* data, std::size_t size) {
    if (error_ == 0 && fd_ < 0) error_ = EBADF;
    if (error_ == 0) error_ = write_all(fd_, std::string_view(static_cast<const char*>(data), size));
    return error_;
}

// The descriptor is closed even after an error, and the first error is the one returned. A second
// call returns that error, or EBADF if there was none.
int NewFile::close() {
    if (fd_ < 0) return error_ != 0 ? error_ : EBADF;
    if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    return error_;
}

std::string error_text(int error) {
    char buffer[256] = {};
    // The GNU variant may return a static text instead of filling the buffer.
    return ::strerror_r(error, buffer, sizeof(buffer));
}

FileLock::FileLock(std::filesystem::path path) : path_(std::move(path)) {}

FileLock::~FileLock() {
    unlock();
    if (fd_ >= 0) ::close(fd_);
}

// When another holder has the lock the descriptor stays open, so the next try only repeats flock.
// The lock belongs to the open file description, so a second FileLock on the same path is refused
// even within this process.
bool FileLock::try_lock() {
    if (locked()) return true;
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            error_ = errno;
            return false;
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            error_ = S_ISREG(st.st_mode) ? errno : EINVAL;
            ::close(fd_);
            fd_ = -1;
            return false;
        }
    }
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
    }
    error_ = 0;
    locked_ = true;
    return true;
}

// The file is left in place: removing it would let two processes lock different files under the
// same name.
void FileLock::unlock() {
    if (locked()) {
        ::flock(fd_, LOCK_UN);
        locked_ = false;
    }
}

}  // namespace platform
