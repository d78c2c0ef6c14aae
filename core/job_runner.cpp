#include "core/job_runner.h"

#include <QThread>
#include <QtDebug>
#include <chrono>
#include <condition_variable>
#include <mutex>

TJobRunner::TJobRunner(QObject* parent) : QObject(parent) {}

TJobRunner::~TJobRunner() {
    Stop();
}

bool TJobRunner::Launch(std::function<void()> body, std::function<void()> finish) {
    if (FBusy)
        return false;
    Join(); // the last worker has ended already; its thread object is still joinable
    FBusy = true;
    FCancel = false;
    FProgressPosted = false;
    FFinish = std::move(finish);
    const quint64 generation = ++FGeneration;
    FThread = std::thread([this, body = std::move(body), generation] {
        std::exception_ptr failure;
        try {
            body();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued behind every progress and status call the work made. The runner outlives
        // this post: its destructor joins this thread first.
        QMetaObject::invokeMethod(
            this, [this, generation, failure] { Finish(generation, failure); },
            Qt::QueuedConnection);
    });
    return true;
}

void TJobRunner::Finish(quint64 generation, std::exception_ptr failure) {
    if (generation != FGeneration || !FBusy)
        return;
    Join();
    FBusy = false;
    std::function<void()> finish = std::move(FFinish);
    FFinish = nullptr;
    if (failure) {
        if (OnUnexpected)
            OnUnexpected(failure);
        else
            qWarning("A background job ended with an unexpected error");
    } else if (finish) {
        finish();
    }
    emit Finished();
}

void TJobRunner::Join() {
    if (FThread.joinable())
        FThread.join();
}

void TJobRunner::Cancel() {
    FCancel = true;
}

void TJobRunner::Stop() {
    FCancel = true;
    Join();
    if (FBusy) {
        ++FGeneration;
        FBusy = false;
        FFinish = nullptr;
    }
}

void TJobRunner::ReportProgress(qint64 done, qint64 total) {
    FDone = done;
    FTotal = total;
    if (FProgressPosted.exchange(true))
        return; // the window has not taken the last figures yet; it gets these instead
    QMetaObject::invokeMethod(
        this,
        [this] {
            FProgressPosted = false;
            emit Progress(FDone.load(), FTotal.load());
        },
        Qt::QueuedConnection);
}

void TJobRunner::ReportStatus(const QString& line) {
    Post([this, line] { emit StatusLine(line); });
}

void TJobRunner::Post(std::function<void()> fn) {
    const quint64 generation = FGeneration.load();
    QMetaObject::invokeMethod(
        this,
        [this, generation, fn = std::move(fn)] {
            if (generation == FGeneration.load())
                fn();
        },
        Qt::QueuedConnection);
}

namespace {
// One call handed to the owner's thread: it runs there unless the worker gave up first.
struct TOwnerCall {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Started = false;
    bool Ended = false;
    bool Abandoned = false;
};
} // namespace

bool TJobRunner::RunOnOwnerThread(const std::function<void()>& fn) {
    if (QThread::currentThread() == thread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<TOwnerCall>();
    QMetaObject::invokeMethod(
        this,
        [this, call, &fn] {
            {
                std::lock_guard<std::mutex> lock(call->Lock);
                if (call->Abandoned)
                    return;    // `fn` belongs to a worker that has moved on
                if (FCancel) { // a cancelled job asks nothing more
                    call->Abandoned = true;
                    call->Changed.notify_all();
                    return;
                }
                call->Started = true;
            }
            // Whatever happens in `fn`, the worker is let go.
            struct TEnd {
                TOwnerCall& Call;
                ~TEnd() {
                    std::lock_guard<std::mutex> lock(Call.Lock);
                    Call.Ended = true;
                    Call.Changed.notify_all();
                }
            } end{*call};
            try {
                fn();
            } catch (...) {
                // Nothing may escape into the event loop; the caller sees what `fn` left.
                qWarning("A call from a background job failed on the window's thread");
            }
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(call->Lock);
    for (;;) {
        if (call->Ended)
            return true;
        if (call->Abandoned)
            return false;
        // Once it runs it must end before `fn` may go out of scope.
        if (!call->Started && FCancel) {
            call->Abandoned = true;
            return false;
        }
        call->Changed.wait_for(lock, std::chrono::milliseconds(50));
    }
}
