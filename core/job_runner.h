#pragma once

// Long work (transfers, conversions, the version check) off the window's thread: one job
// at a time on a worker, its progress, status lines and result delivered as queued calls
// on the thread the runner lives in, so the window keeps painting and answering while it
// runs. Cancel asks the job to stop; the job looks at Cancelled() wherever it can stop.

#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class TJobRunner : public QObject {
    Q_OBJECT
public:
    explicit TJobRunner(QObject* parent = nullptr);
    // Cancels a running job and waits for its worker; its result is dropped.
    ~TJobRunner() override;
    TJobRunner(const TJobRunner&) = delete;
    TJobRunner& operator=(const TJobRunner&) = delete;

    // Runs `work` on a worker; `done` gets its result on this object's thread once it has
    // ended (also after a cancel: the work decides what a cancelled result says). False,
    // and nothing started, while a job runs.
    template <class R> bool Start(std::function<R()> work, std::function<void(R)> done) {
        auto result = std::make_shared<std::optional<R>>();
        return Launch([work = std::move(work), result] { result->emplace(work()); },
                      [done = std::move(done), result] {
                          if (done && result->has_value())
                              done(std::move(**result));
                      });
    }

    // From Start until its `done` has run (or Stop).
    bool Busy() const { return FBusy; }
    // Asks the running job to stop; Cancelled() turns true for it.
    void Cancel();
    // Cancels, waits for the worker and drops the result: for a window that goes away.
    void Stop();

    // ---- for the work, on its worker (any thread)
    bool Cancelled() const { return FCancel.load(); }
    // The latest figures reach Progress(); figures that come faster than the window takes
    // them are merged, so a chatty transfer cannot flood the window's queue.
    void ReportProgress(qint64 done, qint64 total);
    // Each line reaches StatusLine(), in order.
    void ReportStatus(const QString& line);
    // Runs `fn` on this object's thread without waiting, in order with the reports above
    // and before the result; dropped when the job was stopped meanwhile.
    void Post(std::function<void()> fn);
    // Runs `fn` on this object's thread (a question to the user, opening the browser) and
    // waits for it. Directly when called there. False, with `fn` not run, when the job was
    // cancelled before the window got to it.
    bool RunOnOwnerThread(const std::function<void()>& fn);

    // What a work function that threw hands on (on this object's thread); without it the
    // failure is only logged as a warning. The job counts as ended either way.
    std::function<void(std::exception_ptr)> OnUnexpected;

signals:
    void Progress(qint64 done, qint64 total);
    void StatusLine(const QString& line);
    // After `done` of a job has run (or after its failure was handed on).
    void Finished();

private:
    bool Launch(std::function<void()> body, std::function<void()> finish);
    void Finish(quint64 generation, std::exception_ptr failure);
    void Join();

    std::thread FThread;
    std::function<void()> FFinish;
    std::atomic<bool> FCancel{false};
    std::atomic<qint64> FDone{0};
    std::atomic<qint64> FTotal{0};
    std::atomic<bool> FProgressPosted{false};
    std::atomic<quint64> FGeneration{0}; // a finish from a stopped job is dropped
    bool FBusy = false;
};
