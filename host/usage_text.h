// What "--version" and "--help" print. Pure text, CR LF line ends, no line
// wider than a console's 80 columns.
#pragma once

#include <string>

// The widest line the texts hold: a console of 80 columns wraps a line of
// 80 characters before its line end, which leaves an empty line below.
constexpr std::size_t kUsageWidth = 79;

// "Corvanta native messaging host 2.0.2"; "(no version)" for an empty one.
std::string VersionText(const std::string& version);

// The version line, the synopsis, every switch with what it does (the
// README's switch table, cut to console width) and the exit codes.
std::string UsageText(const std::string& version);

// `text` as lines of at most `width` characters, each starting with
// `indent` spaces, broken at spaces (a word longer than the room stands on a
// line of its own). Each line ends in CR LF.
std::string WrapText(const std::string& text, std::size_t indent, std::size_t width);
