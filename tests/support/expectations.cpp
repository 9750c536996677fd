/*
 * Polling and whole-line comparisons for lists of log lines. A failed check is reported to
 * GoogleTest as a non-fatal failure that prints the list through Joined, so the calling test goes
 * on.
 */
#include "support/expectations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace harness {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The deadline is looked at only after a failed check, so `done` runs at least once even
        // with a zero timeout.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "  " + line + "\n";
    return text;
}

size_t CountLine(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

void ExpectInOrder(const std::vector<std::string>& lines,
                   const std::vector<std::string>& expected) {
    auto at = lines.begin();
    for (const auto& line : expected) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) {
            ADD_FAILURE() << "missing, or out of order: \"" << line << "\" in\n" << Joined(lines);
            return;
        }
        // Steps past the match, so a line expected twice must also stand twice in `lines`.
        ++at;
    }
}

void ExpectRun(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    const auto at = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
    EXPECT_NE(at, lines.end()) << "expected in a row:\n"
                               << Joined(expected) << "in\n"
                               << Joined(lines);
}

}  // namespace harness
