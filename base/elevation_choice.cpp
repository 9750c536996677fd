#include "base/elevation_choice.h"

#include "base/argument_quoting.h"

RetryChoice ChooseElevatedRetry(TokenKind kind) {
    switch (kind) {
        case TokenKind::Limited: return {true, ""};
        case TokenKind::Full: return {false, "this process is elevated already"};
        case TokenKind::Default:
            return {false,
                    "this user has no administrator token of its own (an elevated run would "
                    "be another user's)"};
        case TokenKind::Unknown: break;
    }
    return {false, "this process's token cannot be read"};
}

std::string BuildRequestParameters(const std::string& productFolder,
                                   const std::string& requesterSid) {
    return std::string(" ") + kProductFolderSwitch + " " + QuoteArgument(productFolder) + " " +
           kRequesterSwitch + " " + QuoteArgument(requesterSid);
}

ElevatedRequest ReadRequest(const ArgumentVector& args) {
    ElevatedRequest request;
    if (const char* sid = SwitchValue(args, kRequesterSwitch)) request.requesterSid = sid;
    if (const char* folder = SwitchValue(args, kProductFolderSwitch)) request.namedFolder = folder;
    return request;
}

std::string RefusalOfElevatedRequest(const ElevatedRequest& request) {
    if (request.requesterSid.empty()) return "no requesting user is named";
    if (request.ownSid.empty()) return "this process's user cannot be read";
    if (request.ownSid != request.requesterSid) {
        return "it runs as " + request.ownSid + ", not as the user who asked (" +
               request.requesterSid + ")";
    }
    if (request.namedFolder.empty()) return "no product folder is named";
    if (request.ownFolder.empty()) return "this user's product folder is not known";
    if (request.namedFolder != request.ownFolder) {
        return "the folder named, " + request.namedFolder + ", is not this user's product folder " +
               request.ownFolder;
    }
    return {};
}
