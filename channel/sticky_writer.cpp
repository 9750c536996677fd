/*
 * Loops over the unsent tail until it is empty or a failure latches.
 */
#include "channel/sticky_writer.h"

bool StickyWriter::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        if (failed_) return false;
        std::size_t written = 0;
        const unsigned long error = write_(bytes, written);
        if (error != 0 || written == 0 || written > bytes.size()) {
            Fail(error);
            return false;
        }
        bytes.remove_prefix(written);
    }
    return !failed_;
}

void StickyWriter::Fail(unsigned long error) {
    if (failed_) return;
    // Stored first, so a thread seeing failed_ set reads the matching error.
    error_ = error;
    failed_ = true;
}
