// Checks and waits that many test programs share: lines expected in order,
// and polling for an effect of another process.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace harness {

using namespace std::chrono_literals;

// Polls `done` every 20 ms; false when it still fails after `timeout`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s);

// Every line indented on a line of its own, for failure messages.
std::string Joined(const std::vector<std::string>& lines);

// How often `line` stands in `lines`.
size_t CountLine(const std::vector<std::string>& lines, const std::string& line);

// `expected` appear in `lines` in this order, possibly with other lines
// (another process's) between them.
void ExpectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

// `expected` stand back to back in `lines`.
void ExpectRun(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

}  // namespace harness
