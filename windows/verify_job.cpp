/*
 * Creates and fills a reference-counted verification job. The job is calloc'd with a critical
 * section and the key path in ANSI form. Entries are appended to a calloc'd array that grows by
 * doubling. The sink pointer is read and replaced with interlocked operations. The creator holds
 * the first reference, and retain adds more. The last drop closes the thread handle and frees the
 * entries, the lock and the job. release clears the sink before dropping its reference.
 */
#include "verify_job.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Returns true once the array has a free slot. The first growth allocates JOB_FIRST_CAPACITY
// slots; after that the array doubles.
bool make_room(verify_job *job) {
    // A count above the capacity is inconsistent, so it is refused.
    if (job->capacity < job->count) {
        return false;
    }
    // A non-empty array that is not full already has room.
    if (job->capacity != 0 && job->capacity != job->count) {
        return true;
    }
    // Doubling past INT32_MAX would overflow the int32 capacity.
    if (job->capacity > INT32_MAX / 2) {
        return false;
    }
    // A full array of 16 entries becomes 32, and the 16 existing entries are copied across.
    int32_t capacity = job->capacity == 0 ? JOB_FIRST_CAPACITY : job->capacity * 2;
    verify_entry *entries =
        static_cast<verify_entry *>(std::calloc(static_cast<size_t>(capacity), sizeof *entries));
    if (entries == nullptr) {
        return false;
    }
    if (job->count > 0) {
        std::memcpy(entries, job->entries, static_cast<size_t>(job->count) * sizeof *entries);
    }
    // The old array is freed only after the copy. On the first growth it is null, and free ignores
    // null.
    std::free(job->entries);
    job->entries = entries;
    job->capacity = capacity;
    return true;
}

}  // namespace

verify_job *create_verify_job(const wchar_t *key_path) {
    if (key_path == nullptr || *key_path == L'\0') {
        return nullptr;
    }
    verify_job *job = static_cast<verify_job *>(std::calloc(1, sizeof *job));
    if (job == nullptr) {
        return nullptr;
    }
    // A key path without an ANSI form stays empty: opening the key file reports it later.
    to_ansi_path(key_path, job->key_path);
    // If the lock cannot be set up, the job is freed and the caller gets null.
    if (!InitializeCriticalSectionAndSpinCount(&job->lock, JOB_LOCK_SPIN_COUNT)) {
        std::free(job);
        return nullptr;
    }
    job->refs = 1;
    return job;
}

namespace {

// Fills the next entry of the job with its two paths (a list's second may be empty: no detached
// signature) and counts it; -1 when there is no room or a path has no ANSI form.
int add_entry(verify_job *job, int id, int kind, const wchar_t *source_path,
              const wchar_t *signature_path) {
    if (job == nullptr || !make_room(job)) {
        return -1;
    }
    verify_entry *entry = &job->entries[job->count];
    // The slot is cleared because a failed add leaves a partly written path in the next slot,
    // which the following add reuses.
    std::memset(entry, 0, sizeof *entry);
    entry->id = id;
    entry->kind = kind;
    // A pair needs both paths converted; a list needs its second path only when one was given. On
    // failure the count is not advanced.
    if (!to_ansi_path(source_path, entry->source_path) ||
        ((kind == ENTRY_KIND_PAIR || signature_path[0] != L'\0') &&
         !to_ansi_path(signature_path, entry->signature_path))) {
        return -1;
    }
    ++job->count;
    return 0;
}

}  // namespace

int add_verify_entry(verify_job *job, int id, const wchar_t *source_path,
                     const wchar_t *signature_path) {
    return add_entry(job, id, ENTRY_KIND_PAIR, source_path, signature_path);
}

int add_list_entry(verify_job *job, int id, const wchar_t *list_path,
                   const wchar_t *signature_path) {
    return add_entry(job, id, ENTRY_KIND_LIST, list_path, signature_path);
}

void release_verify_job(verify_job *job) {
    if (job == nullptr) {
        return;
    }
    // The sink is cleared first, so holders of other references read null through job_sink from
    // then on.
    set_job_sink(job, nullptr);
    drop_verify_job(job);
}

void retain_verify_job(verify_job *job) {
    InterlockedIncrement(&job->refs);
}

void drop_verify_job(verify_job *job) {
    if (InterlockedDecrement(&job->refs) != 0) {
        return;
    }
    if (job->thread != nullptr) {
        CloseHandle(job->thread);
    }
    std::free(job->entries);
    DeleteCriticalSection(&job->lock);
    std::free(job);
}

verify_notify_sink *job_sink(verify_job *job) {
    // Comparing null with null swaps only null for null, so this is an atomic read of the current
    // sink.
    return static_cast<verify_notify_sink *>(InterlockedCompareExchangePointer(
        reinterpret_cast<PVOID volatile *>(&job->sink), nullptr, nullptr));
}

void set_job_sink(verify_job *job, verify_notify_sink *sink) {
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile *>(&job->sink), sink);
}
