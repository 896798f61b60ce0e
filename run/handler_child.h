// The program's hidden child mode: started as `PROGRAM --handler-child PID`
// by a run that parses a document apart (run/isolated_handler.h), it reads
// one request from its standard input, builds the run's rule engine, bounds
// itself, runs the handler the request names and writes the result back.
// Every program of the suite (the window, the command line, the tests and
// benchmarks) checks for the flag first thing in main(), so the child is
// always the same build as its parent.
#pragma once

#include <cstdint>
#include <string_view>

#include "handlers/handler.h"

namespace veilwright {

inline constexpr std::string_view HANDLER_CHILD_FLAG = "--handler-child";

// A handler a child can run that takes a number besides the file (the text
// copy's count of findings, for a redacted PDF copy's log lines).
using ChildFunction = HandlerResult (*)(const HandlerInput&, std::int64_t argument);

// Makes `process` runnable in a child under `name`. Call it before any run
// starts, from a static initialiser of the program: the child is the same
// program and registers the same names on its way up. The rows of the
// handler table are known by their extension without this. Returns true.
bool register_child_handler(std::string_view name, HandlerFunction process);
bool register_child_handler(std::string_view name, ChildFunction process);

// True when the program was started as a handler child.
bool is_handler_child(int argc, char** argv);

// The child mode's main: returns only when the request cannot be read or
// the parent is gone (the exit status to use); otherwise it ends the
// process itself once the result is written. Exit status 86 means that an
// allocation failed under the memory limit.
int handler_child_main(int argc, char** argv);

// Exit statuses of a child that the parent tells apart.
inline constexpr int CHILD_EXIT_OUT_OF_MEMORY = 86;
inline constexpr int CHILD_EXIT_NO_PARENT = 87;
inline constexpr int CHILD_EXIT_BAD_REQUEST = 88;

}  // namespace veilwright
