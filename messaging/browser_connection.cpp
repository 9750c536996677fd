#include "messaging/browser_connection.h"

#include <utility>

namespace {

// Checks the browser's input and starts its reader thread.
InputStart StartBrowserInput(BrowserInputReader& input) {
    InputStart start;
    HANDLE standardInput = input.Pipe();
    if (standardInput == INVALID_HANDLE_VALUE) return start;
    DWORD available = 0;
    if (!PeekNamedPipe(standardInput, nullptr, 0, nullptr, &available, nullptr)) {
        start.outcome = InputStart::Outcome::NotAPipe;
        start.error = GetLastError();
        return start;
    }
    start.outcome =
        input.Start() ? InputStart::Outcome::Reading : InputStart::Outcome::ThreadFailed;
    return start;
}

}  // namespace

BrowserConnection::BrowserConnection(BrowserPipes pipes)
    : output(std::move(pipes.output)),
      input(std::move(pipes.input)),
      inputStart(StartBrowserInput(input)),
      engine(output, terminate) {}

BrowserConnection::~BrowserConnection() {
    UnloadEngine(engine);
    // An engine thread may still call back: from here on its callbacks are
    // ignored, and none still uses the binding when the connection goes.
    EndEngineBridge(engine);
}
