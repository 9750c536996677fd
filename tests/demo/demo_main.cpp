// Runs the registered demonstration scenes and prints what passes between
// the browser side and the host.
#include "demo/demo.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace harness_demo {
namespace {

// A function-local static is built on first use, so the list exists whichever file's Scene
// constructor runs first. C++ does not fix the order in which static objects of different source
// files are initialised.
std::vector<const Scene*>& Registry() {
    static std::vector<const Scene*> scenes;
    return scenes;
}

// Raised in Check and read by main for the summary and the exit code. It runs on across scenes, so
// one failed expectation fails the whole run.
int unexpected = 0;

// Long frames (an engine library in base64, a chunked event) are shown cut.
std::string Shown(const std::string& text) {
    // The limit counts bytes, not characters: a text of 240 bytes is shown whole, one of 241 loses
    // its last byte and gains "... (241 bytes)".
    constexpr size_t kShownBytes = 240;
    if (text.size() <= kShownBytes) return text;
    return text.substr(0, kShownBytes) + "... (" + std::to_string(text.size()) + " bytes)";
}

void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Flushed line by line, so the transcript is complete up to the current step even when a later
    // wait hangs or the program dies.
    std::fflush(stdout);
}

}  // namespace

Scene::Scene(const char* sceneName, int sceneOrder, void (*sceneRun)())
    : name(sceneName), order(sceneOrder), run(sceneRun) {
    // The list keeps the object's address, not a copy, so a Scene has to live until main has run
    // it, as a static object does.
    Registry().push_back(this);
}

std::vector<const Scene*> Scenes() {
    // Sorts a copy and leaves the registry as it was. The sort is stable: scenes with equal order
    // numbers stay in the order in which they registered.
    std::vector<const Scene*> scenes = Registry();
    std::stable_sort(scenes.begin(), scenes.end(),
                     [](const Scene* a, const Scene* b) { return a->order < b->order; });
    return scenes;
}

void Say(const std::string& text) { Print(text); }

bool Check(bool ok, const std::string& what) {
    if (!ok) {
        ++unexpected;
        Print("   !! UNEXPECTED: " + what);
    }
    // Hands the verdict back unchanged, so callers can combine it. A failed check stops nothing by
    // itself; the scene goes on.
    return ok;
}

void Send(harness::HostProcess& host, const std::string& body) {
    // Printed before the write, so the frame shows even if the write does not return. The length
    // is that of the full body, also when the text is cut.
    Print("browser -> host: " + Shown(body) + "   [frame, length " + std::to_string(body.size()) +
          "]");
    host.WriteFrame(body);
}

std::optional<std::string> Receive(harness::HostProcess& host, std::chrono::milliseconds timeout) {
    auto message = host.ReadMessageFrames(timeout);
    // Silence is only printed here, not counted as unexpected. Expect turns it into a failed
    // check; a scene that calls Receive itself has to judge the empty result.
    if (!message) {
        Print("host -> browser: (nothing)");
        return std::nullopt;
    }
    Print("host -> browser: " + Shown(message->text));
    for (size_t i = 0; i < message->frames.size(); ++i) {
        const std::string& frame = message->frames[i];
        const bool end = i + 1 == message->frames.size();
        Print("      frame " + std::to_string(i + 1) + ", length " + std::to_string(frame.size()) +
              ": " + Shown(frame) + (end ? "   (end frame)" : ""));
    }
    return message->text;
}

bool Expect(harness::HostProcess& host, const std::string& message) {
    const auto got = Receive(host);
    // The comparison is byte for byte, so spacing and key order in the expected text matter. No
    // message within Receive's default ten seconds fails as well.
    return Check(got && *got == message, "expected " + message);
}

bool ExpectAnnouncementWithoutEngine(harness::HostProcess& host, const std::string& version) {
    const bool announced =
        Expect(host, "{\"topic\":\"hostVersion\", \"data\":\"" + version + "\"}");
    // Expect stands left of && so that the second message is read even when the first was wrong.
    // The other way round it would stay unread and be taken for the answer to a later step.
    return Expect(host, "{\"topic\":\"getDLL\", \"x64\": true}") && announced;
}

bool ExpectAnnouncementWithEngine(harness::HostProcess& host, const std::string& version) {
    const bool announced =
        Expect(host, "{\"topic\":\"hostVersion\", \"data\":\"" + version + "\"}");
    return Expect(host, "{\"topic\":\"status\", \"code\":\"0\", \"data\":\"" + version + "\"}") &&
           announced;
}

void ClosePipe(harness::HostProcess& host) {
    Print("browser closes the pipe");
    host.CloseInput();
}

std::optional<DWORD> ShowExit(harness::HostProcess& host) {
    const auto code = host.WaitExit();
    if (code) {
        // The longest text, "4294967295 (0xffffffff)", takes 23 characters and the terminator, so
        // 32 bytes hold any DWORD.
        char text[32];
        std::snprintf(text, sizeof text, "%lu (0x%lx)", static_cast<unsigned long>(*code),
                      static_cast<unsigned long>(*code));
        Print(std::string("host exited with code ") + text);
    } else {
        Print("host did not exit");
    }
    return code;
}

void ShowLog(const std::string& folder) {
    Print("log left in " + folder + "\\native-corvanta.log:");
    const std::string log = harness::ReadHostLog(folder);
    size_t from = 0;
    while (from < log.size()) {
        const size_t to = log.find('\n', from);
        // A last line without a newline ends at the end of the log; from then becomes size + 1,
        // which ends the loop.
        const size_t end = to == std::string::npos ? log.size() : to;
        Print("   | " + Shown(log.substr(from, end - from)));
        from = end + 1;
    }
}

namespace {

// Failures the harness reports (a frame that is not valid JSON, a frame over
// the browsers' limit) count as unexpected and are shown.
void RunScene(const Scene& scene) {
    Print("");
    Print("=== " + std::string(scene.name) + " ===");
    testing::TestPartResultArray failures;
    {
        // Takes failures from every thread, not just this one, and collects them instead of
        // letting googletest report them. The inner block ends the interception before the results
        // are counted; the array is declared outside because it must outlive the reporter.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
        scene.run();
    }
    for (int i = 0; i < failures.size(); ++i) {
        // Runs after the scene has returned, so these lines follow its whole transcript rather
        // than the frame that caused them.
        Check(false, failures.GetTestPartResult(i).message());
    }
}

bool Wanted(const Scene& scene, int argc, char** argv) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i) {
        // The std::string makes this compare the characters; two char pointers would compare as
        // addresses.
        if (scene.name == std::string(argv[i])) return true;
    }
    return false;
}

}  // namespace
}  // namespace harness_demo

// Arguments, when given, name the scenes to run.
int main(int argc, char** argv) {
    using namespace harness_demo;
    int ran = 0;
    // Arguments only select: the scenes still run by order number, however the names are arranged
    // on the command line.
    for (const Scene* scene : Scenes()) {
        if (!Wanted(*scene, argc, argv)) continue;
        RunScene(*scene);
        ++ran;
    }
    Print("");
    // A mistyped name must not pass as success, so an empty run gives 2, apart from 1 for
    // unexpected results.
    if (ran == 0) {
        Print("demo: no scene matched");
        return 2;
    }
    Print("demo: " + std::to_string(ran) + " scene(s), " +
          (unexpected == 0 ? std::string("everything as expected")
                           : std::to_string(unexpected) + " unexpected result(s)"));
    return unexpected == 0 ? 0 : 1;
}
