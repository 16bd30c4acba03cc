// The CPU time the EDS helper may have grows with what its stream has moved,
// and the time it may go without a mark with what its post-processor holds,
// both up to what the output bound earns: the bounds themselves, and the
// helper and the application keeping to them; a stream that earns more than
// the base written whole, one slower than its share ended though it marks
// progress, a post-processor long at work on a block not taken for a loop.
#include "classic/edsunpack.h"
#include "edsfiles.h"
#include "machinealone.h"
#include "zpaqpacking.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>

#include <sys/resource.h>

namespace {
// CPU time of the children this process has waited for (the helpers), in ms.
qint64 childrenCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}
}

class TstEdsUnpackAllowance : public QObject {
    Q_OBJECT
private slots:
    // A model may decode for ever without writing: what it moves or holds
    // past the output bound earns it nothing more.
    void boundsStopAtTheOutputBound_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("allowanceMs"); // on a base of 1000 ms
        QTest::addColumn<qint64>("quietMs");     // on a base of 300 ms
        const qint64 allowance = 1000 + 16 * qint64(kEdsUnpackMsPerMiB);
        const qint64 quiet = 300 + 16 * qint64(kEdsUnpackHeldMsPerMiB);
        QTest::newRow("nothing") << qint64(0) << qint64(1000) << qint64(300);
        QTest::newRow("the output bound") << qint64(kEdsUnpackOutputBytes) << allowance << quiet;
        QTest::newRow("a byte past it") << qint64(kEdsUnpackOutputBytes) + 1 << allowance << quiet;
        QTest::newRow("terabytes past it") << (qint64(1) << 42) << allowance << quiet;
        QTest::newRow("a count gone wrong") << qint64(-1) << qint64(1000) << qint64(300);
    }
    void boundsStopAtTheOutputBound()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, allowanceMs);
        QFETCH(qint64, quietMs);
        QCOMPARE(qint64(edsUnpackAllowanceMs(1000, bytes)), allowanceMs);
        QCOMPARE(qint64(edsUnpackQuietMs(300, bytes)), quietMs);
    }

    // On a base of 1 s: a model a few times faster than the share per byte
    // takes far more than the base, the helper's own limit included, and is
    // written whole; one far slower is ended on its CPU time soon after the
    // base, long before the quiet bound, its allowance grown a little. The
    // wall-clock net is only four times that allowance, which a loaded
    // machine could run out first: that row has the machine to itself.
    void helperKeepsToItsAllowance_data()
    {
        QTest::addColumn<int>("rounds"); // of the slow model, for every byte
        QTest::addColumn<int>("textBytes");
        QTest::addColumn<int>("result");
        QTest::newRow("earns more than the base") << 4 << 250000 << int(EdsUnpackOutcome::Written);
        QTest::newRow("slower than its share") << 255 << 3000 << int(EdsUnpackOutcome::TimedOut);
    }
    void helperKeepsToItsAllowance()
    {
        QFETCH(int, rounds);
        QFETCH(int, textBytes);
        QFETCH(int, result);
        QUILL_ROW_ALONE(result == EdsUnpackOutcome::TimedOut);
        const int baseMs = 1000;
        QByteArray text;
        while (text.size() < textBytes)
            text += fixture();
        text.truncate(textBytes);
        const QByteArray packed = slowModelStream(text, rounds);
        QVERIFY(!packed.isEmpty());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.eds"));
        const qint64 cpuBefore = childrenCpuMs();
        const EdsUnpackOutcome outcome = unpackEdsInHelper(QStringLiteral(QUILL_EDS_UNPACKER), packed, path, baseMs);
        const qint64 cpuMs = childrenCpuMs() - cpuBefore;
        const QString took = QStringLiteral("CPU %1 ms, bound %2 ms").arg(cpuMs).arg(outcome.boundMs);
        QVERIFY2(int(outcome.result) == result, qPrintable(took));
        if (result == EdsUnpackOutcome::Written) {
            QCOMPARE(contents(path), text);
            // Past the helper's own first limit, a whole second, by half of it.
            QVERIFY2(cpuMs > 3 * baseMs / 2, qPrintable(took));
        } else {
            QVERIFY2(outcome.boundMs > baseMs && outcome.boundMs < edsUnpackAllowanceMs(baseMs, textBytes),
                     qPrintable(took));
            // About the bound: the clocks differ a little in what they count.
            QVERIFY2(cpuMs > outcome.boundMs - 200 && cpuMs < outcome.boundMs + 1000, qPrintable(took));
            QVERIFY(!QFile::exists(path));
        }
    }

    // libzpaq's BWT turns a block back only at its end, with no byte out
    // for a while the longer the block: 4 MiB of text at level 3 with a text
    // type takes about three times this quiet bound here before its first
    // byte, and is written whole.
    void postProcessorAtWorkIsNotStalled()
    {
        QByteArray text;
        while (text.size() < 4 * 1024 * 1024)
            text += fixture();
        const QByteArray packed = pack(text, "3,200,1");
        QVERIFY(packed.size() <= 102400);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.eds"));
        const EdsUnpackOutcome outcome =
            unpackEdsInHelper(QStringLiteral(QUILL_EDS_UNPACKER), packed, path, kEdsUnpackLimitMs, 300);
        QCOMPARE(int(outcome.result), int(EdsUnpackOutcome::Written));
        QCOMPARE(contents(path), text);
    }
};

QTEST_GUILESS_MAIN(TstEdsUnpackAllowance)
#include "tst_edsunpackallowance.moc"
