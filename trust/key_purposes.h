// The extended key usage of a certificate (RFC 5280 4.2.1.12) and whether it
// makes the certificate a time-stamping authority. Read from certificates
// that come with outside files, so every malformed input is refused.
#pragma once

#include "trust/der_reader.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

constexpr char kExtendedKeyUsageOid[] = "2.5.29.37";
constexpr char kTimeStampingPurposeOid[] = "1.3.6.1.5.5.7.3.8";

// The dotted key purposes of an extended key usage extension's value
// (ExtKeyUsageSyntax ::= SEQUENCE SIZE (1..MAX) OF KeyPurposeId), in their
// order; nullopt when the bytes are not exactly that: empty, an element that
// is no OBJECT IDENTIFIER, or anything after the sequence.
std::optional<std::vector<std::string>> ReadKeyPurposes(ByteView extensionValue);

// One extension of a certificate: its dotted identifier and the bytes of its
// value (the contents of extnValue).
struct CertificateExtension {
    std::string oid;
    ByteView value;
};

enum class AuthorityPurpose {
    TimeStampingOnly,    // one extended key usage, naming id-kp-timeStamping alone
    NoExtendedKeyUsage,  // none at all: a CA, a bare or a general-purpose certificate
    OtherPurposes,       // no id-kp-timeStamping, or other purposes beside it
    Malformed,           // unreadable, or more than one extended key usage extension
};

// Whether a certificate with these extensions may sign time-stamp tokens.
// RFC 3161 2.3 asks for id-kp-timeStamping as the one key purpose, in a
// critical extension. Only TimeStampingOnly may: a certificate without the
// extension is good for every purpose to the chain engine, which is how a CA
// or any bare certificate under a trusted root could otherwise vouch for a
// time; and one that also serves another purpose (code signing,
// anyExtendedKeyUsage) would let its holder stamp their own signatures.
// Criticality is not required: it tells a relying party that does not know
// the extension to refuse the certificate, while this check knows it and
// enforces its content; Windows' own time-stamp verification does not
// require it either, and refusing tokens it accepts would refuse files
// that Windows takes as validly signed.
AuthorityPurpose JudgeTimeStampingPurpose(const std::vector<CertificateExtension>& extensions);
