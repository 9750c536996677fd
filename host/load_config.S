// The image's load configuration, which Windows reads for Control Flow
// Guard: Debian's mingw-w64 runtime defines none. lld fills the guard
// fields named here (__guard_fids_table, __guard_flags, ...) when it links
// with --guard-cf; the structure only has to reach them.
//
// The check and dispatch pointers hold defaults that let every call
// through; a Windows that enforces the guard replaces them at load with its
// own check, which allows only the functions in the guard table. They sit
// in .00cfg, the section the loader makes writable for that moment only.

    .section .00cfg,"dr"
    .p2align 3
    .globl __guard_check_icall_fptr
__guard_check_icall_fptr:
    .quad corvanta_guard_check_default
    .globl __guard_dispatch_icall_fptr
__guard_dispatch_icall_fptr:
    .quad corvanta_guard_dispatch_default

    .text
    .p2align 4
// A check is called with the target in rcx and returns when it may be called.
corvanta_guard_check_default:
    ret
    .p2align 4
// A dispatch is jumped to with the target in rax in place of the call.
corvanta_guard_dispatch_default:
    jmp *%rax

// The libraries the image's own imports load, and those they load in turn,
// come from System32 alone, never from the folder the executable sits in.

// IMAGE_LOAD_CONFIG_DIRECTORY64 up to GuardMemcpyFunctionPointer (320 bytes).
    .section .rdata,"dr"
    .p2align 3
    .globl _load_config_used
_load_config_used:
    .long 320                            // Size
    .long 0                              // TimeDateStamp
    .short 0, 0                          // MajorVersion, MinorVersion
    .long 0, 0                           // GlobalFlagsClear, GlobalFlagsSet
    .long 0                              // CriticalSectionDefaultTimeout
    .quad 0, 0                           // DeCommitFreeBlockThreshold, DeCommitTotalFreeThreshold
    .quad 0                              // LockPrefixTable
    .quad 0, 0, 0                        // MaximumAllocationSize, VirtualMemoryThreshold, ProcessAffinityMask
    .long 0                              // ProcessHeapFlags
    .short 0                             // CSDVersion
    .short 0x800                         // DependentLoadFlags: LOAD_LIBRARY_SEARCH_SYSTEM32
    .quad 0                              // EditList
    .quad 0                              // SecurityCookie: the runtime sets its own
    .quad 0, 0                           // SEHandlerTable, SEHandlerCount (x86 only)
    .quad __guard_check_icall_fptr       // GuardCFCheckFunctionPointer
    .quad __guard_dispatch_icall_fptr    // GuardCFDispatchFunctionPointer
    .quad __guard_fids_table             // GuardCFFunctionTable
    .quad __guard_fids_count             // GuardCFFunctionCount
    .long __guard_flags                  // GuardFlags
    .short 0, 0                          // CodeIntegrity: Flags, Catalog
    .long 0, 0                           //   CatalogOffset, Reserved
    .quad __guard_iat_table              // GuardAddressTakenIatEntryTable
    .quad __guard_iat_count              // GuardAddressTakenIatEntryCount
    .quad __guard_longjmp_table          // GuardLongJumpTargetTable
    .quad __guard_longjmp_count          // GuardLongJumpTargetCount
    .quad 0                              // DynamicValueRelocTable
    .quad 0                              // CHPEMetadataPointer
    .quad 0, 0                           // GuardRFFailureRoutine, GuardRFFailureRoutineFunctionPointer
    .long 0                              // DynamicValueRelocTableOffset
    .short 0, 0                          // DynamicValueRelocTableSection, Reserved2
    .quad 0                              // GuardRFVerifyStackPointerFunctionPointer
    .long 0, 0                           // HotPatchTableOffset, Reserved3
    .quad 0                              // EnclaveConfigurationPointer
    .quad 0                              // VolatileMetadataPointer
    .quad __guard_eh_cont_table          // GuardEHContinuationTable
    .quad __guard_eh_cont_count          // GuardEHContinuationCount
    .quad 0, 0, 0                        // GuardXFGCheck/Dispatch/TableDispatchFunctionPointer
    .quad 0                              // CastGuardOsDeterminedFailureMode
    .quad 0                              // GuardMemcpyFunctionPointer

// Room for the completed guard function table. The runtime, libgcc,
// libstdc++ and winpthreads are built without guard metadata, so the
// linker's table misses what they hand Windows to call (TLS callbacks,
// atexit functions, an exception handler, a thread start); after the link
// scripts/complete_guard_table.py writes the whole table here and points
// GuardCFFunctionTable at it. 4 bytes an entry (5 with a flags byte); the
// script fails the build when the table outgrows it.
    .section .rdata,"dr"
    .p2align 2
    .ascii "Corvanta guard table room\0"
    .p2align 2
    .long corvanta_guard_room_end - corvanta_guard_room
corvanta_guard_room:
    .space 8192
corvanta_guard_room_end:
