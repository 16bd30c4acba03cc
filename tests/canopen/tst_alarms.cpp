/*
 * Drives the CANopen alarm table from a fake millisecond clock, so each test decides how much time
 * passes before a wake and before the dispatch that follows it. wakeAfter copies one wake of the
 * timer thread: it notes the wake under the stack lock, optionally lets more time pass, then
 * dispatches the due alarms. Callbacks record their ids in a shared vector, and init empties that
 * vector and resets the table before every test. The last test removes the fake clock and runs the
 * real timer thread, timing its callbacks against a steady clock.
 */
#include "canopen/port.h"
#include "canopen/timer.h"
#include "platform/tick.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace {
// Atomic so the clock can be read from any thread while a test moves it; the tests rely only on
// how far it moves, never on where it starts.
std::atomic<uint32_t> fakeNow{1000};
uint32_t fakeTick() { return fakeNow.load(); }

// Ids of the alarms run so far, in run order.
std::vector<uint32_t> fired;
void record(CanOpenNode*, uint32_t id) { fired.push_back(id); }

int rescheduled = -1;
// Chains ids 1, 2, 3: each run schedules the next id with no delay and no period, and id 3 ends
// the chain.
void rescheduleSelf(CanOpenNode* node, uint32_t id)
{
    fired.push_back(id);
    if (id < 3)
        rescheduled = scheduleAlarm(node, id + 1, rescheduleSelf, 0, 0);
}

// One timer wake as the timer thread does it, after `ms` on the fake clock.
void wakeAfter(uint32_t ms, uint32_t lateMs = 0)
{
    fakeNow += ms;
    CanOpenLock lock;
    // The wake is noted before the extra lateMs passes, so dispatchAlarms sees a dispatch that
    // lags its wake by lateMs; the stack lock is held across both steps.
    noteAlarmWake();
    fakeNow += lateMs;
    dispatchAlarms();
}

using Clock = std::chrono::steady_clock;
std::vector<Clock::time_point> realFires;
std::mutex realMutex;
// Runs on the timer thread, hence the mutex it shares with realFireCount, which the test thread
// polls.
void realFire(CanOpenNode*, uint32_t)
{
    std::lock_guard<std::mutex> lock(realMutex);
    realFires.push_back(Clock::now());
}
size_t realFireCount()
{
    std::lock_guard<std::mutex> lock(realMutex);
    return realFires.size();
}
}

class TstAlarms : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        setPlatformTickSource(fakeTick);
        initCanOpenTimer();
        fired.clear();
    }
    void cleanupTestCase() { setPlatformTickSource(nullptr); }

    void zeroDelayRunsAtNextWake()
    {
        QCOMPARE(nextAlarmWake(), ALARM_NEVER);
        // The first alarm in an empty table takes slot 0, and a zero delay makes the next wake 0
        // ms away.
        QCOMPARE(scheduleAlarm(nullptr, 7, record, 0, 0), 0);
        QCOMPARE(nextAlarmWake(), 0u);
        wakeAfter(0);
        QCOMPARE(fired, std::vector<uint32_t>{7});
        // A one-shot alarm frees its slot once it has run.
        QCOMPARE(int(alarmSlot(0)->state), int(ALARM_FREE));
        QCOMPARE(nextAlarmWake(), ALARM_NEVER);
    }

    void oneShotsRunInDeadlineOrder()
    {
        scheduleAlarm(nullptr, 30, record, 30, 0);
        scheduleAlarm(nullptr, 10, record, 10, 0);
        scheduleAlarm(nullptr, 20, record, 20, 0);
        QCOMPARE(nextAlarmWake(), 10u);
        wakeAfter(10);
        QCOMPARE(fired, std::vector<uint32_t>{10});
        // The 20 ms alarm has 10 ms left after the first wake, so the next wake is 10 ms away
        // again.
        QCOMPARE(nextAlarmWake(), 10u);
        wakeAfter(10);
        wakeAfter(10);
        QCOMPARE(fired, (std::vector<uint32_t>{10, 20, 30}));
    }

    // The next remaining time of a due periodic alarm is its period less the
    // time that passed between the wake and the dispatch.
    void periodKeepsItsPhase_data()
    {
        QTest::addColumn<int>("late");
        QTest::addColumn<int>("remaining");
        QTest::newRow("same millisecond") << 0 << 50;
        QTest::newRow("3 ms late") << 3 << 47;
        QTest::newRow("more than a period late") << 53 << 47;
    }
    void periodKeepsItsPhase()
    {
        QFETCH(int, late);
        QFETCH(int, remaining);
        const int slot = scheduleAlarm(nullptr, 1, record, 50, 50);
        // Worked for the last row: the wake comes at 50 ms and the dispatch 53 ms later, a whole
        // period plus 3 ms, so 50 - 3 = 47 ms remain, and the callback still runs once, not once
        // per period passed.
        wakeAfter(50, uint32_t(late));
        QCOMPARE(fired.size(), size_t(1));
        QCOMPARE(int(alarmSlot(slot)->state), int(ALARM_ARMED));
        QCOMPARE(int(alarmSlot(slot)->remaining), remaining);
        QCOMPARE(int(nextAlarmWake()), remaining);
        cancelAlarm(slot);
    }

    void tableIsBoundedAndSlotsAreReused()
    {
        int taken[ALARM_SLOTS];
        for (int i = 0; i < ALARM_SLOTS; ++i)
            QCOMPARE(taken[i] = scheduleAlarm(nullptr, uint32_t(i), record, 100, 0), i);
        // With every slot taken, a further request gets -1 whatever its callback.
        QCOMPARE(scheduleAlarm(nullptr, 99, record, 100, 0), -1);
        QCOMPARE(scheduleAlarm(nullptr, 99, nullptr, 100, 0), -1);

        // Cancelling the last slot lowers the bound by one only; freed slots
        // below stay in the scan and are taken first.
        QCOMPARE(cancelAlarm(taken[5]), -1);
        // Index 31 is the last slot; cancelAlarm returns -1 here after freeing a slot, and also
        // for slot -1 below.
        QCOMPARE(cancelAlarm(taken[31]), -1);
        QCOMPARE(lastUsedAlarmSlot(), 30);
        QCOMPARE(scheduleAlarm(nullptr, 5, record, 100, 0), 5);
        QCOMPARE(scheduleAlarm(nullptr, 31, record, 100, 0), 31);
        QCOMPARE(cancelAlarm(-1), -1);

        // A cancelled alarm never runs.
        cancelAlarm(7);
        wakeAfter(100);
        // One 100 ms wake runs every armed alarm except the cancelled 7.
        QCOMPARE(fired.size(), size_t(ALARM_SLOTS - 1));
        QVERIFY(std::find(fired.begin(), fired.end(), 7u) == fired.end());
    }

    void callbacksMayScheduleAgain()
    {
        scheduleAlarm(nullptr, 1, rescheduleSelf, 5, 0);
        wakeAfter(5);
        // An alarm added by a callback is armed for the next wake, not run in
        // the pass that added it.
        QCOMPARE(fired, (std::vector<uint32_t>{1}));
        // The chained alarm has no delay, so the next wake is due at once.
        QCOMPARE(nextAlarmWake(), 0u);
        wakeAfter(0);
        wakeAfter(0);
        QCOMPARE(fired, (std::vector<uint32_t>{1, 2, 3}));
    }

    void initForgetsEverything()
    {
        scheduleAlarm(nullptr, 1, record, 100, 0);
        scheduleAlarm(nullptr, 2, record, 200, 10);
        // Resets the table while one one-shot and one periodic alarm are still armed.
        initCanOpenTimer();
        QCOMPARE(lastUsedAlarmSlot(), -1);
        QCOMPARE(nextAlarmWake(), ALARM_NEVER);
        // The start-up alarm of a new connection is armed at once.
        QCOMPARE(scheduleAlarm(nullptr, 3, record, 0, 0), 0);
        QCOMPARE(nextAlarmWake(), 0u);
    }

    void realTimerNeverFiresEarly()
    {
        // Removes the fake clock and runs the real timer thread; realFires then gets three
        // entries: the loop's start callback, then the 30 ms and 60 ms alarms.
        setPlatformTickSource(nullptr);
        initCanOpenTimer();
        realFires.clear();
        const auto start = Clock::now();
        startCanOpenTimerLoop(realFire);
        {
            // The loop is already running, so scheduling takes the stack lock.
            CanOpenLock lock;
            scheduleAlarm(nullptr, 1, realFire, 30, 0);
            scheduleAlarm(nullptr, 2, realFire, 60, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(realFireCount(), size_t(3), 10000);
        // Static so that the lambda can set it without a capture.
        static std::atomic<bool> exitRan{false};
        stopCanOpenTimerLoop([](CanOpenNode* node, uint32_t id) { exitRan = node == nullptr && id == 0; });
        QVERIFY(exitRan.load());
        using std::chrono::milliseconds;
        // Times count from before the loop started, so an early fire would show as less than its
        // delay; the 1 s bound fails a stalled thread.
        QVERIFY(realFires[1] - start >= milliseconds(30));
        QVERIFY(realFires[2] - start >= milliseconds(60));
        QVERIFY(realFires[2] - start < milliseconds(1000));
        setPlatformTickSource(fakeTick);
    }
};

QTEST_GUILESS_MAIN(TstAlarms)
#include "tst_alarms.moc"
