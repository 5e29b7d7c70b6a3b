// The verification job both Windows modes build: (signed file, signature file) entries, the lock
// that guards them, and its holders. Paths arrive wide; the entries keep them in the ANSI code
// page. A dialog run's worker (verify_worker) holds the job while it runs; whoever releases the
// job stops that worker first.
#ifndef NOTARIX_VERIFY_JOB_H
#define NOTARIX_VERIFY_JOB_H

#include <windows.h>

#include <cstdint>

#include "verify_entry.h"

constexpr int JOB_FIRST_CAPACITY = 32;
constexpr DWORD JOB_LOCK_SPIN_COUNT = 1024;

// Result bits of a command-line run.
enum {
    JOB_FLAG_GOOD = 1,      // at least one good signature
    JOB_FLAG_LEFT_OUT = 2,  // a named file was not verified (missing, partner missing, not added)
    JOB_FLAG_INVALID = 4    // an invalid signature, or a directory could not be listed
};

// verify_job::state, the worker's run state
enum { JOB_NOT_STARTED = 0, JOB_RUNNING = 1, JOB_STOP_REQUESTED = 2, JOB_FINISHED = 3 };

class verify_notify_sink;

struct verify_job {
    HANDLE thread;          // the worker working on this job, if any
    CRITICAL_SECTION lock;  // guards entries and count
    volatile LONG state;
    char key_path[JOB_PATH_CHARS];  // empty when the path had no ANSI form
    verify_entry *entries;
    int32_t count;
    int32_t capacity;
    uint32_t flags;
    // Where a dialog run's worker reports; null when no one listens any more.
    verify_notify_sink *volatile sink;
    // Holders of the job: its creator, and its worker while that runs. The last one frees it,
    // so a worker that outlives the stop limit never works on freed memory.
    volatile LONG refs;
};

// Null for a missing or empty key path, or when memory or the lock cannot be had.
verify_job *create_verify_job(const wchar_t *key_path);

// Appends an entry; the caller holds the job's lock. -1 (count unchanged) when memory runs out
// or a path has no ANSI form of 1 to 258 bytes within 259 wide characters.
int add_verify_entry(verify_job *job, int id, const wchar_t *source_path,
                     const wchar_t *signature_path);

// Appends a checksum list's entry the same way; signature_path may be empty (no detached
// signature), but a given one must have an ANSI form.
int add_list_entry(verify_job *job, int id, const wchar_t *list_path,
                   const wchar_t *signature_path);

// The creator lets go of the job, which from now on reports to no one. A worker that still runs
// (the caller stops it first: stop_verify_thread) keeps the job until it ends and frees it then.
// The worker's thread handle is closed with the job. Null does nothing.
void release_verify_job(verify_job *job);

// Another holder of the job (a worker about to start); it lets go with drop_verify_job.
void retain_verify_job(verify_job *job);
// Lets go of the job; the last holder frees it.
void drop_verify_job(verify_job *job);

// The job's listener, read and changed atomically: the worker reads it for every notification.
verify_notify_sink *job_sink(verify_job *job);
void set_job_sink(verify_job *job, verify_notify_sink *sink);

// Scoped hold of a job's lock.
class job_lock_guard {
  public:
    explicit job_lock_guard(verify_job *job) : job_(job) { EnterCriticalSection(&job_->lock); }
    ~job_lock_guard() { LeaveCriticalSection(&job_->lock); }
    job_lock_guard(const job_lock_guard &) = delete;
    job_lock_guard &operator=(const job_lock_guard &) = delete;

  private:
    verify_job *job_;
};

#endif
