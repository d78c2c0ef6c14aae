// The job runner: results, progress and status lines arrive on the owner's thread through
// its event loop; Cancel reaches the work; a runner that goes away waits for its worker and
// drops the result; a question for the window's thread runs there or not at all.
#include "core/job_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// Lets the event loop run until `done` holds or `ms` passed; whether it held.
template <class P> bool WaitFor(P done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(JobRunner, ResultArrivesOnTheOwnersThreadAfterTheWorkEnded) {
    TJobRunner runner;
    std::atomic<bool> workEnded{false};
    QThread* workThread = nullptr;
    QThread* doneThread = nullptr;
    int result = 0;
    bool finishedAfterDone = false;
    QObject::connect(&runner, &TJobRunner::Finished, [&] { finishedAfterDone = result == 42; });
    ASSERT_TRUE(runner.Start<int>(
        [&] {
            workThread = QThread::currentThread();
            workEnded = true;
            return 42;
        },
        [&](int r) {
            doneThread = QThread::currentThread();
            result = r;
        }));
    EXPECT_TRUE(runner.Busy());
    // One job at a time: a second start is refused and its work never runs.
    bool secondRan = false;
    EXPECT_FALSE(runner.Start<int>([&] { return int(secondRan = true); }, {}));
    // Nothing is delivered without the event loop, however long the work has been over.
    QElapsedTimer t;
    t.start();
    while (!workEnded && t.elapsed() < 20000)
        Sleep(1); // no event loop here
    ASSERT_TRUE(workEnded.load());
    Sleep(20);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(runner.Busy());

    ASSERT_TRUE(WaitFor([&] { return !runner.Busy(); }));
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(finishedAfterDone);
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_EQ(doneThread, QThread::currentThread());
    EXPECT_FALSE(secondRan);

    // And the runner takes the next job.
    ASSERT_TRUE(runner.Start<int>([] { return 7; }, [&](int r) { result = r; }));
    ASSERT_TRUE(WaitFor([&] { return !runner.Busy(); }));
    EXPECT_EQ(result, 7);
}

TEST(JobRunner, ProgressIsMergedAndEndsOnTheLastFiguresStatusLinesKeepTheirOrder) {
    TJobRunner runner;
    constexpr int kSteps = 20000;
    QList<qint64> seen;
    QStringList lines;
    bool progressBeforeDone = true;
    bool done = false;
    QObject::connect(&runner, &TJobRunner::Progress, [&](qint64 d, qint64 total) {
        EXPECT_EQ(total, kSteps);
        progressBeforeDone = progressBeforeDone && !done;
        seen << d;
    });
    QObject::connect(&runner, &TJobRunner::StatusLine, [&](const QString& l) { lines << l; });
    ASSERT_TRUE(runner.Start<bool>(
        [&] {
            for (int i = 1; i <= kSteps; ++i) {
                runner.ReportProgress(i, kSteps);
                if (i % 2000 == 0)
                    runner.ReportStatus(QString::number(i));
            }
            return true;
        },
        [&](bool) { done = true; }));
    ASSERT_TRUE(WaitFor([&] { return done; }));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), kSteps);
    EXPECT_LT(seen.size(), kSteps); // merged, not one event per report
    for (int i = 1; i < seen.size(); ++i)
        EXPECT_LT(seen[i - 1], seen[i]);
    EXPECT_TRUE(progressBeforeDone);
    QStringList expected;
    for (int i = 2000; i <= kSteps; i += 2000)
        expected << QString::number(i);
    EXPECT_EQ(lines, expected);
}

TEST(JobRunner, CancelReachesTheWorkAndItsResultStillArrives) {
    TJobRunner runner;
    std::atomic<bool> started{false};
    std::optional<QString> result;
    ASSERT_TRUE(runner.Start<QString>(
        [&] {
            started = true;
            QElapsedTimer t;
            t.start();
            while (!runner.Cancelled() && t.elapsed() < 60000)
                Sleep(2);
            return runner.Cancelled() ? QStringLiteral("cancelled") : QStringLiteral("ran out");
        },
        [&](QString r) { result = r; }));
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    EXPECT_FALSE(runner.Cancelled());
    QElapsedTimer t;
    t.start();
    runner.Cancel();
    ASSERT_TRUE(WaitFor([&] { return !runner.Busy(); }));
    EXPECT_LT(t.elapsed(), 10000); // generous: a busy machine, not a minute-long loop
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, QStringLiteral("cancelled"));
}

TEST(JobRunner, RunnerThatGoesAwayWaitsForItsWorkerAndDropsTheResult) {
    auto runner = std::make_unique<TJobRunner>();
    std::atomic<bool> started{false};
    auto workOver = std::make_shared<std::atomic<bool>>(false);
    bool doneRan = false;
    TJobRunner* r = runner.get();
    ASSERT_TRUE(runner->Start<int>(
        [&, r, workOver] {
            started = true;
            while (!r->Cancelled())
                Sleep(2);
            Sleep(50); // the worker is still busy a while after the cancel
            *workOver = true;
            return 1;
        },
        [&](int) { doneRan = true; }));
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    runner.reset();
    EXPECT_TRUE(workOver->load()); // the destructor returned only after the worker ended
    Sleep(20);
    QCoreApplication::processEvents();
    EXPECT_FALSE(doneRan);

    // Stop does the same for a runner that stays.
    TJobRunner kept;
    std::atomic<bool> keptStarted{false};
    std::atomic<bool> keptOver{false};
    ASSERT_TRUE(kept.Start<int>(
        [&] {
            keptStarted = true;
            while (!kept.Cancelled())
                Sleep(2);
            keptOver = true;
            return 1;
        },
        [&](int) { doneRan = true; }));
    ASSERT_TRUE(WaitFor([&] { return keptStarted.load(); }));
    kept.Stop();
    EXPECT_TRUE(keptOver.load());
    EXPECT_FALSE(kept.Busy());
    QCoreApplication::processEvents();
    EXPECT_FALSE(doneRan);
}

TEST(JobRunner, WorkThatThrowsIsHandedOnAndEndsTheJob) {
    TJobRunner runner;
    QString reason;
    QThread* handedOnThread = nullptr;
    int finished = 0;
    runner.OnUnexpected = [&](std::exception_ptr e) {
        handedOnThread = QThread::currentThread();
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            reason = QString::fromLatin1(x.what());
        }
    };
    QObject::connect(&runner, &TJobRunner::Finished, [&] { ++finished; });
    bool doneRan = false;
    ASSERT_TRUE(runner.Start<int>([]() -> int { throw std::runtime_error("disk gone"); },
                                  [&](int) { doneRan = true; }));
    ASSERT_TRUE(WaitFor([&] { return !runner.Busy(); }));
    EXPECT_EQ(reason, QStringLiteral("disk gone"));
    EXPECT_EQ(handedOnThread, QThread::currentThread());
    EXPECT_FALSE(doneRan);
    EXPECT_EQ(finished, 1);
}

TEST(JobRunner, CallsOnTheOwnersThreadRunThereOrNotAtAll) {
    TJobRunner runner;
    QThread* ranOn = nullptr;
    std::optional<bool> answered;
    ASSERT_TRUE(runner.Start<bool>(
        [&] { return runner.RunOnOwnerThread([&] { ranOn = QThread::currentThread(); }); },
        [&](bool r) { answered = r; }));
    ASSERT_TRUE(WaitFor([&] { return !runner.Busy(); }));
    EXPECT_EQ(answered, std::optional<bool>(true));
    EXPECT_EQ(ranOn, QThread::currentThread());

    // On the owner's thread itself the call runs at once.
    bool direct = false;
    EXPECT_TRUE(runner.RunOnOwnerThread([&] { direct = true; }));
    EXPECT_TRUE(direct);

    // Cancelled before the owner's loop got to it: the call never runs, the worker goes on.
    bool ran = false;
    std::atomic<bool> asking{false};
    answered.reset();
    ASSERT_TRUE(runner.Start<bool>(
        [&] {
            asking = true;
            return runner.RunOnOwnerThread([&] { ran = true; });
        },
        [&](bool r) { answered = r; }));
    QElapsedTimer t;
    t.start();
    while (!asking && t.elapsed() < 20000)
        Sleep(1); // no event loop here: the call stays queued
    Sleep(20);
    runner.Cancel();
    ASSERT_TRUE(WaitFor([&] { return !runner.Busy(); }));
    EXPECT_EQ(answered, std::optional<bool>(false));
    EXPECT_FALSE(ran);
}

// The owner's loop keeps turning while a job works: a 10 ms timer on the owner's thread
// never waits long between ticks (generous bound: the machine may be busy).
TEST(JobRunner, OwnersLoopKeepsTurningWhileTheWorkRuns) {
    TJobRunner runner;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 longest = 0;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = qMax(longest, now - last);
        last = now;
        ++ticks;
    });
    timer.start();
    ASSERT_TRUE(runner.Start<int>(
        [&] {
            QElapsedTimer t;
            t.start();
            volatile quint64 x = 0;
            while (t.elapsed() < 800)
                x = x + 1; // the worker is busy the whole time
            return int(x & 1);
        },
        {}));
    ASSERT_TRUE(WaitFor([&] { return !runner.Busy(); }));
    timer.stop();
    EXPECT_GT(ticks, 10);
    EXPECT_LT(longest, 500) << "the owner's loop stood still for " << longest << " ms";
}

} // namespace
