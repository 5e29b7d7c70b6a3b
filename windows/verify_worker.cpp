/*
 * Runs a job's verification on a worker thread and reports through the job's notification sink.
 * start_verify_worker retains the job and starts a suspended thread, whose procedure runs
 * run_verify_worker and then drops that hold. The worker moves the state from not started to
 * running, opens one context on the job's key file and verifies entries in index order. It
 * rechecks the state between steps, so a stop takes effect after the current entry.
 * stop_verify_thread sets the stop state and sends "pump" while it waits for the thread.
 */
#include "verify_worker.h"

#include "checksum_run.h"
#include "verify_run.h"

namespace {

constexpr wchar_t kCompleted[] = L"Operations completed.";
constexpr int32_t kPackedMax = 0xFFFF;

LONG job_state(verify_job *job) {
    // Exchanging 0 for 0 reads the state atomically and leaves it as it was.
    return InterlockedCompareExchange(&job->state, 0, 0);
}

// A notification to whoever listens; the sink pointer is read once per call.
void send(verify_job *job, WPARAM kind, LPARAM argument) {
    verify_notify_sink *sink = job_sink(job);
    if (sink != nullptr) {
        sink->notify(kind, argument);
    }
}

// Why the run cannot start, to whoever listens.
void report(verify_job *job, const wchar_t *reason) {
    verify_notify_sink *sink = job_sink(job);
    if (sink != nullptr && reason != nullptr) {
        sink->report(reason);
    }
}

// A checksum list's verdict and rows as they come; a stop asked for ends the list quickly.
class worker_list_listener : public checksum_listener {
  public:
    worker_list_listener(verify_job *job, verify_entry *entry) : job_(job), entry_(entry) {}
    void list_checked(const verify_entry &, const entry_answer &) override {
        entry_->progress = 100;
        // Once a stop is asked for, the list's verdict is not sent, though its progress is still
        // set.
        if (!stopping()) {
            send(job_, VERIFY_NOTIFY_ENTRY_DONE, reinterpret_cast<LPARAM>(entry_));
        }
    }
    void entry_checked(const checksum_report &report) override {
        // Rows are numbered from 1 within each list, and the row lives on this frame only while
        // the notification is handled.
        list_row_report row{entry_->id, ++rows_, &report};
        send(job_, VERIFY_NOTIFY_LIST_ROW, reinterpret_cast<LPARAM>(&row));
    }
    bool stopping() override { return job_state(job_) != JOB_RUNNING; }

  private:
    verify_job *job_;
    verify_entry *entry_;
    int32_t rows_ = 0;
};

// Entry after entry while the job runs; stops at the first pair that cannot be verified.
void verify_entries(verify_job *job, verify_context &context) {
    // count is read again under the lock on each pass, so an index at or past it gives a null
    // entry and ends the loop.
    for (int32_t i = 0; job_state(job) == JOB_RUNNING; ++i) {
        verify_entry *entry = nullptr;
        int32_t count = 0;
        {
            job_lock_guard hold(job);
            count = job->count;
            if (i < count) {
                entry = &job->entries[i];
            }
        }
        worker_list_listener listener(job, entry);
        if (entry == nullptr || verify_job_entry(context, entry, &listener) != 0) {
            return;
        }
        entry->progress = 100;
        if (job_state(job) != JOB_RUNNING) {
            return;
        }
        send(job, VERIFY_NOTIFY_ENTRY_DONE, reinterpret_cast<LPARAM>(entry));
        if (job_state(job) != JOB_RUNNING) {
            return;
        }
        // Progress counts this entry as done; for example, the third of 5 entries packs done 3
        // with total 5.
        send(job, VERIFY_NOTIFY_PROGRESS, pack_progress(i + 1, count));
    }
}

}  // namespace

LPARAM pack_progress(int32_t done, int32_t total) {
    if (total <= 0 || done < 0) {
        return 0;
    }
    if (total > kPackedMax) {
        // For example, 50000 done of 100000 becomes 50 of 100, so that both fit in 16 bits.
        done = static_cast<int32_t>(static_cast<int64_t>(done) * 100 / total);
        total = 100;
    }
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(done), static_cast<WORD>(total)));
}

int progress_position(LPARAM argument) {
    unsigned done = LOWORD(static_cast<DWORD>(argument));
    unsigned total = HIWORD(static_cast<DWORD>(argument));
    // For example, done 3 with total 5 gives 3 * 100 / 5 = 60.
    return total == 0 ? 0 : static_cast<int>(done * 100 / total);
}

int start_verify_worker(verify_job *job, verify_notify_sink *sink) {
    set_job_sink(job, sink);
    retain_verify_job(job);
    // Suspended until the job knows its thread, so every holder sees the handle.
    HANDLE thread = CreateThread(nullptr, 0, verify_thread_proc, job, CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) {
        // Undoes the hold and the sink set above, so the job is left as it was before the call.
        drop_verify_job(job);
        set_job_sink(job, nullptr);
        return -1;
    }
    job->thread = thread;
    ResumeThread(thread);
    return 0;
}

int run_verify_worker(verify_job *job) {
    int rc = 0;
    // A stop asked for before the worker got going is kept: nothing is verified then.
    if (InterlockedCompareExchange(&job->state, JOB_RUNNING, JOB_NOT_STARTED) == JOB_NOT_STARTED) {
        verify_context context(job->key_path);
        if (!context.opened()) {
            report(job, context.reason());
            rc = -1;
        } else {
            verify_entries(job, context);
        }
    }
    // Only a running job becomes finished; a job asked to stop keeps the stop state.
    InterlockedCompareExchange(&job->state, JOB_FINISHED, JOB_RUNNING);
    send(job, VERIFY_NOTIFY_FINISHED, 0);
    // A run whose key could not be loaded is not reported as completed.
    if (rc == 0) {
        send(job, VERIFY_NOTIFY_STATUS, reinterpret_cast<LPARAM>(kCompleted));
    }
    return rc;
}

DWORD WINAPI verify_thread_proc(LPVOID job) {
    verify_job *own = static_cast<verify_job *>(job);
    int rc = run_verify_worker(own);
    drop_verify_job(own);
    return static_cast<DWORD>(rc);
}

bool stop_verify_thread(verify_job *job, DWORD limit_ms) {
    if (job == nullptr || job->thread == nullptr) {
        return true;
    }
    // A running job is asked to stop first; if it had not started, the second exchange marks it
    // instead, and a finished job is left alone.
    if (InterlockedCompareExchange(&job->state, JOB_STOP_REQUESTED, JOB_RUNNING) ==
        JOB_NOT_STARTED) {
        InterlockedCompareExchange(&job->state, JOB_STOP_REQUESTED, JOB_NOT_STARTED);
    }
    DWORD start = GetTickCount();
    for (;;) {
        send(job, VERIFY_NOTIFY_PUMP, 0);
        // The unsigned subtraction stays right when the tick count wraps around.
        if (GetTickCount() - start > limit_ms) {
            verify_notify_sink *sink = job_sink(job);
            if (sink != nullptr) {
                sink->worker_hung();
            }
            return false;
        }
        if (WaitForSingleObject(job->thread, 1) == WAIT_OBJECT_0) {
            return true;
        }
    }
}

void stop_and_release_job(verify_job *job, DWORD limit_ms) {
    if (job == nullptr) {
        return;
    }
    stop_verify_thread(job, limit_ms);
    release_verify_job(job);
}
