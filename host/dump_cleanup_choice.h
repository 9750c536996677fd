// The dump clean-up's choice, pure (UTF-16 on Windows): which crash dumps
// stay in "crashdumps", the one just written and the newest others, so that
// a host that crashes at every start cannot fill the disk;
// host/dump_cleanup.h deletes the rest. Works without the heap, as the crash
// handler does.
#pragma once

#include "base/dump_names.h"

#include <cstddef>
#include <cstdint>

// Dumps kept after a new one is written, the new one included.
constexpr std::size_t kDumpsKept = 10;

// Longest file name noted, terminator included (a file name of the system
// fits: MAX_PATH).
constexpr std::size_t kDumpNameCapacity = 260;

// The newest kDumpsKept - 1 dumps other than the one just written, noted in
// a first pass over the folder; a second pass asks which of the others
// stay. Newer means a later write time (a dump's name holds its version
// first and local time, neither of which orders dumps), and at the same
// time the greater name.
class NewestDumps {
public:
    // Notes a dump other than the one just written. A name that does not fit
    // kDumpNameCapacity is not noted.
    void Offer(const wchar_t* name, std::uint64_t writeTime);
    // Whether a dump other than the one just written stays: it is among those
    // noted, or newer than the oldest of them (written after the first pass).
    bool Keeps(const wchar_t* name, std::uint64_t writeTime) const;

private:
    struct Key {
        std::uint64_t writeTime = 0;
        wchar_t name[kDumpNameCapacity] = {};
    };
    // Index of the oldest noted key; only when count_ > 0.
    std::size_t Oldest() const;

    Key kept_[kDumpsKept - 1];
    std::size_t count_ = 0;
};

// "<folder>\<name>" into `out` (room for `capacity` characters, terminator
// included); false, with `out` emptied, when it does not fit.
bool FormatPathInFolder(wchar_t* out, std::size_t capacity, const wchar_t* folder,
                        const wchar_t* name);
