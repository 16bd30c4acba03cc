// The load and save workers against a scripted device.
#include "fakesdochannel.h"
#include "pages/customdsloadthread.h"
#include "pages/customdssavethread.h"
#include "pairtype.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Node id that every rig's worker is set to and that every scripted object is stored under;
// loadRoundReadsUneditedAndReportsChanges checks that each call carries it.
constexpr uint8_t kNode = 5;

// What the workers report, in order, recorded on whichever thread reports it.
class Events {
public:
    // Workers call this on their own threads through the direct connections. The list is changed
    // under the lock, and waiters are woken only after the lock is released, so a woken waitFor
    // can take the mutex at once.
    void add(const QString& e)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_list << e;
        }
        m_cond.notify_all();
    }
    // Returns a copy taken under the lock, so the caller can iterate it while workers keep adding.
    QStringList list() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_list;
    }
    // Counts exact matches only, so "cb A 1" never counts "cb A 0" or a longer message; the copy
    // made by list() does the locking.
    int count(const QString& e) const { return list().count(e); }
    // Waiters are left as they are; a waitFor after this counts only events added after the clear.
    void clear()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_list.clear();
    }
    // The predicate is checked under the lock before the first sleep, so an event added before the
    // call already counts. Returns false once timeoutMs passes with fewer than n copies of e, and
    // the tests turn that into a failed QVERIFY.
    bool waitFor(const QString& e, int n = 1, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_list.count(e) >= n; });
    }
    // Gives a completion callback that records its result as text: callback("A") called with true
    // adds "cb A 1", and with false adds "cb A 0". It captures this, so the Events must outlive
    // every worker that may still call it.
    std::function<void(bool)> callback(const QString& name)
    {
        return [this, name](bool ok) { add(QStringLiteral("cb %1 %2").arg(name).arg(ok ? 1 : 0)); };
    }

private:
    // Mutable so that the const list() and count() can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    QStringList m_list;
};

// The canType given here is the data type that the load worker's reads of this parameter carry;
// loadRoundReadsUneditedAndReportsChanges checks that 0x06 given here comes back on every read of
// 0x2000.
SPCustomParam makeParam(const QString& index, const QString& sub, const QString& name, int canType = 0x07)
{
    auto type = QSharedPointer<ParamDataType>::create(QStringLiteral("T"), 4, canType);
    return SPCustomParam::create(index, sub, name, type, false, true);
}

// Short waits keep failing tries cheap. Reads are seen with waitMs 50 and writes with waitMs 60,
// and a 5 ms round interval lets several rounds pass within a test's waits.
WorkerSettings fastSettings()
{
    WorkerSettings s;
    s.nodeId = kNode;
    s.responseTimeoutMs = 50;
    s.writeWaitMs = 60;
    s.roundIntervalMs = 5;
    return s;
}

// Only declared: the two specializations below are the only definitions, so a Rig over any other
// worker type fails to link.
template <class Worker> void listen(Worker* w, Events* ev);

// DirectConnection runs each lambda on the emitting worker thread at the moment of the emit. The
// recorded order is therefore the emit order, and no event loop is needed while the test thread
// blocks in waitFor.
template <> void listen(CustomDSLoadThread* w, Events* ev)
{
    QObject::connect(w, &CustomDSLoadThread::paramLoaded, w, [ev](QString n) { ev->add("loaded " + n); },
                     Qt::DirectConnection);
    QObject::connect(w, &CustomDSLoadThread::paramLoadingFail, w, [ev](QString m) { ev->add("loadfail " + m); },
                     Qt::DirectConnection);
    QObject::connect(w, &CustomDSLoadThread::connectionError, w, [ev] { ev->add("lost"); }, Qt::DirectConnection);
}

// Adds the save worker's own signals: "round done" when a round of saves ends, and "reboot" and
// "restore" after the two device commands.
template <> void listen(CustomDSSaveThread* w, Events* ev)
{
    QObject::connect(w, &CustomDSSaveThread::paramSaved, w, [ev](QString n) { ev->add("saved " + n); },
                     Qt::DirectConnection);
    QObject::connect(w, &CustomDSSaveThread::paramSavingFail, w, [ev](QString m) { ev->add("savefail " + m); },
                     Qt::DirectConnection);
    QObject::connect(w, &CustomDSSaveThread::paramsSaved, w, [ev] { ev->add("round done"); }, Qt::DirectConnection);
    QObject::connect(w, &CustomDSSaveThread::connectionError, w, [ev] { ev->add("lost"); }, Qt::DirectConnection);
    QObject::connect(w, &CustomDSSaveThread::afterReboot, w, [ev] { ev->add("reboot"); }, Qt::DirectConnection);
    QObject::connect(w, &CustomDSSaveThread::afterRestoredDefault, w, [ev] { ev->add("restore"); },
                     Qt::DirectConnection);
}

// A worker over a fake device, stopped until the test has queued its requests.
template <class Worker> struct Rig {
    // The worker is stopped before anything else, so that no round runs before the test has queued
    // its requests and called startProcess. Settings and listeners are then set on the idle
    // worker.
    Rig()
        : channel(std::make_shared<FakeSdoChannel>()), worker(std::make_unique<Worker>(channel))
    {
        worker->stopAndJoin(2000);
        worker->setSettings(fastSettings());
        listen(worker.get(), &events);
        // Scripts the object that the workers read to test the link after a parameter fails. With
        // it, the device counts as present unless a test makes the channel silent.
        channel->setObject(kNode, 0x1000, 0, QByteArray::fromHex("91010000"));
    }
    // Shared with the worker, so a test can script the device and read its call log while the
    // worker uses it.
    std::shared_ptr<FakeSdoChannel> channel;
    // Declared before worker: members are destroyed in reverse order, so the worker goes first and
    // no callback reaches an Events that is already gone.
    Events events;
    std::unique_ptr<Worker> worker;
};

// A page record of 0x2000 sub 1 ("Pair": fields lo and hi): "0000:lo=7,hi=9"
// read 00 00 and edited those fields; "0000:import 0700" took a file's bytes;
// ":import 0100" was never read.
SPCustomParam recordOf(const QString& script, const QString& name)
{
    // Always 0x2000 sub 1 with pairType(), so every record in one test lands on the same object
    // and the save worker can merge them.
    const SPCustomParam p = SPCustomParam::create(QStringLiteral("2000"), QStringLiteral("1"), name, pairType(),
                                                  false, true);
    // The part before ':' is the device bytes that were read; when it is empty the record is left
    // as never read, with no storeReadValue call.
    const QString known = script.section(':', 0, 0);
    if (!known.isEmpty())
        p->storeReadValue(QByteArray::fromHex(known.toLatin1()));
    // Each comma-separated edit after ':' either replaces the whole value ("import 0502") or sets
    // one field ("hi=9"). An unknown field aborts the test run. Every edit marks the record
    // edited; for example "0000:lo=7,hi=9" reads 00 00, then sets lo and hi.
    for (const QString& edit : script.section(':', 1).split(',')) {
        if (edit.startsWith("import "))
            p->setValue(QByteArray::fromHex(edit.mid(7).toLatin1()));
        else if (!p->writeField(edit.section('=', 0, 0), edit.section('=', 1).toInt()))
            qFatal("bad edit %s", qPrintable(edit));
        p->setEdited(true);
    }
    return p;
}

// Hex of each write's payload in call order, for example {"0100", "0102"}; reads are skipped.
QStringList writesOf(const FakeSdoChannel& dev)
{
    QStringList written;
    for (const auto& c : dev.calls())
        if (c.write)
            written << QString::fromLatin1(c.data.toHex());
    return written;
}

// The bool comparison adds 0 or 1 per call, so n counts the calls that match index, sub-index and
// direction.
int countCalls(const std::vector<FakeSdoChannel::Call>& calls, uint16_t index, uint8_t sub, bool write)
{
    int n = 0;
    for (const auto& c : calls)
        n += c.index == index && c.subIndex == sub && c.write == write;
    return n;
}

} // namespace

class TstCustomDSWorkers : public QObject {
    Q_OBJECT
private slots:
    // Each *_data slot feeds rows to the slot of the same name without the suffix, which QTest
    // runs once per row.
    void loadRoundReadsUneditedAndReportsChanges();
    void loadKeepsEditMadeDuringRead();
    void loadQueueKeepsFirstCallback();
    void loadFailureTestsLink_data();
    void loadFailureTestsLink();
    void loadStopIsBoundedAndRestarts();
    void clearDataMidRoundStopsCallbacks();

    void savesOfOneObjectMerge_data();
    void savesOfOneObjectMerge();
    void saveOfObjectInFlightIsWrittenAfterIt();
    void saveFailureInMiddleIsReported();
    void saveCommandsSentOnce_data();
    void saveCommandsSentOnce();
    void saveLostLinkEndsWorker();
    void saveRefusesUnwritableValues_data();
    void saveRefusesUnwritableValues();
    void saveKeepsMarkOfEditDuringWrite();
    void destroyMidRound();
};

// Three of the four parameters are unedited and get read; the edited one is skipped, so each round
// makes three reads.
void TstCustomDSWorkers::loadRoundReadsUneditedAndReportsChanges()
{
    Rig<CustomDSLoadThread> rig;
    FakeSdoChannel& dev = *rig.channel;
    dev.setObject(kNode, 0x2000, 1, QByteArray::fromHex("0102"));
    dev.setObject(kNode, 0x2001, 0x0a, QByteArray::fromHex("aabbccdd"));
    dev.setObject(kNode, 0x2002, 3, QByteArray::fromHex("05"));
    // D's object answers with no bytes at all.
    dev.setObject(kNode, 0x2003, 0, QByteArray()); // answers with no bytes
    const SPCustomParam a = makeParam("2000", "1", "A", 0x06);
    const SPCustomParam b = makeParam("2001", "a", "B");
    const SPCustomParam edited = makeParam("2002", "3", "C");
    const SPCustomParam empty = makeParam("2003", "0", "D");
    // An edited parameter holds the user's value, and the load worker must neither read it nor
    // replace that value.
    edited->setValue(QByteArray::fromHex("07"));
    edited->setEdited(true);
    for (const SPCustomParam& p : {a, b, edited, empty})
        rig.worker->enqueue(p, rig.events.callback(p->name()));

    rig.worker->startProcess();
    // Nine calls means three full rounds of A, B and D, so rounds two and three returned the same
    // bytes as round one.
    QVERIFY(dev.waitForCalls(9, 5000)); // three rounds of three
    QVERIFY(rig.worker->stopAndJoin(2000));

    // A new value is reported once; the same bytes again are not.
    for (const QString n : {"A", "B"}) {
        // Only the first round brings a new value, so both the callback and the loaded signal
        // appear once despite the three reads.
        QCOMPARE(rig.events.count("cb " + n + " 1"), 1);
        QCOMPARE(rig.events.count("loaded " + n), 1);
    }
    // The first read of a value still empty counts even when no bytes come.
    QVERIFY(rig.events.count("cb D 1") >= 1);
    // The values read are stored in the parameters, byte for byte.
    QCOMPARE(a->value(), QByteArray::fromHex("0102"));
    QCOMPARE(b->value(), QByteArray::fromHex("aabbccdd"));
    // The edit is neither read nor overwritten.
    const auto calls = dev.calls();
    // No read of C's object was sent in any round.
    QCOMPARE(countCalls(calls, 0x2002, 3, false), 0);
    QCOMPARE(edited->value(), QByteArray::fromHex("07"));
    for (const auto& c : calls) {
        QCOMPARE(c.nodeId, kNode);
        // Every read waits responseTimeoutMs from fastSettings, which is 50.
        QCOMPARE(c.waitMs, 50);
        // A was made with canType 0x06, so every read of its object carries that type.
        if (c.index == 0x2000)
            QCOMPARE(c.dataType, uint8_t(0x06));
    }

    // A change on the device is reported in the next round.
    rig.events.clear();
    // Only B's last byte changes; A still answers 01 02, so after the clear no callback for A may
    // appear.
    dev.setObject(kNode, 0x2001, 0x0a, QByteArray::fromHex("aabbccde"));
    // The same worker restarts after stopAndJoin and keeps the values it loaded before.
    rig.worker->startProcess();
    QVERIFY(rig.events.waitFor("cb B 1"));
    QVERIFY(rig.worker->stopAndJoin(2000));
    QCOMPARE(rig.events.count("cb A 1"), 0);
    QCOMPARE(b->value(), QByteArray::fromHex("aabbccde"));
}

// The hook runs inside the exchange on the worker thread, so the user's edit lands while the read
// is on the line. When the answer comes back, the worker must keep the edit and report nothing.
void TstCustomDSWorkers::loadKeepsEditMadeDuringRead()
{
    Rig<CustomDSLoadThread> rig;
    rig.channel->setObject(kNode, 0x2000, 1, QByteArray::fromHex("0102"));
    const SPCustomParam p = makeParam("2000", "1", "A");
    p->setValue(QByteArray::fromHex("0000"));
    rig.channel->setOnExchange([p](const FakeSdoChannel::Call&) {
        p->setValue(QByteArray::fromHex("0909"));
        p->setEdited(true);
    });
    rig.worker->enqueue(p, rig.events.callback("A"));
    rig.worker->startProcess();
    QVERIFY(rig.channel->waitForCalls(1, 5000));
    QVERIFY(rig.worker->stopAndJoin(2000));
    QCOMPARE(p->value(), QByteArray::fromHex("0909"));
    QVERIFY(p->edited());
    // Neither a success nor a failure is reported for a read that an edit overtook.
    QVERIFY(rig.events.list().isEmpty());
}

// Queuing the same parameter twice keeps one entry, and that entry keeps the first callback.
void TstCustomDSWorkers::loadQueueKeepsFirstCallback()
{
    Rig<CustomDSLoadThread> rig;
    rig.channel->setObject(kNode, 0x2000, 1, QByteArray::fromHex("01"));
    const SPCustomParam p = makeParam("2000", "1", "A");
    rig.worker->enqueue(p, rig.events.callback("first"));
    rig.worker->enqueue(p, rig.events.callback("second"));
    // The second enqueue did not add an entry.
    QCOMPARE(rig.worker->pendingCount(), 1);
    rig.worker->startProcess();
    QVERIFY(rig.events.waitFor("cb first 1"));
    QVERIFY(rig.worker->stopAndJoin(2000));
    // The second callback is dropped, not merely called later.
    QCOMPARE(rig.events.count("cb second 1"), 0);
}

void TstCustomDSWorkers::loadFailureTestsLink_data()
{
    QTest::addColumn<bool>("deviceThere");
    QTest::newRow("device answers the link test") << true;
    QTest::newRow("nobody answers") << false;
}

// failNext with -1 makes every try of 0x2000 sub 1 fail with the abort code. With deviceThere the
// link test answers; without it the channel is silent, so the link test fails too.
void TstCustomDSWorkers::loadFailureTestsLink()
{
    QFETCH(bool, deviceThere);
    Rig<CustomDSLoadThread> rig;
    FakeSdoChannel& dev = *rig.channel;
    dev.setObject(kNode, 0x2000, 1, QByteArray::fromHex("01"));
    dev.failNext(0x2000, 1, -1, 0x06090011);
    dev.setSilent(!deviceThere);
    const SPCustomParam p = makeParam("2000", "1", "P");
    rig.worker->enqueue(p, rig.events.callback("P"));
    rig.worker->startProcess();

    if (deviceThere) {
        // Two failure callbacks prove that a second round ran and failed again after a good link
        // test.
        QVERIFY(rig.events.waitFor("cb P 0", 2));
        QVERIFY(rig.worker->stopAndJoin(2000));
        const QStringList ev = rig.events.list();
        // The callback comes before the loadfail signal.
        QCOMPARE(ev.at(0), QString("cb P 0"));
        // The message carries the parameter name and the abort code as ABORT_ followed by eight
        // hex digits.
        QCOMPARE(ev.at(1), QString("loadfail Не удалось получить данные параметра P. Ошибка: ABORT_06090011"));
        QVERIFY(!ev.contains("lost"));
        // Three tries of the parameter, then one read of 0x1000, every round.
        const auto calls = dev.calls();
        // At least two rounds of four calls each.
        QVERIFY(calls.size() >= 8);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(calls[size_t(i)].index, uint16_t(i % 4 == 3 ? 0x1000 : 0x2000));
        // The link-test read of 0x1000 is sent with data type 0x07.
        QCOMPARE(calls[3].dataType, uint8_t(0x07));
    } else {
        // Three silent tries of the parameter, then three silent tries of the link test, make the
        // worker report "lost" and end its loop by itself.
        QVERIFY(rig.events.waitFor("lost"));
        // QTRY_VERIFY polls, because the worker stops only after it has emitted "lost".
        QTRY_VERIFY(!rig.worker->isActive());
        QCOMPARE(rig.events.list(), QStringList({"cb P 0", "lost"}));
        const auto calls = dev.calls();
        QCOMPARE(int(calls.size()), 6);
        QCOMPARE(countCalls(calls, 0x2000, 1, false), 3);
        QCOMPARE(countCalls(calls, 0x1000, 0, false), 3);
        // The failed request stays queued after the lost link.
        QCOMPARE(rig.worker->pendingCount(), 1);
    }
}

// Each silent try takes 300 ms, so a full failing sequence of six tries would take 1.8 s. A
// bounded stop must cut it short.
void TstCustomDSWorkers::loadStopIsBoundedAndRestarts()
{
    Rig<CustomDSLoadThread> rig;
    FakeSdoChannel& dev = *rig.channel;
    dev.setSilent(true);
    dev.setLatencyMs(300); // each failing try: 6 of them before the link is judged
    rig.worker->enqueue(makeParam("2000", "1", "P"), rig.events.callback("P"));
    rig.worker->startProcess();
    QVERIFY(dev.waitForCalls(1, 5000));
    QElapsedTimer t;
    t.start();
    // joinBoundMs is the worker's own bound on a join; the elapsed check below is tighter.
    QVERIFY(rig.worker->stopAndJoin(rig.worker->joinBoundMs()));
    // Within the try under way; the five left would take 1.5 s.
    QVERIFY2(t.elapsed() < 900, qPrintable(QString::number(t.elapsed())));
    // The stop came before three failures and a link test, so neither a callback nor "lost" was
    // recorded.
    QVERIFY(rig.events.list().isEmpty()); // stopped without a verdict
    QVERIFY(!rig.worker->isRunning());

    // Also out of a long sleep between rounds.
    WorkerSettings s = fastSettings();
    // With a 60 s interval the worker sleeps between rounds, so a quick join proves that stop
    // wakes it.
    s.roundIntervalMs = 60000;
    rig.worker->setSettings(s);
    rig.worker->startProcess();
    // startProcess makes the worker active at once, without waiting for its thread.
    QVERIFY(rig.worker->isActive());
    t.restart();
    QVERIFY(rig.worker->stopAndJoin(2000));
    // Far below the 60 s sleep.
    QVERIFY(t.elapsed() < 500);

    // A start while the thread is still in its loop keeps it going.
    dev.setSilent(false);
    dev.setLatencyMs(0);
    dev.setObject(kNode, 0x2000, 1, QByteArray::fromHex("01"));
    rig.worker->setSettings(fastSettings());
    // Start, stop and start again without a join: the thread still in its loop takes the second
    // start and keeps running, so the callback below arrives.
    rig.worker->startProcess();
    rig.worker->stopProcess();
    rig.worker->startProcess();
    QVERIFY(rig.events.waitFor("cb P 1"));
    // Still active after the callback, so the stop in between did not end the loop.
    QVERIFY(rig.worker->isActive());
}

// Both workers run mid-round when clearData is called; after that no callback may run, which the
// late counter checks.
void TstCustomDSWorkers::clearDataMidRoundStopsCallbacks()
{
    // A teardown of the pages: clearData, then the objects the callbacks use go.
    struct Target {
        // Atomic, because both worker threads call the callbacks.
        std::atomic<int> calls{0};
    };
    Rig<CustomDSLoadThread> loadRig;
    Rig<CustomDSSaveThread> saveRig;
    // Heap-held, so the delete below stands for the owner going away; a callback after that would
    // touch freed memory.
    auto* target = new Target;
    std::atomic<bool> cleared{false};
    std::atomic<int> late{0};
    // cleared and late are captured by reference; they live until the end of the function, past
    // both joins.
    auto cb = [target, &cleared, &late](bool) {
        if (cleared)
            ++late;
        ++target->calls;
    };
    // 20 ms per exchange keeps the rounds slow enough for the clear to land inside one.
    for (auto* dev : {loadRig.channel.get(), saveRig.channel.get()}) {
        dev->setLatencyMs(20);
        for (int i = 0; i < 8; ++i)
            dev->setObject(kNode, uint16_t(0x2000 + i), 0, QByteArray::fromHex("01"));
    }
    for (int i = 0; i < 8; ++i) {
        // Hex text "2000" to "2007", one object for each of the eight requests.
        const QString index = QString::number(0x2000 + i, 16);
        loadRig.worker->enqueue(makeParam(index, "0", "L"), cb);
        auto p = makeParam(index, "0", "S");
        p->setValue(QByteArray::fromHex("02"));
        saveRig.worker->enqueue(p, cb);
    }
    loadRig.worker->startProcess();
    saveRig.worker->startProcess();
    // Three calls on each channel show that both rounds are under way.
    QVERIFY(loadRig.channel->waitForCalls(3, 5000));
    QVERIFY(saveRig.channel->waitForCalls(3, 5000));
    loadRig.worker->clearData();
    saveRig.worker->clearData();
    cleared = true;
    // Every round reads all eight; the round under way at the clear may end
    // (its reports dropped), and a round after it finds nothing to read.
    const int roundsBegun = int(loadRig.channel->calls().size()) / 8 + 1;
    // clearData has returned, so the callbacks must no longer be able to reach target.
    delete target;
    QCOMPARE(loadRig.worker->pendingCount(), 0);
    QCOMPARE(saveRig.worker->pendingCount(), 0);
    // The exchange under way ends and finds nothing to report; once the threads
    // are joined, every callback that could still come has come.
    QVERIFY(loadRig.worker->stopAndJoin(2000));
    QVERIFY(saveRig.worker->stopAndJoin(2000));
    // No callback ran after the clear.
    QCOMPARE(late.load(), 0);
    // The read count stays within the rounds already begun, so no new round read the cleared
    // requests.
    QVERIFY(int(loadRig.channel->calls().size()) <= 8 * roundsBegun);
}

void TstCustomDSWorkers::savesOfOneObjectMerge_data()
{
    // Each record is a recordOf script; its name is R and its position, for example R0, R1.
    QTest::addColumn<QStringList>("records"); // saved in this order before the round
    QTest::addColumn<QStringList>("written");  // the writes, in order
    // lo is the first byte and hi the second, so lo=7 from R0 and hi=9 from R1 give one write,
    // 0709.
    QTest::newRow("two records, a field each") << QStringList{"0000:lo=7", "0000:hi=9"} << QStringList{"0709"};
    // Both records set hi; the later one gives hi its value as a whole: 0009.
    QTest::newRow("one field twice: the later wins it whole")
        << QStringList{"0000:hi=2", "0000:hi=9"} << QStringList{"0009"};
    // The import sets both bytes to 05 02, then hi=9 from the other record replaces the second
    // byte: 0509.
    QTest::newRow("an import and a field edit") << QStringList{"0102:import 0502", "0102:hi=9"}
                                               << QStringList{"0509"};
    // R1 read 0100, which is newer than R0's 0000; on that ground R0's lo=7 and R1's hi=9 give
    // 0709.
    QTest::newRow("the newer device value is the ground")
        << QStringList{"0000:lo=7", "0100:hi=9"} << QStringList{"0709"};
    // Records never read carry whole values, so the later import replaces the earlier one: 0200.
    QTest::newRow("never read: the whole value") << QStringList{":import 0100", ":import 0200"}
                                                << QStringList{"0200"};
    // A 3-byte and a 2-byte value cannot merge, so two writes go out in order.
    QTest::newRow("lengths differ: one after the other")
        << QStringList{"0000:import 070000", "0000:lo=1"} << QStringList{"070000", "0100"};
}

// Records of one object saved before the round are written together, each
// with the bits it changed; every record's completion follows the write.
void TstCustomDSWorkers::savesOfOneObjectMerge()
{
    QFETCH(QStringList, records);
    QFETCH(QStringList, written);
    Rig<CustomDSSaveThread> rig;
    rig.channel->setObject(kNode, 0x2000, 1, QByteArray::fromHex("0000"));
    QList<SPCustomParam> params;
    for (int i = 0; i < records.size(); ++i) {
        params << recordOf(records[i], QString("R%1").arg(i));
        rig.worker->enqueue(params.last(), rig.events.callback(params.last()->name()));
    }
    // Merged records share one queue entry, so the pending count equals the number of writes, for
    // example 1 for the first row.
    QCOMPARE(rig.worker->pendingCount(), written.size());
    rig.worker->startProcess();
    QVERIFY(rig.events.waitFor("round done"));
    QVERIFY(rig.worker->stopAndJoin(2000));

    QCOMPARE(writesOf(*rig.channel), written);
    for (const SPCustomParam& p : params) {
        QCOMPARE(rig.events.count("cb " + p->name() + " 1"), 1);
        // A write that matches what the record held clears its edited mark.
        QVERIFY(!p->edited());
    }
    QCOMPARE(rig.worker->pendingCount(), 0);
    const auto calls = rig.channel->calls();
    // The write carries pairType's data type and waits writeWaitMs, which is 60.
    QCOMPARE(calls[0].dataType, uint8_t(0x06));
    QCOMPARE(calls[0].waitMs, 60);
}

void TstCustomDSWorkers::saveOfObjectInFlightIsWrittenAfterIt()
{
    // Two records read 00 00; the second is saved while the first one's write
    // is on the line, and goes over the bytes that write left.
    Rig<CustomDSSaveThread> rig;
    rig.channel->setObject(kNode, 0x2000, 1, QByteArray::fromHex("0000"));
    const SPCustomParam first = recordOf("0000:lo=1", "first");
    const SPCustomParam second = recordOf("0000:hi=2", "second");
    CustomDSSaveThread* worker = rig.worker.get();
    Events* events = &rig.events;
    std::atomic<bool> once{false};
    // The hook runs on the worker thread during the first write. once.exchange makes it queue the
    // second record on the first exchange only, while first is still on the line.
    rig.channel->setOnExchange([&, worker, events](const FakeSdoChannel::Call&) {
        if (!once.exchange(true))
            worker->enqueue(second, events->callback("second"));
    });
    worker->enqueue(first, events->callback("first"));
    worker->startProcess();
    QVERIFY(rig.events.waitFor("cb second 1"));
    QVERIFY(worker->stopAndJoin(2000));
    // First writes lo=1, giving 0100; second's hi=2 is then laid over those bytes rather than over
    // its own stale 0000, giving 0102.
    QCOMPARE(writesOf(*rig.channel), QStringList({"0100", "0102"}));
    QCOMPARE(rig.events.count("cb first 1"), 1);
    // Each record now holds what the device holds.
    QCOMPARE(first->value(), QByteArray::fromHex("0100"));
    QCOMPARE(second->value(), QByteArray::fromHex("0102"));
    // The device value that second tracks is updated to what was written, not left at the 0000 it
    // read.
    QCOMPARE(second->deviceValue(), QByteArray::fromHex("0102"));
}

void TstCustomDSWorkers::saveFailureInMiddleIsReported()
{
    Rig<CustomDSSaveThread> rig;
    FakeSdoChannel& dev = *rig.channel;
    // Each object holds one byte at sub 0.
    for (uint16_t i : {0x2000, 0x2001, 0x2002})
        dev.setObject(kNode, i, 0, QByteArray::fromHex("00"));
    // Every write of B fails with the abort code.
    dev.failNext(0x2001, 0, -1, 0x06010002);
    for (QString n : {"A", "B", "C"}) {
        // The letter picks the object: 'A' gives 0x2000, 'B' 0x2001 and 'C' 0x2002.
        const SPCustomParam p = makeParam(QString::number(0x2000 + (n[0].unicode() - 'A'), 16), "0", n);
        p->setValue(QByteArray::fromHex("2a"));
        rig.worker->enqueue(p, rig.events.callback(n));
    }
    rig.worker->startProcess();
    QVERIFY(rig.events.waitFor("round done"));
    QVERIFY(rig.worker->stopAndJoin(2000));

    // B fails after its tries and a link test that answers, so the round goes on to C. In every
    // case the callback comes before the signal.
    QCOMPARE(rig.events.list(), QStringList({"cb A 1", "saved A", "cb B 0",
                                             "savefail Ошибка записи параметра B: ABORT_06010002", "cb C 1",
                                             "saved C", "round done"}));
    const auto calls = dev.calls();
    // B is tried three times before it is given up.
    QCOMPARE(countCalls(calls, 0x2001, 0, true), 3);
    // One link test, after B, finds the device present.
    QCOMPARE(countCalls(calls, 0x1000, 0, false), 1);
    QCOMPARE(dev.object(kNode, 0x2000, 0), QByteArray::fromHex("2a"));
    QCOMPARE(dev.object(kNode, 0x2002, 0), QByteArray::fromHex("2a"));
    QCOMPARE(rig.worker->pendingCount(), 0);
}

void TstCustomDSWorkers::saveCommandsSentOnce_data()
{
    // Columns: the object, the number of failing tries (-1 for all), the abort code, whether
    // failing tries go unanswered, the expected write count, and text of the event expected.
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<int>("failures");
    QTest::addColumn<uint>("abortCode");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("tries");   // writes of the command
    QTest::addColumn<QString>("event");
    // A device that restarts does not answer: the first silent try is the restart.
    QTest::newRow("reboot, silent") << "2001" << "a" << -1 << 0u << true << 1 << "reboot";
    QTest::newRow("restore, silent") << "1011" << "1" << -1 << 0u << true << 1 << "restore";
    // With failures 0 the device answers, and the command is reported as an ordinary save.
    QTest::newRow("reboot, answered") << "2001" << "a" << 0 << 0u << false << 1 << "saved X";
    QTest::newRow("restore, answered at the third try") << "1011" << "1" << 2 << 0x08000000u << false << 3
                                                        << "saved X";
    // "A" parses to the same sub-index as "a" but is not taken as a command: silent tries are
    // retried three times and end in a save failure.
    QTest::newRow("upper-case sub-index is no command") << "2001" << "A" << -1 << 0u << true << 3 << "savefail";
    // Refused or aborted tries went nowhere or were refused by a device that is there.
    QTest::newRow("reboot refused by the stack") << "2001" << "a" << 3 << 0u << false << 3 << "savefail";
    QTest::newRow("restore refused by the device") << "1011" << "1" << 3 << 0x08000022u << false << 3 << "savefail";
    // One refused try, then silence on the second try, which counts as the restart.
    QTest::newRow("reboot refused, then silent") << "2001" << "a" << 1 << 0x06010002u << false << 2 << "reboot";
}

void TstCustomDSWorkers::saveCommandsSentOnce()
{
    QFETCH(QString, index);
    QFETCH(QString, sub);
    QFETCH(int, failures);
    QFETCH(uint, abortCode);
    QFETCH(bool, silent);
    QFETCH(int, tries);
    QFETCH(QString, event);
    Rig<CustomDSSaveThread> rig;
    // Both are parsed as hex text, so "a" and "A" both give 0x0a.
    const uint16_t idx = uint16_t(index.toUInt(nullptr, 16));
    const uint8_t sb = uint8_t(sub.toUInt(nullptr, 16));
    rig.channel->setObject(kNode, idx, sb, QByteArray::fromHex("00000000"));
    rig.channel->failNext(idx, sb, failures, abortCode, silent);
    if (QByteArray(QTest::currentDataTag()).endsWith("then silent")) {
        // After the refusal the device goes quiet.
        FakeSdoChannel* dev = rig.channel.get();
        // Shared so that every copy of the hook counts on one counter. fetch_add returns the old
        // value, so the device goes silent on the second exchange.
        auto seen = std::make_shared<std::atomic<int>>(0);
        rig.channel->setOnExchange([dev, idx, sb, seen](const FakeSdoChannel::Call&) {
            if (seen->fetch_add(1) == 1)
                dev->failNext(idx, sb, -1, 0, true);
        });
    }
    const SPCustomParam p = makeParam(index, sub, "X");
    p->setValue(QByteArray::fromHex("64616f6c"));
    rig.worker->enqueue(p, rig.events.callback("X"));
    rig.worker->startProcess();

    // A command the device acted on ends the worker: no callback, no link test, and the request
    // stays queued.
    if (event == "reboot" || event == "restore") {
        QVERIFY(rig.events.waitFor(event));
        QTRY_VERIFY(!rig.worker->isActive());
        QCOMPARE(rig.events.list(), QStringList({event}));
        QCOMPARE(countCalls(rig.channel->calls(), 0x1000, 0, false), 0);
        QCOMPARE(rig.worker->pendingCount(), 1); // cleared by the next connection attempt
    } else {
        QVERIFY(rig.events.waitFor("round done"));
        QVERIFY(rig.worker->stopAndJoin(2000));
        // filter matches substrings, so "savefail" finds the full failure message; exactly one
        // such event is recorded.
        QCOMPARE(rig.events.list().filter(event).size(), 1);
    }
    // The command's write count: one when the device went silent, up to three when tries were
    // refused.
    QCOMPARE(countCalls(rig.channel->calls(), idx, sb, true), tries);
}

// Three silent writes, then three silent link tests, end the worker. The request stays queued, as
// it does for a failed load.
void TstCustomDSWorkers::saveLostLinkEndsWorker()
{
    Rig<CustomDSSaveThread> rig;
    rig.channel->setSilent(true);
    const SPCustomParam p = makeParam("2000", "1", "A");
    p->setValue(QByteArray::fromHex("01"));
    rig.worker->enqueue(p, rig.events.callback("A"));
    rig.worker->startProcess();
    QVERIFY(rig.events.waitFor("lost"));
    QTRY_VERIFY(!rig.worker->isActive());
    QCOMPARE(rig.events.list(), QStringList({"cb A 0", "lost"}));
    const auto calls = rig.channel->calls();
    QCOMPARE(countCalls(calls, 0x2000, 1, true), 3);
    QCOMPARE(countCalls(calls, 0x1000, 0, false), 3);
    QCOMPARE(rig.worker->pendingCount(), 1);
}

void TstCustomDSWorkers::saveRefusesUnwritableValues_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("reason"); // empty: written
    // An empty value counts as never read and is refused before any exchange.
    QTest::newRow("never read") << "2000" << QByteArray() << "значение не прочитано с устройства";
    // 70 bytes is the largest value written; 71 is refused.
    QTest::newRow("71 bytes") << "2000" << QByteArray(71, 'x') << "значение длиннее 70 байт";
    QTest::newRow("70 bytes") << "2000" << QByteArray(70, 'x') << "";
    // "20g0" is not hex, and "12000" does not fit in 16 bits.
    QTest::newRow("bad index") << "20g0" << QByteArray(2, 'x') << "неверный индекс или субиндекс";
    QTest::newRow("index too wide") << "12000" << QByteArray(2, 'x') << "неверный индекс или субиндекс";
}

void TstCustomDSWorkers::saveRefusesUnwritableValues()
{
    QFETCH(QString, index);
    QFETCH(QByteArray, value);
    QFETCH(QString, reason);
    Rig<CustomDSSaveThread> rig;
    // The object exists but holds no bytes, so only a write can change it.
    rig.channel->setObject(kNode, 0x2000, 1, QByteArray());
    // Data type 0x0F is used for every row.
    const SPCustomParam p = makeParam(index, "1", "A", 0x0F);
    p->setValue(value);
    rig.worker->enqueue(p, rig.events.callback("A"));
    rig.worker->startProcess();
    QVERIFY(rig.events.waitFor("round done"));
    QVERIFY(rig.worker->stopAndJoin(2000));
    if (reason.isEmpty()) {
        QCOMPARE(rig.events.list(), QStringList({"cb A 1", "saved A", "round done"}));
        QCOMPARE(rig.channel->object(kNode, 0x2000, 1), value);
    } else {
        QCOMPARE(rig.events.list(),
                 QStringList({"cb A 0", "savefail Ошибка записи параметра A: " + reason, "round done"}));
        // A refusal is decided before the channel is used.
        QVERIFY(rig.channel->calls().empty());
    }
    QCOMPARE(rig.worker->pendingCount(), 0);
}

// Both objects are written once. Only kept's value changes during its write, so only kept's edited
// mark must survive.
void TstCustomDSWorkers::saveKeepsMarkOfEditDuringWrite()
{
    Rig<CustomDSSaveThread> rig;
    rig.channel->setObject(kNode, 0x2000, 1, QByteArray::fromHex("00"));
    rig.channel->setObject(kNode, 0x2000, 2, QByteArray::fromHex("00"));
    // The parameter itself is queued: its mark goes only if the value still is what was written.
    const SPCustomParam kept = makeParam("2000", "1", "kept");
    const SPCustomParam cleared = makeParam("2000", "2", "cleared");
    for (const SPCustomParam& p : {kept, cleared}) {
        p->setValue(QByteArray::fromHex("01"));
        p->setEdited(true);
    }
    // The hook acts on the sub 1 exchange only, so cleared's write sees no change.
    rig.channel->setOnExchange([kept](const FakeSdoChannel::Call& c) {
        if (c.subIndex == 1)
            kept->setValue(QByteArray::fromHex("02")); // the user again, mid-write
    });
    // Empty callbacks: the outcome is judged only by the records and the device.
    rig.worker->enqueue(kept, {});
    rig.worker->enqueue(cleared, {});
    rig.worker->startProcess();
    QVERIFY(rig.events.waitFor("round done"));
    QVERIFY(rig.worker->stopAndJoin(2000));
    QVERIFY(kept->edited());
    QVERIFY(!cleared->edited());
    // The device keeps what went out, 01, not the later 02.
    QCOMPARE(rig.channel->object(kNode, 0x2000, 1), QByteArray::fromHex("01"));
}

// No Rig: the workers share one channel and are never stopped before destruction. Both destructors
// together must return within a second, and the channel must report no overlaps.
void TstCustomDSWorkers::destroyMidRound()
{
    auto channel = std::make_shared<FakeSdoChannel>();
    channel->setLatencyMs(30);
    channel->setObject(kNode, 0x2000, 0, QByteArray::fromHex("01"));
    auto load = std::make_unique<CustomDSLoadThread>(channel);
    auto save = std::make_unique<CustomDSSaveThread>(channel);
    load->setSettings(fastSettings());
    save->setSettings(fastSettings());
    const SPCustomParam p = makeParam("2000", "0", "A");
    p->setValue(QByteArray::fromHex("02"));
    for (int i = 0; i < 20; ++i) {
        load->enqueue(makeParam("2000", "0", "A"), [](bool) {});
        const SPCustomParam w = makeParam(QString::number(0x2000 + i, 16), "0", "A");
        w->setValue(QByteArray::fromHex("03"));
        save->enqueue(w, [](bool) {});
    }
    save->enqueue(p, [](bool) {});
    // There is no startProcess call, yet calls come: the workers run from construction, which is
    // why Rig stops them first. Two calls put the destruction mid-round.
    QVERIFY(channel->waitForCalls(2, 5000));
    QElapsedTimer t;
    t.start();
    // The load worker is destroyed first, while the save worker keeps using the shared channel.
    load.reset();
    save.reset();
    QVERIFY(t.elapsed() < 1000);
    QCOMPARE(channel->overlaps(), 0);
}

// A QCoreApplication without a GUI; the QTRY_ macros spin its event loop while they poll.
QTEST_GUILESS_MAIN(TstCustomDSWorkers)
#include "tst_customdsworkers.moc"
