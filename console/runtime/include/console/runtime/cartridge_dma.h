#pragma once
// The player's cartridge image as the game reads it through the parallel interface, and the DMA engine that also
// reaches the cartridge's SRAM save area.
#include <cstdint>
#include <span>

#include "console/runtime/game_registry.h"

namespace vantic {

std::span<const std::uint8_t> get_rom();
bool is_rom_loaded();

// Copies image bytes from `physical` (cartridge space, 0x10000000 = image offset 0) to RDRAM through the byte
// swizzle. Bytes past the image read as 0; a destination outside the RDRAM window copies nothing and returns
// false.
bool do_rom_read(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t physical, std::uint32_t count);
bool do_rom_pio(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t physical);

// One PI transfer on the calling game thread; direction 0 reads from the device. Posts the PI completion message
// to `queue` unless the transfer was refused.
void do_dma(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t ram_address, std::uint32_t physical,
            std::uint32_t size, std::uint32_t direction);

inline constexpr std::uint32_t kCartHandleAddress = 0x80800000u;
inline constexpr std::uint32_t kDriveHandleAddress = 0x8080005Cu;

}  // namespace vantic
