// The quoting of one argument on a Windows command line, shared by the
// harness that starts the host and by the relay (tests/browser), which starts
// it for a real browser. Pure text; no windows.h.
#pragma once

#include <string>

// `arg` quoted so that the runtime's argument splitting gives it back
// unchanged: as it is when it holds no blank or quote, else in quotes, with
// each quote and the backslashes before a quote or the closing quote
// escaped (`a "b"\` becomes `"a \"b\"\\"`).
std::string QuoteArgument(const std::string& arg);
