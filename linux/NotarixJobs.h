// Several signed files verified at once (-j): every thread with a library context of its own,
// every outcome printed in the order of the files, as a run on one thread prints them.
#ifndef NOTARIX_JOBS_H
#define NOTARIX_JOBS_H

#include <cstddef>
#include <functional>
#include <string>

#include "NotarixConsole.h"
#include "pellax_vrf_old.h"

// The most files verified at once: every thread holds a key ring of its own.
constexpr unsigned kMaxJobs = 64;

// Why a -j / --jobs value is refused ("it is not a whole number" ...), or null for one that is
// taken, into *jobs: a whole number from 1 to kMaxJobs.
const char *RefusedJobCount(const char *text, PX_UINT32 *jobs);
// The number of cores this process may run on, from 1 to kMaxJobs: the default of -j.
unsigned DefaultJobs();

// What a run of several checks at once does with its contexts and items.
struct JobHooks {
    // A context of a thread's own, or null with the console line that says why.
    std::function<PELLAX_VRF_CTX *(std::string &failure)> start;
    std::function<void(PELLAX_VRF_CTX *)> release;
    // Checks one item with a thread's context; what it prints is held until its turn.
    std::function<VerifyOutcome(PELLAX_VRF_CTX *, size_t)> check;
    // Takes an outcome, on one thread at a time, in the order of the items, after its held lines.
    std::function<void(const VerifyOutcome &)> deliver;
};

// Checks items 0 to count - 1 on jobs threads: the calling thread with first, the others each
// with a context it starts itself, its log lines left out while it loads. Each outcome is
// delivered as soon as it and every earlier one are done, with at most a fixed number waiting,
// however many items there are. False, with nothing checked, when a context could not start
// (failure is then the line of the first that could not).
bool CheckInOrder(unsigned jobs, size_t count, PELLAX_VRF_CTX *first, const JobHooks &hooks,
                  std::string &failure);

#endif
