// The quoting of one argument on a Windows command line: the host's elevated
// retries name a folder in theirs, and the test harness and the relay
// (tests/browser) start the host with it. Pure text; no windows.h.
#pragma once

#include <string>

// `arg` quoted so that the runtime's argument splitting gives it back
// unchanged: as it is when it holds no blank or quote, else in quotes, with
// each quote and the backslashes before a quote or the closing quote
// escaped (`a "b"\` becomes `"a \"b\"\\"`).
std::string QuoteArgument(const std::string& arg);
