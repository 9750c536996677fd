#include "engine/engine_identity_text.h"

std::string DescribeEngineIdentity(const EngineIdentity& identity) {
    if (!identity.present) return identity.path + ": missing or unreadable";
    std::string text = identity.path;
    text += identity.fileVersion.empty() ? ", no version resource"
                                         : ", file version " + identity.fileVersion;
    text += ", " + std::to_string(identity.size) + " bytes";
    text += identity.sha256.empty() ? ", SHA-256 unknown" : ", SHA-256 " + identity.sha256;
    text += identity.signer.empty() ? ", not signed" : ", signed by " + identity.signer;
    return text;
}
