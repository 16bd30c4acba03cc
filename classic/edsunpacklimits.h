// The bounds of the EDS helper, for the helper and for whoever runs it. The
// limit and the quiet bound count the helper's own CPU time, so a busy machine
// never turns a good stream into a damaged one; the wall clock only bounds a
// helper that gets no CPU at all.
#pragma once

// The helper's CPU time at most: the application's limit, and the helper's
// own when its command line names none. Only this ends a damaged stream that
// keeps making progress: a slow model may mark progress for ever, and a
// post-processor may write nothing, so the writer's cap need not come. EDS
// text that fills the device's 102,400-byte buffer at libzpaq's slowest
// level (5) takes 8 to 16 s here, alone or beside two busy processes a core,
// and up to 19 s where such processes crowd the caches; 16 MiB out takes 15
// to 17 s at level 4 and about 1 s at levels 1 to 3 (bench_edsunpack). The
// helper run about three times slower (valgrind --tool=none) takes 27 to
// 35 s for the stream that fills the buffer, and 46 s with every core of the
// machine busy: the limit is twice that, so that a machine three times slower
// still writes it however crowded. The most a level-5 model may take in,
// 8 MiB of repetitive text, needs about 37 s here.
enum { kEdsUnpackLimitMs = 90000 };
// The helper's CPU time without a progress mark: a damaged stream whose model
// loops makes no progress, and is ended after this rather than at the limit.
// A stream at work marks at least every kEdsUnpackMarkMs, however little it
// writes.
enum { kEdsUnpackStallMs = 3000 };
enum { kEdsUnpackMarkMs = 50 };
// The wall-clock safety net, as a multiple of the CPU limit: 360 s. Beside
// twelve busy processes on its two cores the helper takes about 105 s for the
// stream that fills the buffer, and as long run three times slower beside two
// busy processes a core; a machine three times slower beside twelve would
// take about 320 s. Only a helper that is stopped, or gets almost no CPU,
// runs into the net.
enum { kEdsUnpackWallFactor = 4 };
// The memory a stream's block asks for its model, as libzpaq reckons it, at
// most: libzpaq takes and fills it before the first byte, so a damaged header
// could take gigabytes. EDS text that fills the buffer at libzpaq's largest
// level (5) asks for 107 MB, and the helper peaks at 120 to 140 MB with it;
// text of 8 MiB at that level, which fits the buffer when repetitive, asks
// for 195 MB.
enum { kEdsUnpackModelBytes = 256 * 1024 * 1024 };
// The helper's address space at most, a net under that check for anything
// else that could grow: the model's bound and room for the program itself
// (about 50 MB) and its buffers. Left open in a sanitized build, whose
// sanitizer reserves terabytes of address space up front.
enum { kEdsUnpackAddressSpaceBytes = kEdsUnpackModelBytes + 128 * 1024 * 1024 };
