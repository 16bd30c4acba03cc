// The bounds of the EDS helper, for the helper and for whoever runs it. The
// CPU allowance and the quiet bound count the helper's own CPU time, so a
// busy machine never turns a good stream into a damaged one; the wall clock
// only bounds a helper that gets no CPU at all.
#pragma once

#include <algorithm>
#include <cstdint>

// The most the helper writes: past it the stream counts as damaged.
enum { kEdsUnpackOutputBytes = 16 * 1024 * 1024 };

// The helper's CPU time at most: a base (the application's limit, and the
// helper's own when its command line names none) and a share for every byte
// the stream has moved, decoded by its model or written, whichever is more,
// counted up to the output bound (edsUnpackAllowanceMs). Only this ends a
// damaged stream that keeps making progress: a slow model may mark progress
// for ever, and a post-processor may write nothing, so the writer's cap need
// not come.
//
// The base covers what a stream takes before it has moved much: a level-5
// model of 100 to 200 MB is built before the first byte, and EDS text that
// fills the device's 102,400-byte buffer at that level takes 8 to 16 s here,
// alone or beside two busy processes a core, and 27 to 46 s run about three
// times slower (valgrind --tool=none), busy or not: the base is twice that.
enum { kEdsUnpackLimitMs = 90000 };
// The share per MiB moved covers the slowest stream the other bounds admit:
// 16 MiB of repetitive EDS text packed at level 5 in blocks of 8 MiB with the
// text and exe models (method "53,0,3"), about 100 KB for the buffer, each
// block's model just under the memory bound.
enum { kEdsUnpackMsPerMiB = 60000 };

// The CPU time the helper may have once its stream has moved `bytes`.
inline std::int64_t edsUnpackAllowanceMs(int limitMs, std::int64_t bytes)
{
    const std::int64_t mib = 1024 * 1024;
    const std::int64_t counted = std::clamp<std::int64_t>(bytes, 0, kEdsUnpackOutputBytes);
    return limitMs + (counted * kEdsUnpackMsPerMiB + mib - 1) / mib;
}

// The helper's CPU time without a progress mark: a damaged stream whose model
// loops makes no progress, and is ended after this rather than at the limit.
// A stream at work marks at least every kEdsUnpackMarkMs, however little it
// writes.
enum { kEdsUnpackStallMs = 3000 };
enum { kEdsUnpackMarkMs = 50 };
// A post-processor may work on what it holds, decoded but not yet written,
// before its first byte out: libzpaq's BWT (levels 3 and 4 with some types)
// turns a block back only at its end, 3.5 s for 16 MiB here. The quiet bound
// grows by this for every MiB held (edsUnpackQuietMs).
enum { kEdsUnpackHeldMsPerMiB = 3000 };

// The CPU time the helper may go without a mark, on the base `stallMs`,
// while its post-processor holds `bytes`.
inline std::int64_t edsUnpackQuietMs(int stallMs, std::int64_t bytes)
{
    const std::int64_t mib = 1024 * 1024;
    const std::int64_t counted = std::clamp<std::int64_t>(bytes, 0, kEdsUnpackOutputBytes);
    return stallMs + (counted * kEdsUnpackHeldMsPerMiB + mib - 1) / mib;
}
// The wall-clock safety net, as a multiple of the CPU allowance a stream has
// earned so far: 360 s for one that has moved nothing. Only a helper that is
// stopped, or gets almost no CPU, runs into the net.
enum { kEdsUnpackWallFactor = 4 };
// The memory a stream's block asks for its model, as libzpaq reckons it, at
// most: libzpaq takes and fills it before the first byte, so a damaged header
// could take gigabytes. EDS text that fills the buffer at libzpaq's largest
// level (5) asks for 107 MB, and the helper peaks at 120 to 140 MB with it.
enum { kEdsUnpackModelBytes = 256 * 1024 * 1024 };
// The helper's address space at most, a net under that check for anything
// else that could grow: the model's bound and room for the program itself
// (about 50 MB) and its buffers. Left open in a sanitized build, whose
// sanitizer reserves terabytes of address space up front.
enum { kEdsUnpackAddressSpaceBytes = kEdsUnpackModelBytes + 128 * 1024 * 1024 };
