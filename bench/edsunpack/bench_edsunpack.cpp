// How long the helper takes to decompress the streams a device can hand over,
// through the application's own call (process start and pipe included): for
// each libzpaq method,
//   - EDS-like text of 3.9 KB, 30 KB and 311 KB, and as long as still packs
//     into the device's 102,400-byte buffer;
//   - 16 MiB out, the writer's cap: a block of such text repeated (the
//     stream still fits the buffer; the model works as hard on every byte;
//     at level 5, in one block, the model is past the helper's memory bound,
//     so Damaged);
// then the slowest stream the bounds admit: 16 MiB of such text at level 5
// in blocks of 8 MiB, the largest whose model fits the memory bound, with the
// text and exe models; a small EDS under a slow model, and a stream whose
// model loops. Wall-clock time, the helper's CPU time (which the
// application's allowance and quiet bound count) and that as a share of the
// allowance for what the stream writes; last, the good stream filling the
// buffer and the good stream that took the most CPU time, each with how many
// times over its allowance holds it: at least three, so that a machine three
// times slower still writes it.
//
// Alone, the base is lifted, so that each figure is the helper's own; the
// quiet bound holds (a good stream taken for one that loops would show
// Stalled). With --busy N, N processes spin on the two cores this process
// and its helpers are pinned to, and every stream runs under the
// application's own bounds: a good one must still be Written, and the one
// that loops ended within a few seconds of its CPU time.
//
//   bench_edsunpack [--busy N] [method...]
//                                 libzpaq methods, default 1 2 3 3,200,1 4 5
//                                 54,128,1 (3,200,1: BWT, turned back at each
//                                 block's end; 54,128,1: level 5 with the text
//                                 models);
//                                 levels 4 and 5, and the slowest stream the
//                                 bounds admit (always run), take minutes to
//                                 pack and unpack
#include "classic/classichost.h"
#include "classic/edsunpack.h"
#include "busycores.h"
#include "zpaqpacking.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {
const int kDeviceBuffer = 102400;


// Objects with sub-indices as an EDS lists them, names and values varied.
QByteArray edsText(int size)
{
    static const char* const words[] = {"Motor", "Speed", "Current", "Limit", "Voltage", "Torque", "Position",
                                        "Encoder", "Brake", "Fault", "Mode", "Control", "Status", "Word", "Ramp",
                                        "Acceleration", "Deceleration", "Gain", "Offset", "Filter", "Temperature",
                                        "Sensor", "Input", "Output", "Digital", "Analog", "Timeout", "Counter"};
    const int nWords = int(sizeof words / sizeof *words);
    QRandomGenerator random(61);
    const auto word = [&] { return words[random.bounded(nWords)]; };
    QByteArray text;
    text.reserve(size + 512);
    for (int index = 0x2000; text.size() < size; ++index) {
        const int subs = 1 + random.bounded(8);
        text += QStringLiteral("[%1]\nParameterName=%2 %3 %4\nObjectType=0x9\nSubNumber=%5\n\n")
                    .arg(index, 0, 16).arg(word()).arg(word()).arg(word()).arg(subs).toUpper().toLatin1();
        for (int s = 0; s < subs; ++s) {
            text += QStringLiteral("[%1sub%2]\nParameterName=%3 %4\nObjectType=0x7\nDataType=0x%5\n"
                                   "AccessType=%6\nDefaultValue=%7\nLowLimit=%8\nHighLimit=%9\nPDOMapping=%10\n\n")
                        .arg(index, 0, 16).arg(s).arg(word()).arg(word())
                        .arg(1 + random.bounded(9), 4, 10, QLatin1Char('0'))
                        .arg(random.bounded(2) ? "rw" : "ro").arg(random.bounded(100000)).arg(random.bounded(100))
                        .arg(100 + random.bounded(60000)).arg(random.bounded(2))
                        .toLatin1();
        }
    }
    text.truncate(size);
    return text;
}

// The longest text (up to the writer's cap) whose stream fits the buffer,
// within 1 %: longer text packs better, so a size from a sample's ratio
// falls short, and is grown by the ratio of what is left.
QByteArray fillingTheBuffer(const char* method, QByteArray& packed)
{
    const int sample = 256 * 1024;
    const double ratio = double(sample) / pack(edsText(sample), method).size();
    int size = std::min(int(OutZpaq::kMaxBytes), int(kDeviceBuffer * ratio * 0.98));
    QByteArray best;
    for (int tries = 0; tries < 8; ++tries) {
        const QByteArray text = edsText(size);
        const QByteArray stream = pack(text, method);
        const bool fits = stream.size() <= kDeviceBuffer;
        if (fits && text.size() > best.size()) {
            best = text;
            packed = stream;
        }
        if (fits && (stream.size() >= kDeviceBuffer * 0.99 || size == int(OutZpaq::kMaxBytes)))
            break;
        size = std::min(int(OutZpaq::kMaxBytes), int(size * (kDeviceBuffer * 0.995 / stream.size())));
    }
    return best;
}

// The text of a block of `blockSize` repeated up to `size`.
QByteArray repeated(int blockSize, int size)
{
    const QByteArray block = edsText(blockSize);
    QByteArray text;
    text.reserve(size + blockSize);
    while (text.size() < size)
        text += block;
    text.truncate(size);
    return text;
}

// The memory the largest block of `stream` asks for its model, in MiB, as
// the helper reckons it. A block starts with "zPQ", which libzpaq finds with
// or without the tag before it; a match inside packed data reads as no block.
double modelMiB(const QByteArray& stream)
{
    double most = 0;
    for (int at = stream.indexOf("zPQ"); at >= 0; at = stream.indexOf("zPQ", at + 1)) {
        const QByteArray rest = stream.mid(at);
        InZpaq in(rest.constData(), rest.size());
        libzpaq::Decompresser d;
        d.setInput(&in);
        double bytes = 0;
        try {
            if (d.findBlock(&bytes))
                most = std::max(most, bytes);
        } catch (const char*) {
        }
    }
    return most / (1024 * 1024);
}

// The writer's cap in repeats of the largest block, starting from half the
// text that fills the buffer, with which the stream still fits it.
QByteArray atTheCap(const char* method, int fillingSize, QByteArray& packed)
{
    for (int blockSize = fillingSize / 2;; blockSize /= 2) {
        const QByteArray text = repeated(blockSize, OutZpaq::kMaxBytes);
        packed = pack(text, method);
        if (packed.size() <= kDeviceBuffer || blockSize < 4096)
            return text;
    }
}

// CPU time of the children this process has waited for, in ms.
double childrenCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

const char* resultName(EdsUnpackOutcome::Result result)
{
    switch (result) {
    case EdsUnpackOutcome::Written: return "Written";
    case EdsUnpackOutcome::Damaged: return "Damaged";
    case EdsUnpackOutcome::TimedOut: return "TimedOut";
    case EdsUnpackOutcome::Stalled: return "Stalled";
    case EdsUnpackOutcome::WallTimedOut: return "WallTimedOut";
    case EdsUnpackOutcome::NotSaved: return "NotSaved";
    case EdsUnpackOutcome::NoHelper: return "NoHelper";
    }
    return "?";
}

struct Took {
    double wallMs = 0;
    double cpuMs = 0; // the helper's, which both bounds count
    EdsUnpackOutcome::Result result = EdsUnpackOutcome::NoHelper;
    bool whole = false;
};

// Through the application's call, which waits for the helper.
Took unpackTime(const QByteArray& packed, const QByteArray& text, const QString& path, int limitMs)
{
    Took took;
    QFile::remove(path);
    const double cpuBefore = childrenCpuMs();
    QElapsedTimer t;
    t.start();
    const EdsUnpackOutcome outcome = unpackEdsInHelper(QStringLiteral(QUILL_EDS_UNPACKER), packed, path, limitMs);
    took.wallMs = t.nsecsElapsed() / 1e6;
    took.cpuMs = childrenCpuMs() - cpuBefore;
    took.result = outcome.result;
    took.whole = outcome.result == EdsUnpackOutcome::Written && QFileInfo(path).size() == text.size();
    return took;
}

void report(const QByteArray& method, const char* stream, const QByteArray& packed, const QByteArray& text,
            const Took& took, int limitMs)
{
    const bool written = took.result == EdsUnpackOutcome::Written;
    std::printf("%-10s %-30s %9d %9d %6.0f %9.0f %9.0f %7.2f %8.2f  %s%s%s\n", method.constData(), stream,
                packed.size(), text.size(), modelMiB(packed), took.wallMs, took.cpuMs, text.size() / 1e3 / took.cpuMs,
                took.cpuMs / edsUnpackAllowanceMs(limitMs, text.size()), resultName(took.result),
                packed.size() > kDeviceBuffer ? "  over the buffer" : "", written && !took.whole ? "  NOT WHOLE" : "");
    std::fflush(stdout);
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList methods = app.arguments().mid(1);
    int busy = 0;
    if (methods.size() >= 2 && methods[0] == QStringLiteral("--busy")) {
        busy = methods[1].toInt();
        methods = methods.mid(2);
    }
    if (methods.isEmpty())
        methods = QStringList{"1", "2", "3", "3,200,1", "4", "5", "54,128,1"};
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/out.eds");
    const int limitMs = ClassicHost().edsUnpackLimitMs;
    // Alone, far above any limit, so that the figure is the helper's own.
    const int runLimitMs = busy > 0 ? limitMs : 3600 * 1000;

    // All packed first: packing is no part of the figures, nor of the load.
    struct Stream {
        QByteArray method;
        QByteArray name;
        QByteArray text;
        QByteArray packed;
        bool filling = false;
    };
    std::vector<Stream> streams;
    for (const QString& method : methods) {
        const QByteArray m = method.toLatin1();
        for (const int size : {3900, 30000, 311000}) {
            const QByteArray text = edsText(size);
            streams.push_back({m, QByteArray::number(size / 1000.0) + " KB of EDS text", text, pack(text, m.constData()), false});
        }
        Stream filling{m, "EDS text filling the buffer", {}, {}, true};
        filling.text = fillingTheBuffer(m.constData(), filling.packed);
        streams.push_back(filling);
        Stream capped{m, "16 MiB out", {}, {}, false};
        capped.text = atTheCap(m.constData(), filling.text.size(), capped.packed);
        streams.push_back(capped);
    }
    {
        // Level 5's most components: the text and exe models, and two
        // periodic ones, which text repeated every 100 to 300 KB gets; such
        // text takes the most CPU time a byte of the block sizes tried.
        const char* method = "53,0,3";
        Stream slowest{method, "slowest the bounds admit", repeated(300000, OutZpaq::kMaxBytes), {}, false};
        slowest.packed = pack(slowest.text, method);
        streams.push_back(slowest);
    }
    const QByteArray small = edsText(3900);
    streams.push_back({"own", "3.9 KB under a slow model", small, slowModelStream(small), false});
    streams.push_back({"own", "model loops", small, selfJumpingStream(small), false});

    std::unique_ptr<BusyCores> load;
    if (busy > 0) {
        load = std::make_unique<BusyCores>(2, busy);
        std::printf("%d busy processes with the helper on CPUs %s; the application's own bounds\n", busy,
                    qPrintable(load->cores()));
    }
    std::printf("%-10s %-30s %9s %9s %6s %9s %9s %7s %8s  %s\n", "method", "stream", "packed", "out", "model",
                "wall ms", "CPU ms", "MB/s", "of allow", "outcome");
    // The good streams that took the most CPU time: of those filling the
    // buffer, and of all.
    const Stream* largest = nullptr;
    const Stream* slowest = nullptr;
    double largestMs = 0;
    double slowestMs = 0;
    for (const Stream& stream : streams) {
        const Took took = unpackTime(stream.packed, stream.text, path, runLimitMs);
        report(stream.method, stream.name.constData(), stream.packed, stream.text, took, limitMs);
        if (!took.whole)
            continue;
        if (stream.filling && took.cpuMs > largestMs) {
            largest = &stream;
            largestMs = took.cpuMs;
        }
        if (took.cpuMs > slowestMs) {
            slowest = &stream;
            slowestMs = took.cpuMs;
        }
    }

    std::printf("allowance: %d ms of the helper's CPU time and %d ms a MiB moved, up to %lld ms at the output"
                " bound (its own limit: that in whole seconds, rounded up); model in MiB\n",
                limitMs, int(kEdsUnpackMsPerMiB), static_cast<long long>(edsUnpackAllowanceMs(limitMs, kEdsUnpackOutputBytes)));
    const auto room = [&](const char* what, const Stream* stream, double cpuMs) {
        if (!stream) {
            std::printf("  %s: none written whole\n", what);
            return;
        }
        const double allowanceMs = edsUnpackAllowanceMs(limitMs, stream->text.size());
        std::printf("  %s: %s %s, %.0f ms of CPU time; its allowance, %.0f ms, %.1f times that  [target: at least 3]\n",
                    what, stream->method.constData(), stream->name.constData(), cpuMs, allowanceMs,
                    allowanceMs / cpuMs);
    };
    room("largest good stream, filling the buffer", largest, largestMs);
    room("slowest good stream", slowest, slowestMs);
    std::printf("quiet bound: %d ms of CPU time without a progress mark (one at most every %d ms while the stream"
                " advances) and %d ms a MiB a post-processor holds; wall-clock net: %d times the allowance, %d ms"
                " before any progress\n",
                int(kEdsUnpackStallMs), int(kEdsUnpackMarkMs), int(kEdsUnpackHeldMsPerMiB), int(kEdsUnpackWallFactor),
                limitMs * int(kEdsUnpackWallFactor));
    std::printf("memory: a block's model of %d MiB at most, the helper's address space %d MiB\n",
                int(kEdsUnpackModelBytes / (1024 * 1024)), int(kEdsUnpackAddressSpaceBytes / (1024 * 1024)));
    return 0;
}
