#pragma once
// Standard output and standard error: where they led when the process started, and their redirection into pipes.
#include <cstddef>

namespace platform {

enum class StandardStream { Output, Error };

// Asks for the process's output to be shown on a console of its own. The standard streams the process inherited
// are its console here, so there is nothing to attach.
void attach_console();
// True when standard output and standard error lead to the same terminal, pipe or file.
bool standard_streams_share_target();
// Gives standard input, output and error a descriptor when they have none; what is written there is dropped.
void ensure_standard_streams();

// Where redirected output is also shown: a copy of one standard stream taken before the redirection.
class ConsoleOutput {
public:
    ConsoleOutput() = default;
    ~ConsoleOutput();
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    bool open(StandardStream stream = StandardStream::Output);
    bool is_open() const { return fd_ >= 0; }
    // Writes everything, waiting while the reader is slow. Once the reader has gone (a closed pipe), this and every
    // later write is dropped; the process is not ended by the broken pipe.
    void write(const char* data, std::size_t size);

private:
    int fd_ = -1;
};

// The reading end of a pipe that receives what the process writes to standard output and/or standard error.
class OutputPipe {
public:
    OutputPipe() = default;
    ~OutputPipe();
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    // Creates the pipe with `buffer_size` bytes of room and makes it standard output and standard error.
    bool redirect_standard_streams(std::size_t buffer_size);
    // The same for one of the two streams.
    bool redirect(StandardStream stream, std::size_t buffer_size);
    // Blocks until there is something to read or the pipe is closed.
    void wait_readable() const;
    // Blocks until one of `count` pipes has something to read or is closed.
    static void wait_readable(const OutputPipe* const* pipes, std::size_t count);
    // Reads what is there without blocking: the byte count, 0 when nothing is waiting, -1 when closed or failed.
    long read_available(char* buffer, std::size_t size) const;

private:
    bool redirect_to(const int* targets, std::size_t count, std::size_t buffer_size);
    int fd_ = -1;
};

}  // namespace platform
