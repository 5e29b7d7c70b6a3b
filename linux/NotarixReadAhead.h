// A large file read ahead by a thread of its own while the library hashes what came before: on
// a machine with a core to spare, copying the file out of the page cache then costs the hashing
// core nothing, as it hashes the bytes where this thread put them (Lend).
#ifndef NOTARIX_READ_AHEAD_H
#define NOTARIX_READ_AHEAD_H

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

class ReadAhead {
    // A ring of 1 MiB: the hashing core reads what the reading core left in its cache. Larger
    // rings measured slower (2 MiB: 0.95 of openssl dgst's time on 1 GiB, 4 MiB and more: no
    // gain at all), smaller ones no faster.
    static constexpr size_t kSlots = 8;
    static constexpr size_t kSlotSize = 128 * 1024;

  public:
    // The most the thread reads beyond what has been taken.
    static constexpr size_t kMostAhead = kSlots * kSlotSize;

    // Whether a file of this size is worth a thread of its own: a large one.
    static bool Worth(off_t size);
    // How many cores the threads that hash leave over (none until this is called): at most that
    // many files are read ahead at once.
    static void SetSpareCores(unsigned cores);
    // Starts reading fd (owned by the caller, open until this ends); null when every spare core
    // already has a file to read ahead (a machine of one core has none), or when no thread or
    // memory can be had: the caller then reads the file itself.
    static std::unique_ptr<ReadAhead> Start(int fd);
    // Stops the thread at its next read; fd is then no longer read.
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // Up to length octets in file order, as fread gives them: fewer only at the end of the file
    // or at a read error, nothing ever after.
    size_t Read(void *buffer, size_t length);
    // The next octets in file order where they lie, at *bytes until the next Read or Lend (the
    // rest of a slot); 0 at the end of the file or at a read error, and ever after.
    size_t Lend(const char **bytes);

  private:
    explicit ReadAhead(int fd) : fd_(fd) {}
    void Run();
    // Under the lock: gives back what was lent, then waits for a filled slot at tail_; false at
    // the end of the file.
    bool NextFilled(std::unique_lock<std::mutex> &lock);
    // Under the lock: n octets of the slot at tail_ used; a slot used up goes back to the thread.
    void Used(size_t n);

    const int fd_;
    std::unique_ptr<char[]> slots_[kSlots];
    ssize_t filled_[kSlots] = {};  // octets in each slot; 0 or less: the file ends there
    size_t head_ = 0;              // slots filled so far
    size_t tail_ = 0;              // slots read out so far
    size_t taken_ = 0;             // octets read out of the slot at tail_
    size_t lent_ = 0;              // octets of the slot at tail_ lent out, from taken_ on
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

#endif
