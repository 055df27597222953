#pragma once
#include <string>

// Whether the cursor the X server shows for the pointer has any visible pixel: a program that hides its cursor
// gives its window a blank one. False also when the server cannot say.
bool cursor_shows_pixels(const std::string& display_name);
