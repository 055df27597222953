/*
 * Builds each log line as one string and hands it to a replaceable, process-wide sink. print packs
 * its arguments for vprint, which joins tag, message and newline and makes a single sink call. The
 * fatal paths log through the same route before they end the process.
 */
#include "base/platform/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::log {

namespace {

std::atomic<Sink> g_sink{write_to_standard_error};

}  // namespace

std::string_view tag(Area area) {
    switch (area) {
        case Area::Untagged:
            return {};
        case Area::Data:
            return "[data]";
        case Area::Gamecode:
            return "[gamecode]";
        case Area::Renderer:
            return "[renderer]";
        case Area::Crash:
            return "[crash]";
        case Area::Warn:
            return "[WARN]";
        case Area::Sdl:
            return "[sdl]";
    }
    return {};
}

// Null selects the standard error writer, so the stored pointer is never null and vprint can call
// it unchecked.
Sink set_sink(Sink sink) { return g_sink.exchange(sink ? sink : write_to_standard_error); }

void write_to_standard_error(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void vprint(Area area, const char* format, std::va_list args) {
    std::string line(tag(area));
    if (!line.empty()) {
        line += ' ';
    }
    const std::size_t start = line.size();
    // Formatting uses up the list it is given, so the measuring pass takes a copy and leaves args
    // for the second pass.
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // With Area::Data and the text "hi", start is 7 and length 2: the line grows to 10, the text
    // fills 7 and 8, and the newline lands on 9.
    if (length > 0) {
        // vsnprintf writes a terminating zero, which the line's own "\n" then replaces.
        line.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(line.data() + start, static_cast<std::size_t>(length) + 1, format, args);
        line.back() = '\n';
    } else {
        line += '\n';
    }
    g_sink.load()(line);
}

void print(Area area, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vprint(area, format, args);
    va_end(args);
}

void exit_with_status(int status, const char* function, const char* file, int line) {
    print(Area::Untagged, "Exiting with exit status '%i'. Function %s, at file %s:%i", status, function, file, line);
    // quick_exit skips static destructors and atexit handlers.
    std::quick_exit(status);
}

void assertion_failed(const char* condition, const char* message, const char* function, const char* file, int line) {
    print(Area::Crash, "Assertion failed: %s (%s)", condition, message);
    exit_with_status(1, function, file, line);
}

}  // namespace platform::log
