// The stack against the simulated device over a pseudo-terminal: the real
// adapter driver, the real timer thread, the device's own SDO server.
#include "canopen/nmt.h"
#include "canopen/od.h"
#include "canopen/port.h"
#include "canopen/sdo.h"
#include "canopen/timer.h"
#include "canopen/tooldict.h"
#include "link/slcanadapter.h"
#include "sim/simdevice.h"

#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
// Node ID of the simulated device; every SDO request below is addressed to it.
const uint8_t kDevice = 0x20;
std::unique_ptr<SimDeviceOnPty> sim;

// One transfer's end: the state the stack reports, or 0xEE when the request could not start and
// 0xFF when no completion came in time.
struct Outcome {
    uint8_t state = 0;
    uint32_t abortCode = 0;
    QByteArray value;
};
// doneMutex guards done and outcome, which the completion callbacks write and the waiting test
// thread reads.
std::mutex doneMutex;
std::condition_variable doneCond;
bool done = false;
Outcome outcome;

// The result is stored and done set before the notify, so a wait that begins after the completion
// still sees it through its predicate.
void finish(const Outcome& o)
{
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        outcome = o;
        done = true;
    }
    doneCond.notify_all();
}

// Completions as the synchronous access has them: take the result, free the line.
void readDone(CanOpenNode* node, uint8_t nodeId)
{
    Outcome o;
    // size goes in as the buffer's capacity and comes back as the bytes received, which then cut
    // the buffer down.
    QByteArray buf(SDO_MAX_RECEIVE, '\0');
    uint32_t size = uint32_t(buf.size());
    o.state = sdoReadResult(node, nodeId, buf.data(), &size, &o.abortCode);
    o.value = buf.left(int(size));
    closeSdoTransfer(node, nodeId, SDO_CLIENT);
    finish(o);
}

void writeDone(CanOpenNode* node, uint8_t nodeId)
{
    Outcome o;
    o.state = sdoWriteResult(node, nodeId, &o.abortCode);
    closeSdoTransfer(node, nodeId, SDO_CLIENT);
    finish(o);
}

// Returns false on time-out without touching *out, which is how the callers keep their 0xFF.
bool waitDone(int ms, Outcome* out)
{
    std::unique_lock<std::mutex> lock(doneMutex);
    if (!doneCond.wait_for(lock, std::chrono::milliseconds(ms), [] { return done; }))
        return false;
    *out = outcome;
    return true;
}

// done is cleared before the request starts, so a completion left from an earlier transfer is not
// taken for this one; the stack lock is held only while starting the request, and the wait comes
// after its scope ends.
Outcome readObject(uint16_t index, uint8_t sub, int waitMs = 10000)
{
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        done = false;
    }
    {
        CanOpenLock lock;
        if (sdoReadRemote(&toolNode, kDevice, index, sub, CO_DOMAIN, readDone, 0) != 0)
            return Outcome{0xEE, 0, {}};
    }
    Outcome o{0xFF, 0, {}};
    waitDone(waitMs, &o);
    return o;
}

Outcome writeObject(uint16_t index, uint8_t sub, const QByteArray& value, int waitMs = 10000)
{
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        done = false;
    }
    {
        CanOpenLock lock;
        if (sdoWriteRemote(&toolNode, kDevice, index, sub, uint32_t(value.size()), CO_DOMAIN, value.constData(),
                           writeDone, 0) != 0)
            return Outcome{0xEE, 0, {}};
    }
    Outcome o{0xFF, 0, {}};
    waitDone(waitMs, &o);
    return o;
}

// Start callback of the timer loop: the tool node takes node ID 1 and enters initialisation, from
// which initTestCase waits up to 2 s for pre-operational.
void startUp(CanOpenNode*, uint32_t)
{
    assignNodeId(&toolNode, 1);
    setNodeState(&toolNode, NMT_INITIALISATION);
}

// Exit callback; cleanupTestCase checks the stopped state right after the loop stops.
void exitNode(CanOpenNode*, uint32_t)
{
    setNodeState(&toolNode, NMT_STOPPED);
}

// nmtState is read under the stack lock because the timer thread changes it.
uint32_t toolState()
{
    CanOpenLock lock;
    return toolNode.nmtState;
}

// Byte i is (i * 7 + seed) & 0xFF, so pattern(3, 2) is 02 09 10; the initial value and each write
// use different seeds, so a read-back shows which one the device holds.
QByteArray pattern(int n, int seed)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char((i * 7 + seed) & 0xFF));
    return b;
}

// The device's objects: one per size, fixed types where a type has that size.
struct SizedObject {
    uint8_t sub;
    uint8_t type;
    int size;
};
// Sizes from 1 to 8 bytes under types fixed to that size, plus 70 bytes under type 0x0F, the only
// object readAndWrite lets grow.
const SizedObject kSized[] = {{1, 0x05, 1}, {2, 0x06, 2}, {3, 0x07, 4}, {4, 0x18, 5},
                              {5, 0x1A, 7}, {6, 0x1B, 8}, {7, 0x0F, 70}};
// 50 KiB, far beyond one frame's payload; its transfers get a 60 s wait.
const int kDomainSize = 50 * 1024;
}

class TstSdoDevice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The port opens on the pty the simulator created, and the tool node only reaches
        // pre-operational once the timer loop has run startUp.
        sim = std::make_unique<SimDeviceOnPty>(kDevice);
        QVERIFY(sim->adapter.ok());
        bindCanAdapterDriver();
        initCanOpenTimer();
        resetToolNode();
        const CanBoard board{sim->adapter.slavePath().toStdString(), "4800"};
        QVERIFY(openCanPort(&board, &toolNode));
        // Bit rate code 5 is what bootUpReachedTheDevice expects to see as the adapter's S5 line.
        QCOMPARE(int(setCanBitRate(toolNode.port, "5")), 0);
        startCanOpenTimerLoop(startUp);
        QTRY_COMPARE_WITH_TIMEOUT(toolState(), uint32_t(NMT_PRE_OPERATIONAL), 2000);
        CanOpenLock lock;
        // Takes the SDO client line to the device for the whole run, under the stack lock.
        claimSdoClient(&toolNode, kDevice);
    }
    void cleanupTestCase()
    {
        // exitNode runs as the loop stops, so the node is stopped by the time stopCanOpenTimerLoop
        // returns.
        stopCanOpenTimerLoop(exitNode);
        QCOMPARE(toolState(), uint32_t(NMT_STOPPED));
        closeCanPort(&toolNode);
        sim.reset();
        resetToolNode();
    }
    void init()
    {
        // Each test and each data row starts with no fault knobs set and the objects holding their
        // patterns, so values written earlier do not carry over.
        sim->device.clearFaults();
        for (const SizedObject& o : kSized)
            sim->device.addObject(0x2000, o.sub, o.type, pattern(o.size, o.sub));
        sim->device.addObject(0x2100, 1, 0x07, QByteArray::fromHex("11223344"));
        sim->device.addObject(0x2100, 2, 0x0F, pattern(70, 3));
        sim->device.addObject(0x2001, 0x0A, 0x07, QByteArray(4, '\0'));
    }

    void bootUpReachedTheDevice()
    {
        // The adapter's thread reads the lines in its own time.
        QTRY_VERIFY_WITH_TIMEOUT(sim->adapter.channelOpen(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->adapter.bitRateCode(), '5', 2000);
        // The first three lines must be channel open, the bit rate set in initTestCase, then the
        // tool node's boot-up frame, identifier 0x701 for node ID 1 with one zero data byte.
        QTRY_COMPARE(sim->adapter.lines().mid(0, 3), (QStringList{"O", "S5", "t701100"}));
    }

    void readAndWrite_data()
    {
        QTest::addColumn<int>("sub");
        QTest::addColumn<int>("size");
        for (const SizedObject& o : kSized)
            QTest::addRow("%d bytes", o.size) << int(o.sub) << o.size;
    }
    void readAndWrite()
    {
        QFETCH(int, sub);
        QFETCH(int, size);
        Outcome r = readObject(0x2000, uint8_t(sub));
        QCOMPARE(int(r.state), int(SDO_FINISHED));
        QCOMPARE(r.value, pattern(size, sub));
        const QByteArray fresh = pattern(size, 100 + sub);
        Outcome w = writeObject(0x2000, uint8_t(sub), fresh);
        QCOMPARE(int(w.state), int(SDO_FINISHED));
        QCOMPARE(sim->device.value(0x2000, uint8_t(sub)), fresh);
        r = readObject(0x2000, uint8_t(sub));
        QCOMPARE(r.value, fresh);
        // A size the object does not have is the device's to refuse.
        w = writeObject(0x2000, uint8_t(sub), fresh + "x");
        // Only sub 7 takes the extra byte; the others abort with 0x06070010, the CANopen
        // length-mismatch code, and keep the value just written.
        if (sub == 7) {
            QCOMPARE(int(w.state), int(SDO_FINISHED));
        } else {
            QCOMPARE(int(w.state), int(SDO_ABORTED_BY_PEER));
            QCOMPARE(w.abortCode, 0x06070010u);
            QCOMPARE(sim->device.value(0x2000, uint8_t(sub)), fresh);
        }
    }

    void largeDomain()
    {
        const QByteArray big = pattern(kDomainSize, 9);
        // The object starts empty, so the 50 KiB written is all the device then holds; a different
        // pattern set afterwards shows the read returns the device's data and not the bytes just
        // sent.
        sim->device.addObject(0x1021, 0, 0x0F, QByteArray());
        Outcome w = writeObject(0x1021, 0, big, 60000);
        QCOMPARE(int(w.state), int(SDO_FINISHED));
        QCOMPARE(sim->device.value(0x1021, 0), big);
        const QByteArray other = pattern(kDomainSize, 77);
        sim->device.setValue(0x1021, 0, other);
        Outcome r = readObject(0x1021, 0, 60000);
        QCOMPARE(int(r.state), int(SDO_FINISHED));
        QCOMPARE(r.value.size(), kDomainSize);
        QVERIFY(r.value == other);
    }

    void abortCodesReachTheCaller_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("sub");
        QTest::addColumn<uint>("knob");
        QTest::addColumn<uint>("code");
        QTest::newRow("abort knob") << 0x2100 << 1 << 0x06090030u << 0x06090030u;
        QTest::newRow("no such object") << 0x2345 << 0 << 0u << 0x06020000u;
        QTest::newRow("no such sub-index") << 0x2100 << 9 << 0u << 0x06090011u;
    }
    void abortCodesReachTheCaller()
    {
        QFETCH(int, index);
        QFETCH(int, sub);
        QFETCH(uint, knob);
        QFETCH(uint, code);
        // Only the first row sets an abort knob; the others name an index or sub-index the device
        // lacks and get its own refusal code.
        if (knob)
            sim->device.setAbort(uint16_t(index), uint8_t(sub), knob);
        Outcome r = readObject(uint16_t(index), uint8_t(sub));
        // Both directions must report the same code, and a refused read yields no bytes.
        QCOMPARE(int(r.state), int(SDO_ABORTED_BY_PEER));
        QCOMPARE(r.abortCode, code);
        QVERIFY(r.value.isEmpty());
        Outcome w = writeObject(uint16_t(index), uint8_t(sub), QByteArray::fromHex("01020304"));
        QCOMPARE(int(w.state), int(SDO_ABORTED_BY_PEER));
        QCOMPARE(w.abortCode, code);
    }

    // Each fault ends the transfer as a failure that names no value.
    void faultKnobs_data()
    {
        QTest::addColumn<QString>("knob");
        QTest::addColumn<bool>("write");
        QTest::addColumn<uint>("sentToDevice"); // the abort the host sent, 0 none
        QTest::newRow("wrong toggle, read") << "toggle" << false << 0x05030000u;
        QTest::newRow("wrong toggle, write") << "toggle" << true << 0x05030000u;
        QTest::newRow("short last segment") << "short" << false << 0x06070010u;
        QTest::newRow("answer naming another object") << "other" << false << 0x05040000u;
        QTest::newRow("silence") << "silence" << false << 0u;
    }
    void faultKnobs()
    {
        QFETCH(QString, knob);
        QFETCH(bool, write);
        QFETCH(uint, sentToDevice);
        // The device's list of received aborts grows across tests, so only the one added here is
        // checked.
        const size_t abortsBefore = sim->device.abortsReceived().size();
        if (knob == "toggle")
            sim->device.setWrongToggle(0x2100, 2);
        else if (knob == "short")
            sim->device.setShortLastSegment(0x2100, 2, 3);
        else if (knob == "other")
            sim->device.setAnswerOther(0x2100, 2, 0x2000, 7);
        else
            sim->device.setSilent(true);
        const QByteArray before = sim->device.value(0x2100, 2);
        Outcome o = write ? writeObject(0x2100, 2, pattern(70, 55)) : readObject(0x2100, 2);
        // Each fault ends the transfer on the host's side, so abortCode, which holds a peer's
        // abort, stays 0; the abort the host sent, if any, is checked at the device, and silence
        // sends none.
        QCOMPARE(int(o.state), int(SDO_ENDED_LOCALLY));
        QCOMPARE(o.abortCode, 0u);
        QVERIFY(o.value.isEmpty());
        if (sentToDevice) {
            // Polled because the abort reaches the device through the adapter's own thread.
            QTRY_COMPARE(sim->device.abortsReceived().size(), abortsBefore + 1);
            QCOMPARE(sim->device.abortsReceived().back(), sentToDevice);
        }
        if (!write)
            QCOMPARE(sim->device.value(0x2100, 2), before);
        // The line is free again: the next request goes through.
        sim->device.clearFaults();
        Outcome next = readObject(0x2000, 3);
        QCOMPARE(int(next.state), int(SDO_FINISHED));
        QCOMPARE(next.value, sim->device.value(0x2000, 3));
    }

    void slowAnswerInTimeAndLateAnswerDropped()
    {
        sim->device.setDelay(0x2100, 1, 300);
        Outcome r = readObject(0x2100, 1);
        QCOMPARE(int(r.state), int(SDO_FINISHED));
        QCOMPARE(r.value, QByteArray::fromHex("11223344"));
        // Past the time-out the answer comes while the next request runs,
        // and it is not taken for that request's value: a second past it, so
        // that a time-out late on a busy machine still comes first, and the
        // next answer due after it.
        sim->device.setDelay(0x2100, 1, SDO_TIMEOUT_MS + 1000);
        // Worked: this answer lands 1000 ms after the time-out ends the request, and the next
        // request starts then with its own answer due 1200 ms later, so the stale answer arrives
        // about 200 ms into it.
        r = readObject(0x2100, 1);
        QCOMPARE(int(r.state), int(SDO_ENDED_LOCALLY));
        sim->device.setDelay(0x2000, 3, 1200);
        r = readObject(0x2000, 3);
        QCOMPARE(int(r.state), int(SDO_FINISHED));
        QCOMPARE(r.value, sim->device.value(0x2000, 3));
    }

    void bootUpAfterSilence()
    {
        // Writing this object triggers the device's restart knob instead of an answer.
        sim->device.setRebootOnWrite(0x2001, 0x0A, 500);
        const QByteArray command = QByteArray::fromHex("01000000");
        Outcome w = writeObject(0x2001, 0x0A, command);
        QCOMPARE(int(w.state), int(SDO_ENDED_LOCALLY)); // the device restarted without answering
        // Exactly one write reached the device: the failed transfer was not retried.
        QCOMPARE(sim->device.writesTo(0x2001, 0x0A), 1);
        // Its boot-up came after the silence; it answers again.
        Outcome r = readObject(0x2000, 1);
        QCOMPARE(int(r.state), int(SDO_FINISHED));
        QCOMPARE(r.value, sim->device.value(0x2000, 1));
    }
};

QTEST_GUILESS_MAIN(TstSdoDevice)
#include "tst_sdodevice.moc"
