#include "base/elevation_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ChooseElevatedRetry, RetriesOnlyFromTheFilteredHalfOfASplitToken) {
    const struct {
        TokenKind kind;
        bool retry;
        const char* reasonPart;
    } cases[] = {
        {TokenKind::Limited, true, ""},
        // A standard user: "runas" would ask for an administrator's password
        // and run in that administrator's profile.
        {TokenKind::Default, false, "another user's"},
        {TokenKind::Full, false, "elevated already"},
        {TokenKind::Unknown, false, "cannot be read"},
    };
    for (const auto& c : cases) {
        const RetryChoice choice = ChooseElevatedRetry(c.kind);
        EXPECT_EQ(choice.retry, c.retry) << static_cast<int>(c.kind);
        EXPECT_NE(std::string(choice.reason).find(c.reasonPart), std::string::npos)
            << choice.reason;
        EXPECT_EQ(std::string(choice.reason).empty(), c.retry) << static_cast<int>(c.kind);
    }
}

const std::string kFolder = R"(C:\Users\Ann Lee\AppData\Roaming\Corvanta)";
const std::string kSid = "S-1-5-21-1004336348-1177238915-682003330-1001";
const std::string kAdminSid = "S-1-5-21-1004336348-1177238915-682003330-500";

ElevatedRequest Request(std::string requester, std::string named, std::string own,
                        std::string ownFolder) {
    return {std::move(requester), std::move(named), std::move(own), std::move(ownFolder)};
}

TEST(RefusalOfElevatedRequest, ActsOnlyAsTheRequesterOnExactlyItsOwnProductFolder) {
    const struct {
        const char* name;
        ElevatedRequest request;
        const char* refusalPart;  // empty: it acts
    } cases[] = {
        {"SameUserSameFolder", Request(kSid, kFolder, kSid, kFolder), ""},
        // A standard user's "runas" ran as an administrator.
        {"AnotherUser", Request(kSid, kFolder, kAdminSid, kFolder), "not as the user who asked"},
        {"NoRequester", Request("", kFolder, kSid, kFolder), "no requesting user"},
        {"OwnUserUnknown", Request(kSid, kFolder, "", kFolder), "user cannot be read"},
        {"SidOfOtherCase",
         Request("s-1-5-21-1004336348-1177238915-682003330-1001", kFolder, kSid, kFolder),
         "not as the user who asked"},
        {"NoFolder", Request(kSid, "", kSid, kFolder), "no product folder"},
        {"OwnFolderUnknown", Request(kSid, kFolder, kSid, ""), "not known"},
        // The administrator's profile: another product folder altogether.
        {"AnotherProfile",
         Request(kSid, R"(C:\Users\admin\AppData\Roaming\Corvanta)", kSid, kFolder),
         "is not this user's product folder"},
        // Any other spelling of it is refused as well: the folder must be
        // exactly the one this process would work on.
        {"TrailingBackslash", Request(kSid, kFolder + "\\", kSid, kFolder), "is not this user's"},
        {"OtherCase", Request(kSid, R"(C:\users\ann lee\AppData\Roaming\Corvanta)", kSid, kFolder),
         "is not this user's"},
        {"DotDot", Request(kSid, kFolder + R"(\..\Corvanta)", kSid, kFolder), "is not this user's"},
        {"AFolderInside", Request(kSid, kFolder + R"(\2.0.2)", kSid, kFolder),
         "is not this user's"},
        {"TheRoamingFolder", Request(kSid, R"(C:\Users\Ann Lee\AppData\Roaming)", kSid, kFolder),
         "is not this user's"},
    };
    for (const auto& c : cases) {
        const std::string refusal = RefusalOfElevatedRequest(c.request);
        if (std::string(c.refusalPart).empty()) {
            EXPECT_EQ(refusal, "") << c.name;
        } else {
            EXPECT_NE(refusal.find(c.refusalPart), std::string::npos) << c.name << ": " << refusal;
        }
    }
}

// The values come back as the runtime splits the command line: each whole,
// spaces included, in one argument after its switch.
TEST(BuildRequestParameters, QuotesEachValueAsOneArgument) {
    EXPECT_EQ(BuildRequestParameters(kFolder, kSid),
              " --product-folder \"C:\\Users\\Ann Lee\\AppData\\Roaming\\Corvanta\" "
              "--requester " +
                  kSid);
    EXPECT_EQ(BuildRequestParameters(R"(C:\Users\ann\AppData\Roaming\Corvanta)", ""),
              R"( --product-folder C:\Users\ann\AppData\Roaming\Corvanta --requester "")");
}

struct Args {
    std::vector<const char*> pointers;
    explicit Args(std::vector<const char*> v) : pointers(std::move(v)) {}
    ArgumentVector View() const { return {static_cast<int>(pointers.size()), pointers.data()}; }
};

TEST(ReadRequest, TakesTheArgumentAfterEachSwitch) {
    const Args full({"host.exe", "--uninstall", "--elevated", "--product-folder", kFolder.c_str(),
                     "--requester", kSid.c_str()});
    const ElevatedRequest request = ReadRequest(full.View());
    EXPECT_EQ(request.namedFolder, kFolder);
    EXPECT_EQ(request.requesterSid, kSid);
    EXPECT_TRUE(request.ownSid.empty());
    EXPECT_TRUE(request.ownFolder.empty());
    // A switch at the end names nothing; argument 0 is never a switch.
    const Args cut({"--requester", "--uninstall", "--product-folder"});
    EXPECT_TRUE(ReadRequest(cut.View()).namedFolder.empty());
    EXPECT_TRUE(ReadRequest(cut.View()).requesterSid.empty());
}

}  // namespace
