// The engine update road (updateDLL): a received engine library is kept and
// loaded only when signed by the running host's own publisher, judged at the
// time its trusted time-stamp shows; anything else leaves the working engine
// in place.
#include "support/update_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using harness::ErrorLine;
using harness::ExpectInOrder;
using harness::HasLine;
using harness::HasLineStartingWith;
using harness::HostProcess;
using harness::LaunchOptions;
using harness::LinePrefix;
using harness::LogLine;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace update;

// A file signed by A is taken, with or without an engine already in place
// (not loaded), and the next engine message loads it, time-stamped or not.
// So is one whose certificate of A's subject has expired since, when a
// trusted time-stamp shows it was signed while the certificate was valid.
struct AcceptedEngine {
    const char* name;
    const char* signedFile;
    Engine inPlace;  // whether an engine stands beside the host before the update
};
void PrintTo(const AcceptedEngine& c, std::ostream* os) { *os << c.name; }

const AcceptedEngine kAcceptedEngines[] = {
    {"FirstEngine", "engine-a.dll", Engine::None},
    {"OverPreviousEngine", "engine-a.dll", Engine::Beside},
    {"ExpiredSignerStampedWhileValid", "engine-olda-stamped.dll", Engine::Beside},
    {"StampedThroughTheSigningStep", "engine-a-stamped.dll", Engine::Beside},
};

// The host takes `update` over the engine in place (or none), answers 0 and
// loads it at the next engine message.
void ExpectEngineTakenAndLoaded(const std::string& update, Engine inPlace) {
    const SignedHost run(inPlace);
    auto host = run.Start();
    ExpectAnnouncement(*host, inPlace);

    host->WriteFrame(UpdateDllMessage(update));
    EXPECT_EQ(NextJson(*host), Status("0", kHostVersion));
    EXPECT_TRUE(FileHolds(run.EnginePath(), update));
    ExpectEngineAnswers(*host);
    EXPECT_EQ(FolderContents(run.folder),
              Sorted({kHostName, kEngineName, kLogName, kEngineLogName}));
    host->CloseInput();
    ExpectCleanExit(*host);

    const auto log = run.Log();
    ExpectInOrder(log, {LogLine(kLogUpdatingEngine, kEngineName),
                        LogLine(kLogSavingToFile, StagingPath(run, host->Pid())),
                        LogLine(kLogWrittenBytes, static_cast<int>(update.size())), kLogDone});
}

class EngineAccepted : public testing::TestWithParam<AcceptedEngine> {};

TEST_P(EngineAccepted, SignedByOwnPublisherReplacesAndLoads) {
    harness::StateWindowsRule(
        "an engine whose signer is the host's publisher, with a chain that WinVerifyTrust takes "
        "to a trusted root, replaces the engine and loads");
    ExpectEngineTakenAndLoaded(SignedBytes(GetParam().signedFile), GetParam().inPlace);
}

INSTANTIATE_TEST_SUITE_P(Update, EngineAccepted, testing::ValuesIn(kAcceptedEngines),
                         [](const testing::TestParamInfo<AcceptedEngine>& info) {
                             return std::string(info.param.name);
                         });

struct RejectedEngine {
    const char* name;
    std::string (*file)();
    const char* reason;  // as the publisher-check line gives it
};
void PrintTo(const RejectedEngine& c, std::ostream* os) { *os << c.name; }

std::string SignedByB() { return SignedBytes("engine-b.dll"); }
std::string Unsigned() { return harness::ReadFileBytes(harness::StandinEnginePath()); }
std::string SelfSignedWithSubjectOfA() { return SignedBytes("engine-selfa.dll"); }
std::string ExpiredWithSubjectOfA() { return SignedBytes("engine-olda.dll"); }
std::string ExpiredStampedAfterItsEnd() { return SignedBytes("engine-olda-stamped-late.dll"); }
std::string ExpiredStampedByUntrustedAuthority() {
    return SignedBytes("engine-olda-rogue-stamped.dll");
}
std::string ExpiredStampedByAuthorityWithoutRoot() {
    return SignedBytes("engine-olda-stamped-short.dll");
}
std::string UnderUnmetRoot() { return SignedBytes("engine-unmeta.dll"); }
std::string UnderUnmetRootCarried() { return SignedBytes("engine-unmeta-with-root.dll"); }
std::string ExpiredWithAnotherSignaturesStamp() {
    return SignedBytes("engine-olda-grafted-stamp.dll");
}
// The late time-stamp's genTime rewritten into the certificate's year: the
// token's own signature still verifies, but no longer covers its content.
std::string StampTimeRewritten() {
    std::string bytes = SignedBytes("engine-olda-stamped-late.dll");
    const size_t at = bytes.find("20220101000000Z");
    EXPECT_NE(at, std::string::npos) << "no genTime of 2022 in the late time-stamp";
    if (at != std::string::npos) bytes.replace(at, 15, "20200601000100Z");
    return bytes;
}
// The time-stamp is intact; the file's hash no longer matches its signature.
std::string StampedThenAltered() {
    std::string bytes = SignedBytes("engine-olda-stamped.dll");
    bytes[0x50] ^= 0x20;
    return bytes;
}
// One byte of the DOS stub text changed after signing: the file still loads,
// but its hash no longer matches the signature.
std::string AlteredAfterSigning() {
    std::string bytes = SignedBytes("engine-a.dll");
    bytes[0x50] ^= 0x20;
    return bytes;
}
std::string TruncatedAfterSigning() {
    const std::string bytes = SignedBytes("engine-a.dll");
    return bytes.substr(0, bytes.size() / 2);
}

const RejectedEngine kRejectedEngines[] = {
    {"SignedByAnotherPublisher", SignedByB, "signed by another publisher"},
    {"Unsigned", Unsigned, "no valid signature"},
    // A root this machine does not trust, or a chain that stops short of any
    // root, is named as such, apart from the chain's other faults: A's
    // subject under a root never met here, the signature carrying the signer
    // alone (as most do) or the root too; a self-signed signer. On Windows
    // the first two are what automatic root update mends, when the root is
    // one Windows trusts and can be fetched within the check's few seconds
    // per retrieval. Wine fetches no roots and the tests have no network, so
    // neither the fetch nor its time bound is shown here.
    {"UnderARootNeverMet", UnderUnmetRoot,
     "signer's chain reaches no trusted root on this machine"},
    {"UnderARootNeverMetCarryingIt", UnderUnmetRootCarried,
     "signer's chain reaches no trusted root on this machine"},
    {"SelfSignedWithTheSameSubject", SelfSignedWithSubjectOfA,
     "signer's chain reaches no trusted root on this machine"},
    // Expired signers of A's subject, each judged at the current time: not
    // time-stamped; time-stamped after the certificate's end; time-stamped
    // by an authority under an untrusted root, or whose chain the token
    // carries without any root (both named apart); carrying a genuine
    // time-stamp of 2020 made over another signature of the same file;
    // carrying one whose time was rewritten into 2020. Wine's WinVerifyTrust takes them
    // all, as it judges neither chains, dates nor time-stamps (the
    // time-stamps lie outside what the file's hash covers), so what refuses
    // them here is the host's own time-stamp and chain check, which runs
    // before WinVerifyTrust on Windows too (Windows' WinVerifyTrust would
    // refuse them as well).
    {"ExpiredSignerWithTheSameSubject", ExpiredWithSubjectOfA,
     "signer not trusted for code signing"},
    {"ExpiredSignerStampedAfterItsEnd", ExpiredStampedAfterItsEnd,
     "signer not trusted for code signing"},
    {"ExpiredSignerStampedByUntrustedAuthority", ExpiredStampedByUntrustedAuthority,
     "signer trusted only at its time-stamp, whose authority's chain reaches no trusted root on "
     "this machine"},
    {"ExpiredSignerStampedByAuthorityWithoutItsRoot", ExpiredStampedByAuthorityWithoutRoot,
     "signer trusted only at its time-stamp, whose authority's chain reaches no trusted root on "
     "this machine"},
    {"ExpiredSignerWithAnotherSignaturesStamp", ExpiredWithAnotherSignaturesStamp,
     "signer not trusted for code signing"},
    {"StampTimeRewritten", StampTimeRewritten, "signer not trusted for code signing"},
    {"StampedThenAltered", StampedThenAltered, "no valid signature"},
    {"AlteredAfterSigning", AlteredAfterSigning, "no valid signature"},
    {"Truncated", TruncatedAfterSigning, "no valid signature"},
};

// The received file never replaces the working engine: the update fails,
// the host ends, and the previous engine is still there and still loads.
void ExpectEngineRefusedPreviousKept(const std::string& update, const std::string& reason) {
    const SignedHost run(Engine::None);
    ASSERT_TRUE(CopyFileA(harness::SignedTestFile("engine-a.dll").c_str(), run.EnginePath().c_str(),
                          FALSE));
    const std::string previous = harness::ReadFileBytes(run.EnginePath());
    ASSERT_FALSE(update == previous) << "the update must differ from the engine in place";
    DWORD pid = 0;
    {
        auto host = run.Start();
        pid = host->Pid();
        ExpectAnnouncement(*host, Engine::Beside);
        host->WriteFrame(UpdateDllMessage(update));
        EXPECT_EQ(NextJson(*host), EngineUpdateFailed());
        ExpectCleanExit(*host);
    }
    EXPECT_TRUE(FileHolds(run.EnginePath(), previous));
    EXPECT_EQ(FolderContents(run.folder), Sorted({kHostName, kEngineName, kLogName}));
    const std::string staging = StagingPath(run, pid);
    ExpectInOrder(run.Log(),
                  {LogLine(kLogUpdatingEngine, kEngineName), LogLine(kLogSavingToFile, staging),
                   LogLine(kLogWrittenBytes, static_cast<int>(update.size())),
                   ErrorLine(kErrorPublisherCheckFailed, reason, staging),
                   ErrorLine(kErrorEngineNotSaved, kEngineName),
                   ErrorLine(kErrorEngineUpdateFailed), kLogClosing});

    auto again = run.Start();
    ExpectAnnouncement(*again, Engine::Beside);
    ExpectEngineAnswers(*again);
    again->CloseInput();
    ExpectCleanExit(*again);
}

class EngineRejected : public testing::TestWithParam<RejectedEngine> {};

TEST_P(EngineRejected, PreviousEngineStaysAndStillLoads) {
    harness::StateWindowsRule(std::string("an engine refused for \"") + GetParam().reason +
                              "\" (WinVerifyTrust and the chain to a trusted root judged) is "
                              "not taken; the previous engine stays and loads");
    ExpectEngineRefusedPreviousKept(GetParam().file(), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Update, EngineRejected, testing::ValuesIn(kRejectedEngines),
                         [](const testing::TestParamInfo<RejectedEngine>& info) {
                             return std::string(info.param.name);
                         });

// Expired signers of A's subject whose signature carries a token made over
// it while the certificate was valid, signed by one certificate or another
// under the trusted root (tests/pki/stamp_signature.py). Only a certificate
// that names time stamping as its one key purpose moves the time the chain
// is judged at; for any other the chain is judged now, and the expired
// signer is refused. The chain engine asked for time stamping takes a
// certificate without any extended key usage (the root's own, one with no
// extensions at all) as good for it, so what refuses those is the host's
// reading of the certificate. The proper authority's token, made the same
// way, shows that the refusals come from the signer, not from the token.
enum class Verdict { Accepted, Refused };

struct TokenSignerCase {
    const char* name;
    const char* signer;  // engine-olda-token-by-<signer>.dll
    Verdict verdict;
};
void PrintTo(const TokenSignerCase& c, std::ostream* os) { *os << c.name; }

const TokenSignerCase kTokenSigners[] = {
    {"TimeStampingAuthority", "tsa", Verdict::Accepted},
    // Time stamping alone, in an extension not marked critical.
    {"TimeStampingNotCritical", "noncritical", Verdict::Accepted},
    {"RootIssuedWithoutExtendedKeyUsage", "noeku", Verdict::Refused},
    {"BareCertificate", "bare", Verdict::Refused},
    {"RootsOwnKey", "root", Verdict::Refused},
    {"CodeSigningOnly", "codesigning", Verdict::Refused},
    {"ServerAuthOnly", "serverauth", Verdict::Refused},
    {"TimeStampingBesideCodeSigning", "mixed", Verdict::Refused},
};

class TokenSigner : public testing::TestWithParam<TokenSignerCase> {};

TEST_P(TokenSigner, OnlyATimeStampingAuthorityMovesTheJudgingTime) {
    harness::StateWindowsRule(
        "only a time-stamp whose signer's chain reaches a trusted root and names time stamping "
        "moves the time an expired signer's chain is judged at");
    const std::string update =
        SignedBytes(std::string("engine-olda-token-by-") + GetParam().signer + ".dll");
    if (GetParam().verdict == Verdict::Accepted) {
        ExpectEngineTakenAndLoaded(update, Engine::Beside);
    } else {
        ExpectEngineRefusedPreviousKept(update, "signer not trusted for code signing");
    }
}

INSTANTIATE_TEST_SUITE_P(Update, TokenSigner, testing::ValuesIn(kTokenSigners),
                         [](const testing::TestParamInfo<TokenSignerCase>& info) {
                             return std::string(info.param.name);
                         });

// Messages whose payload cannot be used: each fails with its own lines, the
// host ends, and the engine in place is not touched.
struct UnusablePayload {
    const char* name;
    const char* message;
    // The error lines that directly follow the saving line.
    std::vector<std::string> errorLines;
};
void PrintTo(const UnusablePayload& c, std::ostream* os) { *os << c.name; }

const UnusablePayload kUnusablePayloads[] = {
    {"PayloadUnderAnotherName",
     R"({"JSONCommand":"updateDLL","file":"TWFu"})",
     {ErrorLine(kErrorTokenMissing), ErrorLine(kErrorEngineNotSaved, kEngineName),
      ErrorLine(kErrorEngineUpdateFailed)}},
    {"NumberAsValue",
     R"({"JSONCommand":"updateDLL","data":12345})",
     {ErrorLine(kErrorMalformedJson), ErrorLine(kErrorEngineNotSaved, kEngineName),
      ErrorLine(kErrorEngineUpdateFailed)}},
    // The decoder itself logs nothing.
    {"ThreeCharacters",
     R"({"JSONCommand":"updateDLL","data":"TWF"})",
     {ErrorLine(kErrorEngineNotSaved, kEngineName), ErrorLine(kErrorEngineUpdateFailed)}},
};

class EnginePayloadUnusable : public testing::TestWithParam<UnusablePayload> {};

TEST_P(EnginePayloadUnusable, UpdateFailsWithItsLines) {
    const SignedHost run(Engine::Beside);
    const std::string previous = harness::ReadFileBytes(run.EnginePath());
    auto host = run.Start();
    ExpectAnnouncement(*host, Engine::Beside);
    host->WriteFrame(GetParam().message);
    EXPECT_EQ(NextJson(*host), EngineUpdateFailed());
    ExpectCleanExit(*host);

    EXPECT_TRUE(FileHolds(run.EnginePath(), previous));
    EXPECT_EQ(FolderContents(run.folder), Sorted({kHostName, kEngineName, kLogName}));
    const auto log = run.Log();
    std::vector<std::string> saveFailed = {
        LogLine(kLogSavingToFile, StagingPath(run, host->Pid()))};
    for (const std::string& line : GetParam().errorLines) saveFailed.push_back(line);
    ExpectInOrder(log, {LogLine(kLogUpdatingEngine, kEngineName), saveFailed.front(), kLogClosing});
    harness::ExpectRun(log, saveFailed);
    EXPECT_FALSE(HasLineStartingWith(log, LinePrefix(kLogWrittenBytes)))
        << "nothing may be written";
}

INSTANTIATE_TEST_SUITE_P(Update, EnginePayloadUnusable, testing::ValuesIn(kUnusablePayloads),
                         [](const testing::TestParamInfo<UnusablePayload>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
