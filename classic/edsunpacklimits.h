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
// not come. Figures from bench_edsunpack and the helper run under valgrind
// --tool=none (about three times slower), on a machine of 8 cores that
// others were building and testing on; "busy" is two processes spinning on
// each of the helper's two cores.
//
// The base covers what a stream takes before it has moved much, and what
// text that packs poorly adds, which the buffer holds to 2 MB: a level-5
// model of 87 to 227 MiB is built before the first byte, and EDS text that
// fills the device's 102,400-byte buffer at that level (1,986,388 bytes)
// takes 13 to 20 s, alone or busy, and 50 s under valgrind, of an
// allowance of 204 s.
enum { kEdsUnpackLimitMs = 90000 };
// The share covers the slowest stream the other bounds admit: 16 MiB of EDS
// text repeated every 300 KB, packed at level 5 in blocks of 8 MiB with the
// text and exe models (libzpaq's method "53,0,3"), 36 KB for the buffer, each
// block's model 220 MiB. Its text gets two periodic models, the most level
// 5 adds, and of the repeats tried (250 bytes to 1.2 MB) it takes the
// longest a byte. It takes 113 to 122 s alone,
// 141 s busy, 176 s among the machine's other work at its heaviest (about
// two processes a core), and under valgrind 514 s there and 530 s busy,
// 33 s a MiB: the share is about twice that, so that a machine three times
// slower and busy still writes it. Its allowance, 1,050 s, is twice the
// valgrind figures and 6 to 9 times the others. 16 MiB take 17 s at level 4
// and 11 s in BWT; 8,000,000 bytes of such text at level 5 in one block
// (17 KB packed) take 172 s under valgrind, of an allowance of 548 s.
enum { kEdsUnpackMsPerMiB = 60000 };

// `msPerMiB` for every MiB of `bytes`, counted up to the output bound and
// rounded up.
inline std::int64_t edsUnpackShareMs(std::int64_t bytes, std::int64_t msPerMiB)
{
    const std::int64_t mib = 1024 * 1024;
    const std::int64_t counted = std::clamp<std::int64_t>(bytes, 0, kEdsUnpackOutputBytes);
    return (counted * msPerMiB + mib - 1) / mib;
}

// The CPU time the helper may have once its stream has moved `bytes`.
inline std::int64_t edsUnpackAllowanceMs(int limitMs, std::int64_t bytes)
{
    return limitMs + edsUnpackShareMs(bytes, kEdsUnpackMsPerMiB);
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
    return stallMs + edsUnpackShareMs(bytes, kEdsUnpackHeldMsPerMiB);
}
// The wall-clock safety net, as a multiple of the CPU allowance a stream has
// earned so far: 360 s for one that has moved nothing. The slowest stream
// above takes 2 to 2.5 times its CPU time on the wall clock busy (283 s,
// and 1,336 s under valgrind, of a net of 4,200 s); a machine three times
// slower beside six busy processes a core, seven times its CPU time, would
// still stay inside the net at every point. Only a helper that is stopped,
// or gets almost no CPU, runs into it.
enum { kEdsUnpackWallFactor = 4 };
// The memory a stream's block asks for its model, as libzpaq reckons it, at
// most: libzpaq takes and fills it before the first byte, so a damaged header
// could take gigabytes. EDS text that fills the buffer at libzpaq's largest
// level (5) asks for 108 MiB, and the helper peaks at 120 to 140 MB with it.
// libzpaq sizes a block's tables by its power of two: a level-5 block of up
// to 8,384,512 bytes asks for 186 to 227 MiB (as its text gets periodic and
// text models) and is admitted; a larger one asks for more (308 MiB for
// 8,388,607 bytes of the text above, repeated or not) and is refused as
// damaged, so text of more than 8,384,512 bytes is admitted at level 5 only
// when packed in blocks of 8 MiB at most (method "53" and smaller block
// sizes).
enum { kEdsUnpackModelBytes = 256 * 1024 * 1024 };
// The helper's address space at most, a net under that check for anything
// else that could grow: the model's bound and room for the program itself
// (about 50 MB) and its buffers. Left open in a sanitized build, whose
// sanitizer reserves terabytes of address space up front.
enum { kEdsUnpackAddressSpaceBytes = kEdsUnpackModelBytes + 128 * 1024 * 1024 };
