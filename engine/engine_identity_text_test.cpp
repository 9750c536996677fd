#include "engine/engine_identity_text.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineIdentityText, EveryPartOrWhatIsMissing) {
    EngineIdentity full;
    full.path = "C:\\Users\\u\\AppData\\Roaming\\Corvanta\\2.0.2\\Vorelx64.dll";
    full.present = true;
    full.fileVersion = "3.1.0.17";
    full.size = 1234567;
    full.sha256 = std::string(64, 'a');
    full.signer = "Corvanta Ltd";
    EXPECT_EQ(DescribeEngineIdentity(full), full.path +
                                                ", file version 3.1.0.17, 1234567 bytes, SHA-256 " +
                                                std::string(64, 'a') + ", signed by Corvanta Ltd");

    EngineIdentity bare = full;
    bare.fileVersion.clear();
    bare.sha256.clear();
    bare.signer.clear();
    EXPECT_EQ(DescribeEngineIdentity(bare),
              full.path + ", no version resource, 1234567 bytes, SHA-256 unknown, not signed");

    EngineIdentity missing;
    missing.path = "C:\\x\\Vorelx64.dll";
    EXPECT_EQ(DescribeEngineIdentity(missing), "C:\\x\\Vorelx64.dll: missing or unreadable");
}

}  // namespace
