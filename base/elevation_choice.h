// When a job that failed without administrator rights runs again elevated,
// and when an elevated run may act for the instance that asked for it. Pure:
// the facts come from the process token (base/elevated_run.h) and the
// command line; no windows.h.
#pragma once

#include "base/argument_vector.h"

#include <string>

// The kind of token a process runs with (the token's elevation type).
enum class TokenKind {
    Unknown,  // the token could not be read
    Default,  // no split token: a standard user, or an administrator with UAC off
    Full,     // elevated already
    Limited,  // the filtered half of an administrator's split token
};

struct RetryChoice {
    bool retry = false;
    const char* reason = "";  // why there is none, for the log; empty when retrying
};

// A retry only from the filtered half of a split token: "runas" then
// elevates this same user. A standard user's "runas" asks for an
// administrator's password and runs as that administrator, whose roaming
// folder, temporary folder and HKEY_CURRENT_USER are not this user's; an
// elevated token (or an administrator's without UAC) has the rights already.
RetryChoice ChooseElevatedRetry(TokenKind kind);

// The switches of an elevated retry's command line that name the user who
// asked and the product folder the job is for; each value is the argument
// after its switch.
constexpr char kRequesterSwitch[] = "--requester";
constexpr char kProductFolderSwitch[] = "--product-folder";

// " --product-folder <folder> --requester <sid>", each value quoted so that
// the runtime's splitting gives it back unchanged.
std::string BuildRequestParameters(const std::string& productFolder,
                                   const std::string& requesterSid);

// What an elevated instance is told on its command line and what it finds
// for itself. An empty text is one not given (or not known).
struct ElevatedRequest {
    std::string requesterSid;  // the requester's user, as a SID text
    std::string namedFolder;   // the product folder the requester works on
    std::string ownSid;        // the user this process runs as
    std::string ownFolder;     // the product folder this process works out
};

// The requester's part of `args`, the values of the two switches; the own
// part is left empty.
ElevatedRequest ReadRequest(const ArgumentVector& args);

// Empty when the elevated instance may act; else why it refuses, for the
// log. The command line is untrusted: it acts only as the very user who
// asked (the same SID) and on exactly the product folder it works out
// itself for that user, byte for byte.
std::string RefusalOfElevatedRequest(const ElevatedRequest& request);
