// The dialog's verification run on one worker thread: the worker verifies a job's entries in
// order and reports through a notification sink, which the dialog implements with SendMessageW
// of WM_VERIFY_NOTIFY (the sender waits until the dialog has handled it).
#ifndef NOTARIX_VERIFY_WORKER_H
#define NOTARIX_VERIFY_WORKER_H

#include <windows.h>

#include <cstdint>

#include "verify_job.h"

// The one message through which verification reports to the dialog; the first parameter is
// one of the kinds below.
constexpr UINT WM_VERIFY_NOTIFY = WM_USER + 128;
enum {
    VERIFY_NOTIFY_PROGRESS = 1,
    VERIFY_NOTIFY_ENTRY_DONE = 2,
    VERIFY_NOTIFY_PUMP = 3,
    VERIFY_NOTIFY_STATUS = 4,  // second parameter: a wide text
    VERIFY_NOTIFY_FINISHED = 5,
    VERIFY_NOTIFY_LIST_ROW = 6  // second parameter: a list_row_report
};

struct checksum_report;

// A row to add below a checksum list's row, valid while the notification is handled.
struct list_row_report {
    int32_t list_id;  // the list's row
    int32_t ordinal;  // 1 for the first row below it, 2 for the next, ...
    const checksum_report *report;
};

// How long a release waits for a worker to stop before it warns and leaves the job to it.
constexpr DWORD VERIFY_STOP_LIMIT_MS = 60000;

class verify_notify_sink {
  public:
    virtual ~verify_notify_sink() = default;
    // One WM_VERIFY_NOTIFY: kind and argument. Returns once the dialog has handled it.
    virtual void notify(WPARAM kind, LPARAM argument) = 0;
    // Why the run could not start (the key file gave no context), for the dialog's status
    // line. It comes before "finished" and is none of the run's notifications.
    virtual void report(const wchar_t *reason) = 0;
    // The worker did not stop within the limit: tell the user.
    virtual void worker_hung() = 0;
};

// The progress argument: entries done in the low 16 bits, entries in the job in the high 16.
// Counts that do not fit are sent as a share of 100, so the bar stays right for any job size.
LPARAM pack_progress(int32_t done, int32_t total);
// The bar position a progress argument gives: done * 100 / total, 0 for an empty job.
int progress_position(LPARAM argument);

// Starts the worker on the job, which then reports to sink. 0, or -1 when no thread could be
// made (the job is left as it was).
int start_verify_worker(verify_job *job, verify_notify_sink *sink);

// The worker's body: opens a context on the job's key file, verifies entry after entry while
// the job runs (a checksum list's entry is done once its signature is known, and every entry of
// the list is a row below it), and ends with "finished" and the status "Operations completed.". 0,
// or -1 when no context could be opened (the reason goes to the sink's report; only "finished" is
// sent).
int run_verify_worker(verify_job *job);

// The thread function: run_verify_worker, then the worker lets go of its job.
DWORD WINAPI verify_thread_proc(LPVOID job);

// Asks a running worker to stop after its current entry and waits for it, sending "pump" to
// the sink meanwhile so that a worker blocked in a notification gets it handled. true when the
// worker has ended (or there is none); false after limit_ms, when sink->worker_hung() has been
// called.
bool stop_verify_thread(verify_job *job, DWORD limit_ms = VERIFY_STOP_LIMIT_MS);

// Ends a job's run: stops its worker (stop_verify_thread with limit_ms), then releases the job.
// Null does nothing.
void stop_and_release_job(verify_job *job, DWORD limit_ms = VERIFY_STOP_LIMIT_MS);

#endif
