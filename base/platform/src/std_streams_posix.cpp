/*
 * Writes to the original console streams and diverts the standard streams into a pipe that the
 * process can read back. ConsoleOutput::open duplicates whatever the stream refers to at that
 * moment, so it must run before a redirect if it is to reach the console. ensure_standard_streams
 * belongs before other descriptors are opened, since they could otherwise land on a missing
 * standard number.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/platform/std_streams.h"

namespace platform {

namespace {

int descriptor_of(StandardStream stream) { return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO; }

// write() with SIGPIPE held back on this thread: a reader that went away must not end the process. A SIGPIPE that
// the write raised is taken back before the mask is restored.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_signal;
    sigset_t previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending did not come from this write and must stay pending.
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t n = ::write(fd, data, size);
    const int saved_errno = errno;
    if (n < 0 && saved_errno == EPIPE && !was_pending) {
        // The zero timeout makes this a poll, so it cannot block when no signal is there.
        const timespec no_wait{};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Callers tell EINTR from EPIPE by errno, which the signal calls may have changed.
    errno = saved_errno;
    return n;
}

}  // namespace

void attach_console() {}

bool standard_streams_share_target() {
    // Equal device and inode numbers mean one and the same file, as after 2>&1.
    struct stat out {};
    struct stat err {};
    return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
           out.st_ino == err.st_ino;
}

void ensure_standard_streams() {
    // Going upwards matters: with 0 and 2 closed, 0 is filled first, so the next open returns 2.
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

bool ConsoleOutput::open(StandardStream stream) {
    if (fd_ < 0) {
        // The copy gets the lowest free number from 3 up, so it never occupies a standard slot,
        // and it is closed on exec.
        fd_ = fcntl(descriptor_of(stream), F_DUPFD_CLOEXEC, 3);
    }
    return fd_ >= 0;
}

void ConsoleOutput::write(const char* data, std::size_t size) {
    // A write may take only part: if 4 of 10 bytes go out, the next turn sends 6 from data + 4.
    while (size > 0 && fd_ >= 0) {
        ssize_t n = write_without_sigpipe(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The reader is gone for good, so dropping the descriptor turns later writes into
            // no-ops. Other errors abandon only the rest of this call.
            if (errno == EPIPE) {
                close(fd_);
                fd_ = -1;
            }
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
    const int targets[] = {STDOUT_FILENO, STDERR_FILENO};
    return redirect_to(targets, 2, buffer_size);
}

bool OutputPipe::redirect(StandardStream stream, std::size_t buffer_size) {
    const int target = descriptor_of(stream);
    return redirect_to(&target, 1, buffer_size);
}

bool OutputPipe::redirect_to(const int* targets, std::size_t count, std::size_t buffer_size) {
    int fds[2];
    // dup2 does not copy the close-on-exec flag, so child programs inherit the redirected streams
    // but not the pipe's own two descriptors.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(buffer_size));
    // Only the reading side is non-blocking; writers wait when the pipe is full rather than lose output.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    for (std::size_t i = 0; i < count; ++i) {
        if (dup2(fds[1], targets[i]) < 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
    }
    // Now only the targets and their copies hold the writing side open, so the reader sees the end
    // once those are closed.
    close(fds[1]);
    fd_ = fds[0];
    return true;
}

void OutputPipe::wait_readable() const {
    const OutputPipe* self = this;
    wait_readable(&self, 1);
}

// Waits without a timeout and watches at most four pipes. A hang-up also wakes it, so only the
// following read tells data from the end.
void OutputPipe::wait_readable(const OutputPipe* const* pipes, std::size_t count) {
    constexpr std::size_t kMaxPipes = 4;
    pollfd polled[kMaxPipes] = {};
    std::size_t n = 0;
    for (; n < count && n < kMaxPipes; ++n) {
        polled[n] = pollfd{pipes[n]->fd_, POLLIN, 0};
    }
    while (poll(polled, n, -1) < 0 && errno == EINTR) {
    }
}

// Returns the byte count, 0 when nothing is there yet, and -1 at the end or on an error. size must
// be above 0, because an empty read would look like the end.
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
