// The engine road: the engine library beside the host is loaded by the first
// message meant for it, events come back through the host, and the engine
// asks the host to read input while one of its calls is still running. The
// engine is the project's stand-in library, which does what each message
// tells it ("cmd").
#include "demo/demo.h"

#include "build_settings.h"

#include <nlohmann/json.hpp>

namespace {

using namespace harness_demo;
using nlohmann::json;

const std::string kPong = "{\"topic\":\"pong\"}";

// Several frames in one write, so that all of them wait in the pipe before the
// host reads the first.
void SendTogether(harness::HostProcess& host, const std::vector<std::string>& bodies) {
    // The frames are joined into one buffer because with separate writes the host could read the
    // first and act on it before the second was in the pipe.
    std::string bytes;
    for (const std::string& body : bodies) {
        Say("browser -> host: " + body + "   [frame, length " + std::to_string(body.size()) + "]");
        bytes += harness::Frame(body);
    }
    Say("   (written in one go: all of them wait in the pipe)");
    host.WriteRaw(bytes);
}

// The stand-in's reports carry JSON text as their data.
json ReceiveReport(harness::HostProcess& host, const std::string& topic) {
    const auto text = Receive(host);
    // With false as the third argument the parser does not throw: malformed text gives a discarded
    // value and a missing message gives null. Neither is an object, so both fail the check below.
    const json message = text ? json::parse(*text, nullptr, false) : json();
    // is_object has to come first, since value() throws on anything but an object.
    if (!Check(message.is_object() && message.value("topic", "") == topic,
               "a " + topic + " event")) {
        return json();
    }
    // The data field is a string that itself holds JSON, so it takes a second parse after the
    // message's own.
    const json data = json::parse(message.value("data", ""), nullptr, false);
    Say("   engine reports: " + data.dump());
    return data;
}

void ShowJournal(const std::string& folder) {
    Say("the stand-in engine's own record (" + folder + "\\standin-engine.log):");
    const std::string journal = harness::ReadFileBytes(folder + "\\standin-engine.log");
    size_t from = 0;
    while (from < journal.size()) {
        const size_t to = journal.find('\n', from);
        const size_t end = to == std::string::npos ? journal.size() : to;
        Say("   | " + journal.substr(from, end - from));
        from = end + 1;
    }
    // The two entries must be adjacent and in this order: a journal with the shutdown but no
    // "detach freed" right after it fails.
    Check(journal.find("shutdownLibrary\ndetach freed") != std::string::npos,
          "shutdownLibrary ran and the library was freed");
}

void LoadAndRelay(harness::HostProcess& host, const std::string& addonVersion) {
    Say("-- the extension notes its version; the host keeps it for the engine");
    // No answer is awaited here. The same text is compared with the engine's report further down,
    // which shows that the host kept it and passed it on.
    Send(host, addonVersion);

    Say("-- the first message for the engine loads it (initLibrary, startLibrary, the stored");
    Say("   setAddonVersion text), then hands it over; the engine answers with an event whose");
    Say("   data holds quotes, a backslash, a tab and non-ASCII text, escaped once in the message");
    Say("   and once more in each frame");
    Send(host, json{{"cmd", "reply"},
                    {"topic", "greeting"},
                    {"data", "Hello \"browser\", C:\\engine\tcaf\xc3\xa9 \xe6\xbc\xa2"}}
                   .dump());
    // The text is what remains after the frame's escaping is undone, with the message's own still
    // in place: the tab in the data is expected as a backslash and a t, while the non-ASCII bytes
    // stay as they are.
    Expect(host,
           "{\"topic\":\"greeting\", \"data\":\"Hello \\\"browser\\\", C:\\\\engine\\tcaf\xc3\xa9 "
           "\xe6\xbc\xa2\"}");

    Say("-- what the engine was handed so far");
    Send(host, R"({"cmd":"report"})");
    const json report = ReceiveReport(host, "report");
    // The default 0 makes a report without a browserCode fail the check.
    Check(report.value("browserCode", 0) == 5, "browser code 5 (Chromium)");
    Check(report.contains("texts") && report["texts"][0] == addonVersion,
          "the first call carried the setAddonVersion text");
}

void NestedPumps(harness::HostProcess& host) {
    Say("-- while busy, the engine asks the host to read input (_internalPumpMessage); a ping");
    Say("   waiting behind its message is answered before the engine call returns");
    SendTogether(host, {R"({"cmd":"pump"})", R"({"JSONCommand":"ping"})"});
    // The order of these two reads is the test. Were the ping answered only after the engine call
    // had returned, "pumped" would arrive first and both expectations would fail.
    Expect(host, kPong);
    ReceiveReport(host, "pumped");

    Say("-- the same with a message for the engine waiting: the host calls the engine again,");
    Say("   nested inside the running call");
    SendTogether(host, {R"({"cmd":"pump"})",
                        R"({"cmd":"reply","topic":"nested","data":"from the inner call"})"});
    Expect(host, R"({"topic":"nested", "data":"from the inner call"})");
    const json pumped = ReceiveReport(host, "pumped");
    // Exactly one message must have come in during the pump; a missing "received" counts as an
    // empty array and fails.
    Check(pumped.value("received", json::array()).size() == 1, "the inner call happened meanwhile");
}

void Run() {
    const std::string folder = harness::MakeWorkFolder("demo\\engine");
    const std::string exe = harness::CopyHost(folder);
    // The library has to be in place before the host starts, because the opening messages depend
    // on it: with it a status "0", without it a getDLL request.
    harness::CopyEngine(folder, "normal");
    Say("host copied to " + exe + ", the stand-in engine library beside it as Vorelx64.dll");
    harness::LaunchOptions options;
    options.args = {harness::kTestOrigin};
    harness::HostProcess host(exe, options);

    Say("-- the host announces itself; the engine file is present, so a status follows");
    ExpectAnnouncementWithEngine(host, kHostVersion);
    // Only meaningful at this point, after the announcement and before the first engine message,
    // since LoadAndRelay makes the host load the library. The engine's log file stands for its
    // having been loaded.
    Check(!harness::FileExists(folder + "\\standin-engine.log"), "engine not loaded at start");

    LoadAndRelay(host, R"({"JSONCommand":"setAddonVersion","version":"3.1.4"})");
    NestedPumps(host);

    Say("-- the engine sets a window timer on the host's thread; it fires while the host is idle");
    // Nothing more is sent before the tick is read, so the event cannot be a by-product of the
    // host handling input. The 100 ms lie far inside Receive's ten seconds.
    Send(host, R"({"cmd":"timer","ms":100,"topic":"tick"})");
    Expect(host, R"({"topic":"tick", "data":"timer fired"})");

    Say("-- the browser lets go; the host shuts the engine down and frees it");
    ClosePipe(host);
    const auto code = ShowExit(host);
    // The code is tested for presence first, so a host that did not exit fails the check instead
    // of having an empty optional read.
    Check(code && *code == 0, "exit code 0");
    // Read only after the wait for the host's exit, because the shutdown and detach entries are
    // written while it ends.
    ShowJournal(folder);
    ShowLog(folder);
}

// The constructor registers the scene before main starts. "engine" is the name to give on the
// command line, and 20 puts it after scenes with lower numbers.
harness_demo::Scene s{"engine", 20, &Run};

}  // namespace
