// The publisher check every received executable must pass: whether a file
// is signed by the same publisher as the running host, and if not, why.
#pragma once

enum class PublisherCheck {
    SamePublisher,   // valid signature, trusted chain, the host's signer subject
    BadSignature,    // unsigned, altered after signing, or no signer certificate
    UntrustedChain,  // the signer does not chain to a trusted root for code signing
    // The signer's chain ends in a root this machine does not trust, or
    // stops short of one: not on the machine and not fetched in time.
    UntrustedRoot,
    // The signer's certificate holds only at the time its time-stamp shows,
    // and the time-stamping authority's chain reaches no trusted root.
    UntrustedTimeStampRoot,
    HostNotSigned,   // the running host carries no readable signer certificate
    OtherPublisher,  // trusted, but another subject than the host's signer
};

// True when `path` carries a valid Authenticode signature, chains to a trusted
// root for code signing, and its signer's subject equals the subject of the
// running host's signer. `outcome`, when given, receives why (SamePublisher
// for true).
bool VerifyPublisher(const char* path, PublisherCheck* outcome = nullptr);

// A few words for the log line of a failed check.
const char* DescribePublisherCheck(PublisherCheck check);

// Deletes a file that failed the check and logs why.
void RejectFile(const char* path, PublisherCheck check);

// Keeps the file at `path` when it passes VerifyPublisher, else rejects it
// (RejectFile). True when the file was kept.
bool KeepVerifiedFile(const char* path);
