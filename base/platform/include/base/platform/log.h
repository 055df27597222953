#pragma once
// The program's log lines: one line per call, opened by the tag of the area it concerns ("[data] folder: ..."), and
// the assertion for invariants of our own code. Lines go to standard error, which the run log copies into
// "latest.log"; outside input that is wrong gets an error, never an assertion.
#include <cstdarg>
#include <string_view>

namespace platform::log {

// Untagged lines keep the texts that never carried a tag.
enum class Area { Untagged, Data, Gamecode, Renderer, Crash, Warn, Sdl };

// "[data]", "[gamecode]", "[renderer]", "[crash]", "[WARN]", "[sdl]"; empty for Untagged.
std::string_view tag(Area area);

// Receives every finished line, its "\n" included, from any thread.
using Sink = void (*)(std::string_view line);
// Installs `sink` (nullptr: standard error) and returns the one it replaces.
Sink set_sink(Sink sink);
// The standard sink: the whole line in one write to standard error.
void write_to_standard_error(std::string_view line);

// Formats `format` as printf does and hands tag, a space, the text and "\n" to the sink as one line.
void print(Area area, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vprint(Area area, const char* format, std::va_list args) __attribute__((format(printf, 2, 0)));

// Prints "Exiting with exit status '<status>'. Function <function>, at file <file>:<line>" and ends the process
// through std::quick_exit, whose handlers bring the run log up to date.
[[noreturn]] void exit_with_status(int status, const char* function, const char* file, int line);
// What a failing QVC_ASSERT calls: a "[crash]" line naming the condition and the message, then exit status 1.
[[noreturn]] void assertion_failed(const char* condition, const char* message, const char* function, const char* file,
                                   int line);

}  // namespace platform::log

// Checks an invariant of our own code in every build; the message says what broke. The condition is evaluated once.
#define QVC_ASSERT(condition, message)  \
    ((condition) ? static_cast<void>(0) \
                 : ::platform::log::assertion_failed(#condition, message, __func__, __FILE__, __LINE__))
