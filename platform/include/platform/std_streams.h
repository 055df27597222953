#pragma once
// Standard output and standard error: the console they show on and their redirection into a pipe.
#include <cstddef>

namespace platform {

// Asks for the process's output to be shown where standard output currently goes, even when that is no terminal.
void attach_console();
// True when standard output is a terminal or attach_console was called.
bool has_console();
// Gives standard input, output and error a descriptor when they have none; what is written there is dropped.
void ensure_standard_streams();

// Where redirected output is also shown: a copy of standard output taken before the redirection.
class ConsoleOutput {
public:
    ConsoleOutput() = default;
    ~ConsoleOutput();
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    bool open();
    bool is_open() const { return fd_ >= 0; }
    void write(const char* data, std::size_t size) const;

private:
    int fd_ = -1;
};

// The reading end of a pipe that receives everything the process writes to standard output and standard error.
class OutputPipe {
public:
    OutputPipe() = default;
    ~OutputPipe();
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    // Creates the pipe with `buffer_size` bytes of room and makes it standard output and standard error.
    bool redirect_standard_streams(std::size_t buffer_size);
    // Blocks until there is something to read or the pipe is closed.
    void wait_readable() const;
    // Reads what is there without blocking: the byte count, 0 when nothing is waiting, -1 when closed or failed.
    long read_available(char* buffer, std::size_t size) const;

private:
    int fd_ = -1;
};

}  // namespace platform
