/*
 * Walks a minidump held in memory from its header through the stream directory to the streams it
 * knows, copying each structure out with ReadAt. A header or directory entry beyond the bytes
 * discards the whole result, while a stream cut short only leaves its own field unset, or the
 * thread list shorter.
 */
#include "support/minidump_reader.h"

#include <cstring>

namespace harness {
namespace {

template <typename T>
bool ReadAt(const std::string& bytes, ULONG64 offset, T& out) {
    // Comparing the offset first keeps the subtraction from wrapping. With 100 bytes, a 4-byte
    // read at 98 finds only 2 left and fails.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

void ReadThreadList(const std::string& bytes, const MINIDUMP_LOCATION_DESCRIPTOR& at,
                    Minidump& dump) {
    ULONG32 count = 0;
    if (!ReadAt(bytes, at.Rva, count)) return;
    for (ULONG32 i = 0; i < count; ++i) {
        MINIDUMP_THREAD thread;
        // The entries follow the 32-bit count directly; the ULONG64 factor keeps a huge index from
        // overflowing.
        if (!ReadAt(bytes, at.Rva + sizeof(ULONG32) + ULONG64(i) * sizeof(MINIDUMP_THREAD), thread))
            return;
        dump.threadIds.push_back(thread.ThreadId);
    }
}

}  // namespace

std::optional<Minidump> ReadMinidump(const std::string& bytes) {
    Minidump dump;
    MINIDUMP_HEADER header;
    if (!ReadAt(bytes, 0, header)) return std::nullopt;
    dump.signature = header.Signature;
    dump.flags = header.Flags;
    for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
        MINIDUMP_DIRECTORY entry;
        if (!ReadAt(bytes, header.StreamDirectoryRva + ULONG64(i) * sizeof entry, entry))
            return std::nullopt;
        if (entry.StreamType == ExceptionStream) {
            dump.haveException = ReadAt(bytes, entry.Location.Rva, dump.exception);
        } else if (entry.StreamType == ThreadListStream) {
            ReadThreadList(bytes, entry.Location, dump);
        } else if (entry.StreamType == MiscInfoStream) {
            MINIDUMP_MISC_INFO misc;
            // ProcessId holds a value only when its flag is set.
            if (ReadAt(bytes, entry.Location.Rva, misc) &&
                (misc.Flags1 & MINIDUMP_MISC1_PROCESS_ID)) {
                dump.processId = misc.ProcessId;
            }
        }
    }
    return dump;
}

}  // namespace harness
