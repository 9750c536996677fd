// The messaging spine as a Chromium browser meets it: the announcement, a
// ping, the add-on version note, and the end of the pipe.
#include "demo/demo.h"

#include "build_settings.h"

namespace {

using namespace harness_demo;

const std::string kPong = "{\"topic\":\"pong\"}";

void Run() {
    const std::string folder = harness::MakeWorkFolder("demo\\messaging");
    const std::string exe = harness::CopyHost(folder);
    Say("host copied to " + exe + " (no engine library beside it)");
    Say("starting it as Chrome does: " + exe + " " + harness::kTestOrigin);
    harness::LaunchOptions options;
    options.args = {harness::kTestOrigin};
    harness::HostProcess host(exe, options);

    Say("-- the host announces itself, and asks for the engine library it lacks");
    ExpectAnnouncementWithoutEngine(host, kHostVersion);

    Say("-- a liveness ping from a Chromium extension, then one from the Firefox extension");
    Send(host, "{\"JSONCommand\":\"ping\"}");
    Expect(host, kPong);
    Send(host,
         std::string("{\"JSONCommand\":\"ping\", \"id\":\"") + FirefoxExtensionIds[0] + "\"}");
    Expect(host, kPong);

    Say("-- the extension notes its version; the host keeps it for the engine and does not answer");
    Send(host, "{\"JSONCommand\":\"setAddonVersion\", \"version\":\"3.1.4\"}");
    Send(host, "{\"JSONCommand\":\"ping\"}");
    Say("   (the next message is the pong: nothing came back for setAddonVersion)");
    Expect(host, kPong);

    Say("-- the browser lets go of the host");
    ClosePipe(host);
    const auto rest = Receive(host);
    Check(!rest, "no message after the pipe closed");
    const auto code = ShowExit(host);
    Check(code && *code == 0, "exit code 0");
    ShowLog(folder);
}

harness_demo::Scene s{"messaging", 10, &Run};

}  // namespace
