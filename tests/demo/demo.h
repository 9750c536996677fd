// The demonstration driver: plays a browser against the real host and prints
// every frame. Each scene lives in its own file and registers itself:
//
//     static void Run() { ... }
//     static harness_demo::Scene s{"messaging", 10, &Run};
//
// demo_main runs every registered scene in ascending order.
#pragma once

#include "support/browser_harness.h"

#include <optional>
#include <string>
#include <vector>

namespace harness_demo {

struct Scene {
    Scene(const char* name, int order, void (*run)());
    const char* name;
    int order;
    void (*run)();
};

// Every registered scene, in ascending order.
std::vector<const Scene*> Scenes();

// A narration line.
void Say(const std::string& text);
// Notes the outcome of one expectation; a false one makes the demo fail.
bool Check(bool ok, const std::string& what);

// Writes one frame and prints it as "browser -> host: <body>".
void Send(harness::HostProcess& host, const std::string& body);
// Reads the next whole message, printing "host -> browser: <message>" and
// each of its frames below it.
std::optional<std::string> Receive(harness::HostProcess& host,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Receive, then checks the message text.
bool Expect(harness::HostProcess& host, const std::string& message);
// Expects what a host without an engine library says first: its version
// (hostVersion), then a request for the engine (getDLL).
bool ExpectAnnouncementWithoutEngine(harness::HostProcess& host, const std::string& version);
// Expects what a host with its engine library beside it says first: its
// version, then status "0" with that version.
bool ExpectAnnouncementWithEngine(harness::HostProcess& host, const std::string& version);

// Closes the host's standard input, as a browser does when it lets go.
void ClosePipe(harness::HostProcess& host);
// Waits for the host to end and prints its exit code.
std::optional<DWORD> ShowExit(harness::HostProcess& host);
// Prints the log the host left in `folder`.
void ShowLog(const std::string& folder);

}  // namespace harness_demo
