// The time at which a file signature's signer chain is to be judged: the
// moment a trusted time-stamping authority vouches the signature existed
// (an RFC 3161 countersignature), so that a file signed while its
// publisher's certificate was valid stays valid after the certificate ends.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <optional>

// Chains are built from the certificates at hand and the local caches only:
// fetching a missing issuer or a revocation list over the network could
// stall the host's single thread on an offline machine.
constexpr DWORD kOfflineChainFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;

// The genTime of `signer`'s RFC 3161 time-stamp token (its unauthenticated
// attribute 1.3.6.1.4.1.311.3.3.1) when the token's own signature verifies,
// its content digest matches, its signer chains to a trusted root for time
// stamping at that time, and its message imprint is the hash of `signer`'s
// signature value. Nullopt otherwise (no token, or one that proves nothing):
// the chain is then judged at the current time.
std::optional<FILETIME> TrustedSigningTime(const CMSG_SIGNER_INFO& signer);
