#pragma once
// Kills a writer at a random point: a forked child runs numbered rounds of writes, and the parent kills it with
// SIGKILL once a given number of rounds have completed, while the child may run one more, after a seeded spin that
// moves the kill point through that round. Replayable from the seed as far as the scheduler allows.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

namespace platform::testing {

// Runs write_round(first), write_round(first + 1), ... in a forked child and kills it after `rounds` completed
// rounds and `spin` idle loop turns. True when the child died by the signal (a child that failed exits instead).
inline bool run_until_killed(int first, int rounds, std::uint32_t spin, const std::function<void(int)>& write_round) {
    int done_fds[2];
    int go_fds[2];
    if (::pipe(done_fds) != 0 || ::pipe(go_fds) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(done_fds[0]);
        ::close(go_fds[1]);
        for (int n = first;; ++n) {
            char go;
            if (::read(go_fds[0], &go, 1) != 1) ::_exit(1);
            write_round(n);
            const char done = 1;
            if (::write(done_fds[1], &done, 1) != 1) ::_exit(1);
        }
    }
    ::close(done_fds[1]);
    ::close(go_fds[0]);
    // One round more than awaited may start: the kill lands inside it (or before it begins).
    const std::string tokens(static_cast<std::size_t>(rounds) + 1, 'g');
    bool ok = ::write(go_fds[1], tokens.data(), tokens.size()) == static_cast<ssize_t>(tokens.size());
    char done;
    for (int i = 0; ok && i < rounds; ++i) ok = ::read(done_fds[0], &done, 1) == 1;
    for (std::uint32_t i = 0; i < spin; ++i) {
        asm volatile("" ::: "memory");
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(done_fds[0]);
    ::close(go_fds[1]);
    return ok && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace platform::testing
