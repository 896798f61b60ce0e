// Whether the program's own output goes to a person at a terminal.
#pragma once

#include <string>
#include <vector>

namespace veilwright::platform {

// True when standard error is a terminal (a console on Windows), where a
// progress bar that rewrites its line makes sense.
bool error_output_is_terminal();

// The program's arguments in UTF-8, its own name left out. On Windows they
// come from the wide command line: argv holds them in the ANSI code page,
// where a Chinese name may turn into "?".
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Lets UTF-8 written to standard output and error show as Chinese in a
// console (the console's output code page on Windows; nothing on POSIX).
void use_utf8_console();

}  // namespace veilwright::platform
