#pragma once
#include <string>

// Asks every top-level window with this title to close, as a window manager's close button does; returns how many.
int close_windows_named(const std::string& display_name, const std::string& title);

// Destroys every top-level window with this title from another connection, as a program killing windows does;
// returns how many.
int destroy_windows_named(const std::string& display_name, const std::string& title);

// The process id the window with this title names as its owner (_NET_WM_PID); -1 when none says.
long pid_of_window_named(const std::string& display_name, const std::string& title);

// The pixels of an area of the screen as 8-bit red, green, blue rows, read in one request (a 24-bit screen); empty
// when it could not be read.
std::string screen_area_rgb(const std::string& display_name, int x, int y, int width, int height);
