#pragma once

// Keeps the C library's allocator from handing memory back to the kernel after every
// archive entry. Each ZIP entry allocates and frees its deflate state (a few hundred
// KiB); with the default thresholds a command thread returns those pages on every
// free and faults them in again for the next entry, which made backups several
// times slower than zip. Call once at process start.
class CAllocatorTuning {
public:
    static void apply();
};
