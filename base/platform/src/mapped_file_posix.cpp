/*
 * Maps a whole regular file read-only and owns both the descriptor and the mapping until close or
 * destruction. open drops what was held before, then checks file type and size before it maps. A
 * failure after the descriptor exists goes through close, so a failed open leaves the object
 * empty.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/platform/log.h"
#include "base/platform/mapped_file.h"

namespace platform {

MappedFile::~MappedFile() { close(); }

// The guards skip whatever is not held, so repeated calls do nothing more. size_ must still hold
// the mapped length when munmap runs, hence the resets come last.
void MappedFile::close() {
    if (view_ != nullptr) munmap(const_cast<std::uint8_t*>(view_), static_cast<size_t>(size_));
    if (fd_ >= 0) ::close(fd_);
    view_ = nullptr;
    fd_ = -1;
    size_ = 0;
}

bool MappedFile::open(const std::filesystem::path& path) {
    close();
    // O_NONBLOCK keeps a FIFO under the name from blocking the open; it is refused below as not regular.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        platform::log::print(platform::log::Area::Untagged, "Opening %s for mapping failed: %s.", path.c_str(),
                             std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        platform::log::print(platform::log::Area::Untagged, "%s is not a regular file that can be mapped%s%s.",
                             path.c_str(), S_ISREG(st.st_mode) ? ": " : "",
                             S_ISREG(st.st_mode) ? std::strerror(error) : "");
        close();
        return false;
    }
    // mmap refuses a length of zero, so an empty file gets its own message here.
    if (st.st_size <= 0) {
        platform::log::print(platform::log::Area::Untagged, "%s is empty and cannot be mapped.", path.c_str());
        close();
        return false;
    }
    void* view = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
    // mmap signals failure with MAP_FAILED, not null. view_ is set only after this check, so close
    // never unmaps a failed result.
    if (view == MAP_FAILED) {
        platform::log::print(platform::log::Area::Untagged, "Mapping %s failed: %s.", path.c_str(),
                             std::strerror(errno));
        close();
        return false;
    }
    view_ = static_cast<const std::uint8_t*>(view);
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

}  // namespace platform
