#pragma once
// The cartridge's save memory: one buffer in host memory, written back to one file per game by a saving thread
// that gathers bursts of writes into one file write.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace palimon {

// Resizes the buffer for the running game's save type, reads the game's save file and starts the saving thread.
void init_saving(std::uint8_t* rdram);
// init_saving without the thread: the game's default save file becomes current and is read into the buffer.
void open_save_file();
// Lets the saving thread finish its cycle on the old file, then switches to saves/[subfolder/]name.bin.
void change_save_file(const std::string& subfolder, const std::string& name);
std::filesystem::path get_save_file_path();
void join_saving_thread();

// Buffer access; offsets and counts are clipped to the buffer and guest ranges to the RDRAM window. Writes wake
// the saving thread.
void save_write(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t offset, std::uint32_t count);
void save_write_ptr(const void* source, std::uint32_t offset, std::uint32_t count);
void save_clear(std::uint32_t offset, std::uint32_t count, std::uint8_t value);
void save_read(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t offset, std::uint32_t count);

std::size_t save_buffer_size(std::int32_t save_type);

// How the buffer reaches its file; the default writes through the backup scheme and reports failures to the
// player. An empty function restores the default.
using SaveFileWriter = std::function<bool(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)>;
void set_save_file_writer(SaveFileWriter writer);
// One gathering cycle of the saving thread: takes up to 129 write signals, ending at the first quiet 10 ms, and
// writes the file when it took any. Returns whether it wrote.
bool run_saving_cycle();
// A copy of the buffer.
std::vector<std::uint8_t> save_buffer_snapshot();
// Drops the buffer, the path and pending signals; for processes that run the runtime more than once.
void reset_saving();

}  // namespace palimon
