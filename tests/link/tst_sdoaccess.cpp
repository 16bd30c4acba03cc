// The synchronous SDO access and the link open/close sequence over a pty,
// against the simulated adapter with a CANopen device behind it.
#include "canopen/node.h"
#include "canopen/port.h"
#include "canopen/sdo.h"
#include "link/canlink.h"
#include "link/connectionsettings.h"
#include "link/sdoaccess.h"
#include "link/subindexcount.h"
#include "sim/simdevice.h"

#include <QDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <termios.h>
#include <thread>

namespace {
// Node id of the simulated device. Every request, probe and expected upload-initiate frame in
// these tests addresses it.
const uint8_t kDevice = 0x22;
// Abort code the "write to read-only" row expects when writing object 0x3004, which the device
// holds as read-only.
const uint32_t kReadOnly = 0x06010002;
using Clock = std::chrono::steady_clock;

// Whole milliseconds on the steady clock since t, truncated. Changes to the wall clock cannot
// stretch or shrink the timing bounds checked with it.
long msSince(Clock::time_point t)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Counts a directory's entries without "." and "..". On /proc/self/task and /proc/self/fd this
// gives the process's threads and open descriptors, which the leak checks compare before and
// after.
int entries(const char* dir)
{
    return QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
}

// n bytes, each the low 8 bits of start + i. For example, counting(3, 0x40) gives 40 41 42.
// Because neighbouring bytes differ, a dropped, doubled or shifted byte fails the comparison.
QByteArray counting(int n, int start = 1)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(start + i));
    return b;
}

// Upload initiates for the object that the host put on the wire.
int uploadInitiates(const SimAdapter& adapter, uint16_t index, uint8_t subIndex)
{
    // Builds the exact frame the host sends for this object, with id 0x600 plus the node id and
    // the index low byte first. It renders the frame as adapter text and drops the last character
    // so it matches the lines as the adapter stores them. The count is then how often that request
    // went out.
    CanFrame f;
    f.id = uint16_t(0x600 + kDevice);
    f.len = 8;
    f.data[0] = 0x40;
    f.data[1] = uint8_t(index);
    f.data[2] = uint8_t(index >> 8);
    f.data[3] = subIndex;
    return adapter.lines().count(QString::fromLatin1(SimAdapter::frameLine(f).chopped(1)));
}

// Little-endian two bytes: u16(0x0107) gives 07 01.
QByteArray u16(uint16_t v)
{
    QByteArray b;
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
    return b;
}

// A device on a pty with the link open to it, closed again before the
// device goes.
struct LinkedDevice {
    // Fills the device's dictionary before the link opens: 0x3000 is the four-byte domain the
    // writes overwrite, 0x3003 holds 71 bytes, 0x3004 is read-only, and 0x3005 has only sub-index
    // 1. The SDO client is pointed at the device only after a successful open. On failure, result
    // holds the code, and each test checks it first.
    explicit LinkedDevice(const QString& bitRate = "250000", int canBusAccess = 0)
    {
        SimCanDevice& d = sim.device;
        d.addObject(0x2000, 1, CO_UNSIGNED16, u16(0x0107));
        d.addObject(0x2001, 0, CO_UNSIGNED8, QByteArray(1, char(7)));
        d.addObject(0x2002, 0, CO_UNSIGNED8, QByteArray(1, char(3)));
        d.addObject(0x3000, 0, CO_DOMAIN, counting(4));
        d.addObject(0x3001, 0, CO_UNSIGNED32, QByteArray::fromHex("11223344"));
        d.addObject(0x3002, 0, CO_UNSIGNED32, QByteArray::fromHex("55667788"));
        d.addObject(0x3003, 0, CO_DOMAIN, counting(71));
        d.addObject(0x3004, 0, CO_UNSIGNED32, QByteArray::fromHex("01020304"), SimCanDevice::ReadOnly);
        d.addObject(0x3005, 1, CO_UNSIGNED8, QByteArray(1, char(1)));
        // Records each message with "+" when ok and "-" otherwise, so a test can compare the whole
        // log as one list.
        result = openCanLink(sim.adapter.slavePath(), canBusAccess, bitRate,
                             [this](const QString& m, bool ok) { log << (ok ? "+" : "-") + m; });
        if (result == CAN_LINK_OPEN)
            pointSdoClientAt(kDevice);
    }
    // The body runs before the members are destroyed, so sim (the pty and its device) still exists
    // while the link closes.
    ~LinkedDevice() { closeCanLink(nullptr); }
    // Declared first, so it is built before the constructor body fills its device and opens its
    // pty.
    SimDeviceOnPty sim{kDevice};
    // Stays CAN_LINK_NO_PORT only until the constructor stores the open's result.
    CanLinkResult result = CAN_LINK_NO_PORT;
    QStringList log;
};
}

class TstSdoAccess : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function. It puts both SDO timing knobs back to 0, so a delay or bound
    // that one test sets does not carry into the next.
    void init()
    {
        setSdoDelayBeforeWaitMs(0);
        setSdoStackWaitMs(0);
    }

    // Each row gives the bit-rate text and bus-access flag handed to openCanLink, the bit-rate
    // command expected on the line, and the expected termios speed. Access 0 opens at B4800 and
    // access 1 at B2400. A rate outside the table still sends a command: 50000 gives "S2".
    void openSendsOpenBitRateAndBootUp_data()
    {
        QTest::addColumn<QString>("bitRate");
        QTest::addColumn<int>("access");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("speed");
        QTest::newRow("250k, bus access") << "250000" << 0 << "S5" << int(B4800);
        QTest::newRow("1M, no bus access") << "1000000" << 1 << "S8" << int(B2400);
        QTest::newRow("unknown rate") << "50000" << 0 << "S2" << int(B4800);
    }
    void openSendsOpenBitRateAndBootUp()
    {
        QFETCH(QString, bitRate);
        QFETCH(int, access);
        QFETCH(QString, command);
        QFETCH(int, speed);
        // Counted before the link exists. After the block destroys it, the count must return,
        // which shows the link's threads were joined.
        const int threads = entries("/proc/self/task");
        {
            LinkedDevice link(bitRate, access);
            QCOMPARE(link.result, CAN_LINK_OPEN);
            QVERIFY(isCanLinkOpen());
            // Open, bit-rate command and boot-up frame, in that order.
            QVERIFY(link.sim.adapter.waitForLines(3, 5000));
            QCOMPARE(link.sim.adapter.lines().mid(0, 3), (QStringList{"O", command, "t7011" "00"}));
            termios tio;
            // The master end of the pty reports the line speed the link set on its own end.
            QCOMPARE(tcgetattr(link.sim.adapter.masterFd(), &tio), 0);
            QCOMPARE(int(cfgetispeed(&tio)), speed);
            // A successful open logs nothing, not even with "+".
            QVERIFY(link.log.isEmpty());

            // Closed explicitly so the "C" line can be checked here. The destructor's second close
            // then finds nothing open.
            QVERIFY(closeCanLink(nullptr));
            QVERIFY(!isCanLinkOpen());
            // The "C" line reaches the adapter asynchronously, hence the retrying compare.
            QTRY_COMPARE(link.sim.adapter.lines().last(), QString("C"));
            QVERIFY(!link.sim.adapter.channelOpen());
        }
        // A joined thread leaves the task list a moment after the join.
        QTRY_COMPARE_WITH_TIMEOUT(entries("/proc/self/task"), threads, 2000);
    }

    // A bare name gets "/dev/" in front: "ttyNoSuchAdapter" is tried as "/dev/ttyNoSuchAdapter",
    // and "COM3" likewise. An empty name fails before any path is tried. /dev/null exists but is
    // no terminal, so it fails with ENOTTY. The reasons are built from strerror so they match the
    // system's wording.
    void openFailureIsLoggedAndLeavesNothingOpen_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("reason"); // as the system gives it
        const QString noEntry = QString::fromLocal8Bit(std::strerror(ENOENT));
        QTest::newRow("no such path") << "/nonexistent/ttyUSB9" << "/nonexistent/ttyUSB9: " + noEntry;
        QTest::newRow("no such device name") << "ttyNoSuchAdapter" << "/dev/ttyNoSuchAdapter: " + noEntry;
        QTest::newRow("windows name") << "COM3" << "/dev/COM3: " + noEntry;
        QTest::newRow("empty") << "" << "no such port: ''";
        QTest::newRow("not a terminal") << "/dev/null" << "/dev/null: " + QString::fromLocal8Bit(std::strerror(ENOTTY));
    }
    void openFailureIsLoggedAndLeavesNothingOpen()
    {
        QFETCH(QString, port);
        QFETCH(QString, reason);
        const int threads = entries("/proc/self/task");
        QStringList log;
        QString portFailure;
        // The fifth argument receives the bare reason. The log line is a fixed prefix followed by
        // the same reason.
        QCOMPARE(openCanLink(
                     port, 0, "250000", [&](const QString& m, bool ok) { log << (ok ? "+" : "-") + m; }, &portFailure),
                 CAN_LINK_NO_PORT);
        QCOMPARE(log, QStringList{"-Не удалось установить usb-can соединение. " + reason});
        QCOMPARE(portFailure, reason);
        QVERIFY(!isCanLinkOpen());
        // A failed open must not leave a thread behind.
        QTRY_COMPARE_WITH_TIMEOUT(entries("/proc/self/task"), threads, 2000);
        // Nothing open: a request fails at once, not at its bound; close has
        // nothing to do.
        const auto start = Clock::now();
        // The 3000 ms bound is only an upper limit. The check after it requires the failure within
        // 1000 ms.
        QVERIFY(!sdoReadOnce(kDevice, 0x2001, 0, CO_UNSIGNED8, 3000).ok);
        QVERIFY2(msSince(start) < 1000, qPrintable(QString::number(msSince(start))));
        // Closing with nothing open still reports success.
        QVERIFY(closeCanLink(nullptr));
    }

    // The lengths sit on both sides of 4 bytes, of multiples of the 7 data bytes an SDO segment
    // carries, and of 70, the largest value the buffer holds.
    void readsAndWritesEveryLength_data()
    {
        QTest::addColumn<int>("length");
        for (int n : {1, 2, 3, 4, 5, 7, 8, 14, 15, 69, 70})
            QTest::addRow("%d bytes", n) << n;
    }
    void readsAndWritesEveryLength()
    {
        QFETCH(int, length);
        LinkedDevice link;
        QCOMPARE(link.result, CAN_LINK_OPEN);
        // Values start at 0x40, so they differ from the 01 02 03 04 the object held before.
        const QByteArray value = counting(length, 0x40);
        const SdoOutcome written = sdoWrite(kDevice, 0x3000, 0, CO_DOMAIN, value, 800);
        QVERIFY(written.ok);
        QCOMPARE(written.abortCode, 0u);
        QCOMPARE(link.sim.device.value(0x3000, 0), value);
        // sdoExchange() exposes the last exchange: success is 1 after the write, and after the
        // read resultLength is the byte count.
        QCOMPARE(sdoExchange().success, uint8_t(1));

        const SdoOutcome read = sdoRead(kDevice, 0x3000, 0, CO_DOMAIN, 800);
        QVERIFY(read.ok);
        QCOMPARE(read.data, value);
        QCOMPARE(sdoExchange().resultLength, uint32_t(length));
        // "At least", because retries can put more than one request per transfer on the line.
        QCOMPARE(link.sim.device.requestsSeen() >= 2, true);
    }

    // The rows without knob rely on the device's own checks: a write to read-only 0x3004, missing
    // object 0x4444, sub-index 9 where 0x3005 has only 1, and two bytes written to the four-byte
    // 0x3001. The knob rows make the device abort with a chosen code. A code with no name maps to
    // an empty string.
    void abortCodesReachTheCallerByName_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("sub");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("knob"); // the device is told to abort with the code
        QTest::newRow("write to read-only") << true << 0x3004 << 0 << kReadOnly << "OD_WRITE_NOT_ALLOWED" << false;
        QTest::newRow("no such object") << false << 0x4444 << 0 << 0x06020000u << "OD_NO_SUCH_OBJECT" << false;
        QTest::newRow("no such sub-index") << false << 0x3005 << 9 << 0x06090011u << "OD_NO_SUCH_SUBINDEX" << false;
        QTest::newRow("wrong length") << true << 0x3001 << 0 << 0x06070010u << "OD_LENGTH_DATA_INVALID" << false;
        QTest::newRow("general error") << false << 0x3002 << 0 << 0x08000000u << "SDOABT_GENERAL_ERROR" << true;
        QTest::newRow("code without a name") << false << 0x3001 << 0 << 0x06040047u << "" << true;
    }
    void abortCodesReachTheCallerByName()
    {
        QFETCH(bool, write);
        QFETCH(int, index);
        QFETCH(int, sub);
        QFETCH(uint, code);
        QFETCH(QString, name);
        QFETCH(bool, knob);
        LinkedDevice link;
        QCOMPARE(link.result, CAN_LINK_OPEN);
        if (knob)
            link.sim.device.setAbort(uint16_t(index), uint8_t(sub), code);
        // Two bytes for 0x3001 so the length check fails. Four bytes fit the other objects.
        const QByteArray value = index == 0x3001 ? counting(2) : counting(4);
        // The Once variants make a single exchange, so the outcome's abort code is the device's
        // own.
        const SdoOutcome out = write ? sdoWriteOnce(kDevice, uint16_t(index), uint8_t(sub), CO_UNSIGNED32, value, 800)
                                     : sdoReadOnce(kDevice, uint16_t(index), uint8_t(sub), CO_UNSIGNED32, 800);
        QVERIFY(!out.ok);
        QCOMPARE(out.abortCode, code);
        QCOMPARE(sdoExchange().success, uint8_t(0));
        QCOMPARE(sdoExchange().abortCode, code);
        QCOMPARE(sdoAbortCodeName(out.abortCode), name);
        // The refused write left the read-only value as the constructor stored it.
        if (index == 0x3004)
            QCOMPARE(link.sim.device.value(0x3004, 0), QByteArray::fromHex("01020304"));
        // The aborted line is free again.
        QVERIFY(sdoReadOnce(kDevice, 0x2001, 0, CO_UNSIGNED8, 800).ok);
    }

    void oversizeValuesFailWithoutHarm()
    {
        LinkedDevice link;
        QCOMPARE(link.result, CAN_LINK_OPEN);
        // 71 bytes do not fit the 70-byte buffer: a local failure, line freed.
        const SdoOutcome big = sdoReadOnce(kDevice, 0x3003, 0, CO_DOMAIN, 800);
        // An abort code of 0 marks a failure found on the host, not one the device reported. No
        // partial data is returned.
        QVERIFY(!big.ok);
        QCOMPARE(big.abortCode, 0u);
        QVERIFY(big.data.isEmpty());
        // The next read gets 0x2001's stored 7, so the failed read left the line free.
        QCOMPARE(sdoReadOnce(kDevice, 0x2001, 0, CO_UNSIGNED8, 800).data, QByteArray(1, char(7)));

        // Writes the buffer cannot hold, or of nothing, never reach the bus.
        const int seen = link.sim.device.requestsSeen();
        // 71 bytes with one try, 1000 bytes with retries, and an empty value are all refused
        // before sending.
        QVERIFY(!sdoWriteOnce(kDevice, 0x3000, 0, CO_DOMAIN, counting(71), 800).ok);
        QVERIFY(!sdoWrite(kDevice, 0x3000, 0, CO_DOMAIN, counting(1000), 800).ok);
        QVERIFY(!sdoWriteOnce(kDevice, 0x3000, 0, CO_DOMAIN, QByteArray(), 800).ok);
        // Nor do requests to ids that are no node id.
        for (uint8_t id : {uint8_t(0), uint8_t(128), uint8_t(245), uint8_t(255)}) {
            // Node ids run from 1 to 127, so these ids are refused for reads and probes alike.
            QVERIFY(!sdoReadOnce(id, 0x2001, 0, CO_UNSIGNED8, 800).ok);
            QVERIFY(!probeCanDevice(id).ok);
        }
        // Gives any frame that did go out time to reach the device before the count is compared.
        QTest::qWait(50);
        QCOMPARE(link.sim.device.requestsSeen(), seen);
        // 0x3000 still holds the four bytes the constructor stored.
        QCOMPARE(link.sim.device.value(0x3000, 0), counting(4));
    }

    void storedEdsComesWhole()
    {
        LinkedDevice link;
        QCOMPARE(link.result, CAN_LINK_OPEN);
        const QByteArray eds = counting(2000);
        // Added after the link is open; the device serves it from then on.
        link.sim.device.addObject(0x1021, 0, CO_DOMAIN, eds);
        // 2000 bytes, far past the 70 the other reads can hold, must come back intact.
        const SdoOutcome out = sdoReadEdsOnce(kDevice, SDO_WAIT_STACK_TIMEOUT);
        QVERIFY(out.ok);
        QCOMPARE(out.data, eds);
    }

    void answerBeforeTheWaitStillWakes()
    {
        LinkedDevice link;
        QCOMPARE(link.result, CAN_LINK_OPEN);
        // A first read at no delay shows the line works before the delay is added.
        QVERIFY(sdoReadOnce(kDevice, 0x2001, 0, CO_UNSIGNED8, 800).ok);
        // The device answers within a millisecond; the requester only starts
        // waiting 150 ms after scheduling, long after the completion. A lost
        // wake-up would cost the whole bound.
        setSdoDelayBeforeWaitMs(150);
        // Three rounds, each of which must end in under half its 4000 ms bound.
        for (int i = 0; i < 3; ++i) {
            const auto start = Clock::now();
            const SdoOutcome out = sdoReadOnce(kDevice, 0x3001, 0, CO_UNSIGNED32, 4000);
            QVERIFY(out.ok);
            QCOMPARE(out.data, QByteArray::fromHex("11223344"));
            QVERIFY2(msSince(start) < 2000, qPrintable(QString::number(msSince(start))));
        }
    }

    // At 1000 ms the device holds back the next answer, so the late answer arrives during that
    // request. At 0 the test waits for the late answer to be handled before asking again.
    void lateAnswerNeverBecomesTheNextResult_data()
    {
        QTest::addColumn<int>("nextDelayMs");
        // The late answer lands while the next request waits, or between two.
        QTest::newRow("during the next request") << 1000;
        QTest::newRow("before the next request") << 0;
    }
    void lateAnswerNeverBecomesTheNextResult()
    {
        QFETCH(int, nextDelayMs);
        // The first request gives up well before its answer comes, and the
        // next ones wait far longer than the device takes: a slow machine
        // moves neither past the other.
        const int giveUpMs = 400, lateMs = 1200;
        LinkedDevice link;
        QCOMPARE(link.result, CAN_LINK_OPEN);
        // 0x3001 answers after 1200 ms, well after the 400 ms give-up.
        link.sim.device.setDelay(0x3001, 0, lateMs);
        link.sim.device.setDelay(0x3002, 0, nextDelayMs);
        const auto start = Clock::now();
        // Gives up locally, so the abort code stays 0.
        const SdoOutcome given = sdoReadOnce(kDevice, 0x3001, 0, CO_UNSIGNED32, giveUpMs);
        QVERIFY(!given.ok);
        QCOMPARE(given.abortCode, 0u);
        const long gaveUp = msSince(start);
        // Around its own bound (10 ms slack below) and before the late answer could arrive.
        QVERIFY2(gaveUp >= giveUpMs - 10 && gaveUp < lateMs, qPrintable(QString::number(gaveUp)));
        // The device answers nothing else meanwhile: the next frame the host
        // deals with is the late answer.
        const uint32_t dispatched = canFramesDispatched();
        // Waits until exactly one more frame is handled, so the late answer lands between
        // requests.
        if (nextDelayMs == 0)
            QTRY_COMPARE_WITH_TIMEOUT(canFramesDispatched(), dispatched + 1, 5000); // came and went
        // The line was freed by the give-up: the next request starts at once.
        for (int i = 0; i < 2; ++i) {
            // The bound exceeds the device's delay by 3000 ms. Both rounds must return 0x3002's
            // value, never 0x3001's 11223344.
            const SdoOutcome next = sdoReadOnce(kDevice, 0x3002, 0, CO_UNSIGNED32, nextDelayMs + 3000);
            QVERIFY(next.ok);
            QCOMPARE(next.data, QByteArray::fromHex("55667788"));
        }
        // Shows the late answer's moment fell inside the test, so it really was offered as a
        // result.
        QVERIFY(msSince(start) >= lateMs);
    }

    // Row 1: three tries of 800 ms take about 2400 ms, accepted from 2380 up to 3400 ms. Row 2:
    // with SDO_WAIT_STACK_TIMEOUT and no injected bound, one try lasts 3000 ms. Row 3:
    // setSdoStackWaitMs(400) caps each of two tries at 400 ms.
    void silentDeviceCostsEachTryItsBound_data()
    {
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<int>("tries");
        QTest::addColumn<int>("injectedBound");
        QTest::addColumn<int>("perTryMs");
        QTest::newRow("time-limited, three tries") << 800 << 3 << 0 << 800;
        QTest::newRow("stack time-out") << int(SDO_WAIT_STACK_TIMEOUT) << 1 << 0 << 3000;
        QTest::newRow("bound when no time-out comes") << int(SDO_WAIT_STACK_TIMEOUT) << 2 << 400 << 400;
    }
    void silentDeviceCostsEachTryItsBound()
    {
        QFETCH(int, waitMs);
        QFETCH(int, tries);
        QFETCH(int, injectedBound);
        QFETCH(int, perTryMs);
        LinkedDevice link;
        QCOMPARE(link.result, CAN_LINK_OPEN);
        setSdoStackWaitMs(injectedBound);
        link.sim.device.setSilent(true);
        // Earlier initiates for 0x2001 are taken as the baseline.
        const int seen = uploadInitiates(link.sim.adapter, 0x2001, 0);
        const auto start = Clock::now();
        const SdoOutcome out = sdoRead(kDevice, 0x2001, 0, CO_UNSIGNED8, waitMs, tries);
        const long took = msSince(start);
        QVERIFY(!out.ok);
        QCOMPARE(out.abortCode, 0u);
        // 20 ms of slack below the expected total and 1000 ms above.
        QVERIFY2(took >= tries * perTryMs - 20 && took < tries * perTryMs + 1000, qPrintable(QString::number(took)));
        // One initiate per try; the aborts that end the tries do not count.
        QTRY_COMPARE(uploadInitiates(link.sim.adapter, 0x2001, 0), seen + tries);
        // Every try left the line free for the next request: it is answered
        // at once, not after a stack time-out.
        link.sim.device.setSilent(false);
        const auto again = Clock::now();
        // Waits for the stack's time-out yet must answer within 1500 ms, which proves no try left
        // the line busy.
        QCOMPARE(sdoReadOnce(kDevice, 0x2001, 0, CO_UNSIGNED8, SDO_WAIT_STACK_TIMEOUT).data, QByteArray(1, char(7)));
        QVERIFY2(msSince(again) < 1500, qPrintable(QString::number(msSince(again))));
    }

    // A wait without limit lasts as long as the device keeps the transfer
    // going; a device that stops still ends it through the stack's time-out.
    void longTransferEndsWithTheDevice_data()
    {
        QTest::addColumn<int>("stopAfter"); // frames the device answers, -1: all
        QTest::newRow("50 KB read through") << -1;
        QTest::newRow("device stops mid-transfer") << 300;
    }
    void longTransferEndsWithTheDevice()
    {
        QFETCH(int, stopAfter);
        LinkedDevice link;
        QCOMPARE(link.result, CAN_LINK_OPEN);
        // 50 × 1024 = 51200 bytes.
        const QByteArray eds = counting(50 * 1024);
        link.sim.device.addObject(0x1021, 0, CO_DOMAIN, eds);
        const int seen = link.sim.device.requestsSeen();
        SdoOutcome out;
        // The read runs in its own thread so this one can watch the device's requests and silence
        // it mid-transfer.
        std::thread requester([&] { out = sdoReadEdsOnce(kDevice, SDO_WAIT_STACK_TIMEOUT); });
        Clock::time_point stopped;
        bool reached = true;
        if (stopAfter >= 0) {
            // Silences the device once it has seen 300 more requests. The time-out is measured
            // from that moment.
            reached = QTest::qWaitFor([&] { return link.sim.device.requestsSeen() >= seen + stopAfter; }, 5000);
            link.sim.device.setSilent(true);
            stopped = Clock::now();
        }
        // Joined before any check returns early, since destroying a joinable std::thread
        // terminates the program.
        requester.join();
        QVERIFY(reached);
        if (stopAfter < 0) {
            QVERIFY(out.ok);
            QCOMPARE(out.data, eds);
            return;
        }
        const long took = msSince(stopped);
        QVERIFY(!out.ok);
        QCOMPARE(out.abortCode, 0u);
        // 100 ms slack below, because the device's last answer may come before the stopped mark is
        // taken.
        QVERIFY2(took >= SDO_TIMEOUT_MS - 100 && took < SDO_TIMEOUT_MS + 1000, qPrintable(QString::number(took)));
        // After the time-out, a normal read succeeds again, so the line was freed.
        link.sim.device.setSilent(false);
        QVERIFY(sdoReadOnce(kDevice, 0x2001, 0, CO_UNSIGNED8, 800).ok);
    }

    void closeWakesAWaitingRequester()
    {
        LinkedDevice link;
        QCOMPARE(link.result, CAN_LINK_OPEN);
        link.sim.device.setSilent(true);
        const int seen = link.sim.device.requestsSeen();
        SdoOutcome out;
        // Preset to true, so the later !out.ok passes only if the request itself reported failure.
        out.ok = true;
        long took = 0;
        std::thread requester([&] {
            const auto start = Clock::now();
            out = sdoReadOnce(kDevice, 0x2001, 0, CO_UNSIGNED8, SDO_WAIT_STACK_TIMEOUT);
            took = msSince(start);
        });
        // The request is on the line: its requester waits for the answer.
        const bool onLine = QTest::qWaitFor([&] { return link.sim.device.requestsSeen() > seen; }, 5000);
        // Despite the unlimited wait, the requester must come back within a second of the close.
        QVERIFY(closeCanLink(nullptr));
        // Joined before the checks, since destroying a joinable std::thread terminates the
        // program.
        requester.join();
        QVERIFY(onLine);
        QVERIFY(!out.ok);
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    }

    void concurrentRequestersEachGetTheirOwnAnswer()
    {
        LinkedDevice link;
        QCOMPARE(link.result, CAN_LINK_OPEN);
        // Counts failures and answers that carry the other object's value; both threads add to it.
        std::atomic<int> wrong{0};
        auto reader = [&](uint16_t index, const QByteArray& expected) {
            for (int i = 0; i < 40; ++i) {
                const SdoOutcome out = sdoRead(kDevice, index, 0, CO_UNSIGNED32, 800);
                if (!out.ok || out.data != expected)
                    ++wrong;
            }
        };
        // Two threads, 40 reads each, on two objects whose values differ, so a crossed answer
        // shows at once.
        std::thread a(reader, 0x3001, QByteArray::fromHex("11223344"));
        std::thread b(reader, 0x3002, QByteArray::fromHex("55667788"));
        a.join();
        b.join();
        QCOMPARE(wrong.load(), 0);
    }

    // "2001" and "0x2002" read sub-index 0 of those objects, giving 7 and 3. For missing 0x4444,
    // three requests go out and all fail. Bad hex, a value past 16 bits, or no chosen node id send
    // nothing and give 0.
    void probeAndSubIndexCount_data()
    {
        QTest::addColumn<QString>("indexText");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("nodeId"); // as the connection settings hold it
        QTest::newRow("plain hex") << "2001" << 7 << 1 << int(kDevice);
        QTest::newRow("0x prefix") << "0x2002" << 3 << 1 << int(kDevice);
        QTest::newRow("aborted three times") << "4444" << 0 << 3 << int(kDevice);
        QTest::newRow("not hex") << "20z1" << 0 << 0 << int(kDevice);
        QTest::newRow("beyond 16 bits") << "12001" << 0 << 0 << int(kDevice);
        QTest::newRow("no node id chosen") << "2001" << 0 << 0 << int(kNodeIdUnset);
    }
    void probeAndSubIndexCount()
    {
        QFETCH(QString, indexText);
        QFETCH(int, count);
        QFETCH(int, requests);
        QFETCH(int, nodeId);
        LinkedDevice link;
        QCOMPARE(link.result, CAN_LINK_OPEN);
        // The probe's answer comes back as two bytes, 07 01.
        const SdoOutcome probe = probeCanDevice(kDevice);
        QVERIFY(probe.ok);
        QCOMPARE(probe.data, QByteArray::fromHex("0701"));

        QStringList log;
        const int seen = link.sim.device.requestsSeen();
        // getAutoGenSubsCnt takes the node id from the connection settings, not from an argument.
        // The id is set back to kNodeIdUnset right after.
        connectionSettings().nodeId = uint8_t(nodeId);
        QCOMPARE(getAutoGenSubsCnt(indexText, [&](const QString& m, bool ok) { log << (ok ? "+" : "-") + m; }), count);
        connectionSettings().nodeId = kNodeIdUnset;
        QCOMPARE(link.sim.device.requestsSeen(), seen + requests);
        // A count of 0 logs one failure line ending in the index text as given; a non-zero count
        // logs nothing.
        if (count)
            QVERIFY(log.isEmpty());
        else
            QCOMPARE(log, QStringList{"-Не удалось считать количество субиндексов для индекса: " + indexText});
    }

    void cyclesLeakNothing()
    {
        // One device and pty for every cycle, so each open reaches the same adapter and its line
        // history adds up.
        SimDeviceOnPty sim(kDevice);
        sim.device.addObject(0x2001, 0, CO_UNSIGNED8, QByteArray(1, char(7)));
        // True only if open, read and close all succeed. Once the open succeeds, the close runs
        // even if the read fails.
        auto cycle = [&] {
            if (openCanLink(sim.adapter.slavePath(), 0, "250000", nullptr) != CAN_LINK_OPEN)
                return false;
            pointSdoClientAt(kDevice);
            const bool read = sdoReadOnce(kDevice, 0x2001, 0, CO_UNSIGNED8, 800).ok;
            return closeCanLink(nullptr) && read;
        };
        QVERIFY(cycle()); // lazily created things exist before counting
        // Counted after the warm-up cycle, so things it created lazily are already included.
        const int fds = entries("/proc/self/fd"), threads = entries("/proc/self/task");
        for (int i = 0; i < 20; ++i)
            QVERIFY(cycle());
        QCOMPARE(entries("/proc/self/fd"), fds);
        QTRY_COMPARE_WITH_TIMEOUT(entries("/proc/self/task"), threads, 2000);
        // One boot-up frame per open: the warm-up plus twenty cycles gives 21.
        QCOMPARE(sim.adapter.lines().filter("t7011" "00").size(), 21);
    }
};

QTEST_GUILESS_MAIN(TstSdoAccess)
#include "tst_sdoaccess.moc"
