#include "base/argument_quoting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The runtime's splitting rules: 2n backslashes before a quote give n and
// the quote delimits; 2n + 1 give n and a literal quote; backslashes before
// anything else are literal.
TEST(QuoteArgument, GivesWhatTheRuntimeSplitsBackUnchanged) {
    const struct {
        const char* arg;
        const char* quoted;
    } cases[] = {
        {"--update", "--update"},
        {R"(C:\dir\file.exe)", R"(C:\dir\file.exe)"},  // backslashes alone stay as they are
        {"", R"("")"},                                 // an empty argument still counts
        {"chrome-extension://id/ x", R"("chrome-extension://id/ x")"},
        {"a\tb", "\"a\tb\""},
        {R"(C:\Program Files\Corvanta\)", R"("C:\Program Files\Corvanta\\")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(a\\"b c)", R"("a\\\\\"b c")"},
        {R"(a\b c\\)", R"("a\b c\\\\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteArgument(c.arg), c.quoted) << c.arg;
}

}  // namespace
