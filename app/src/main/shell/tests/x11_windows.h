#pragma once
#include <string>

// Asks every top-level window with this title to close, as a window manager's close button does; returns how many.
int close_windows_named(const std::string& display_name, const std::string& title);
