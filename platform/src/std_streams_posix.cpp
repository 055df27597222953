/*
 * Keeps the standard descriptors usable and diverts the process's output into a pipe.
 * ConsoleOutput must be opened before OutputPipe redirects, because it duplicates whatever
 * standard output is at that moment; opened later, it would write into the pipe. A reader
 * alternates wait_readable and read_available.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/std_streams.h"

namespace platform {

namespace {
std::atomic<bool> g_console_attached{false};
}  // namespace

// The flag is set only if standard output is an open descriptor.
void attach_console() { g_console_attached.store(fcntl(STDOUT_FILENO, F_GETFD) >= 0); }

bool has_console() { return g_console_attached.load() || isatty(STDOUT_FILENO) == 1; }

void ensure_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) {
            continue;
        }
        // open() returns the lowest free descriptor, which is the missing one.
        int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

ConsoleOutput::~ConsoleOutput() {
    if (fd_ >= 0) close(fd_);
}

bool ConsoleOutput::open() {
    if (fd_ < 0) {
        // The minimum of 3 keeps the copy out of the standard slots even when one is free.
        fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    }
    return fd_ >= 0;
}

void ConsoleOutput::write(const char* data, std::size_t size) const {
    // Loops because write() may take only part of the data; on an error the rest is dropped.
    while (size > 0 && fd_ >= 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

OutputPipe::~OutputPipe() {
    if (fd_ >= 0) close(fd_);
}

bool OutputPipe::redirect_standard_streams(std::size_t buffer_size) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    // The result is ignored: if the kernel refuses the size, the pipe works with its default one.
    fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(buffer_size));
    // Only the reading side is non-blocking; writers wait when the pipe is full rather than lose output.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    if (dup2(fds[1], STDOUT_FILENO) < 0 || dup2(fds[1], STDERR_FILENO) < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    // The reader sees the end only when every writing descriptor is closed, so this extra one must
    // go.
    close(fds[1]);
    fd_ = fds[0];
    return true;
}

void OutputPipe::wait_readable() const {
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

long OutputPipe::read_available(char* buffer, std::size_t size) const {
    for (;;) {
        ssize_t n = read(fd_, buffer, size);
        if (n > 0) return static_cast<long>(n);
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

}  // namespace platform
