// The time at which a file signature's signer chain is to be judged: the
// moment a trusted time-stamping authority vouches the signature existed
// (an RFC 3161 countersignature), so that a file signed while its
// publisher's certificate was valid stays valid after the certificate ends.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <optional>

// How a certificate's chain was judged.
enum class ChainVerdict {
    Trusted,
    // The chain ends in a root this machine does not trust, or stops short
    // of any root: the root was not on the machine and could not be fetched
    // in time (or is trusted by nobody).
    NoTrustedRoot,
    Untrusted,  // any other fault: dates, key purposes, signatures, or no chain at all
};

// Judges whether `certificate` chains, at `at` (now when null), to a trusted
// root for `usage` (an EKU object identifier) and the chain policy
// `policyId` accepts it; `extraStore` holds certificates the signature
// carried. A missing issuer or root may be fetched, within a few seconds;
// revocation is not consulted.
ChainVerdict JudgeChain(PCCERT_CONTEXT certificate, const FILETIME* at, HCERTSTORE extraStore,
                        LPCSTR usage, LPCSTR policyId);

// The genTime of `signer`'s RFC 3161 time-stamp token (its unauthenticated
// attribute 1.3.6.1.4.1.311.3.3.1) when the token's own signature verifies,
// its content digest matches, its signer's own certificate names time
// stamping as its one key purpose and chains to a trusted root for time
// stamping at that time, and its message imprint is the hash of `signer`'s
// signature value. Nullopt otherwise (no token, or one that proves nothing):
// the chain is then judged at the current time. `authorityChain`, when
// given, receives the verdict on the token signer's chain when it was judged
// (left alone otherwise).
std::optional<FILETIME> TrustedSigningTime(const CMSG_SIGNER_INFO& signer,
                                           ChainVerdict* authorityChain = nullptr);
