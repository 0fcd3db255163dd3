// A run's memory budget: the bytes that all its threads may hold at once in
// large buffers (decoded images, encoder buffers), shared by every worker.
// A thread asks before it allocates and gives the bytes back when it frees.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zkimg {

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t capacity) : capacity_(capacity) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    std::uint64_t Capacity() const { return capacity_; }
    std::uint64_t Held() const;
    // The threads waiting in Acquire now.
    unsigned Waiting() const;

    // Holds `bytes`, first waiting until they fit beside what is held. More
    // than the whole capacity never fits: such a request waits until nothing
    // is held, then goes alone. Requests are served in the order they came,
    // so a large one is not overtaken for ever by smaller ones. A thread
    // that holds bytes and waits for more can wait for ever (another may do
    // the same): a holder asks with TryAcquire.
    void Acquire(std::uint64_t bytes);
    // Holds `bytes` when they fit now, ahead of any waiting request; never waits.
    bool TryAcquire(std::uint64_t bytes);
    // Holds `bytes` at once, whatever is held: for memory already taken,
    // which the budget must count whether or not it fits.
    void Charge(std::uint64_t bytes);
    void Release(std::uint64_t bytes);

private:
    const std::uint64_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t held_ = 0;
    // Tickets of Acquire: `serving_` is the one whose turn it is.
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
    unsigned waiting_ = 0;
};

// Bytes held of a budget for as long as this object lives (or until Reset);
// none held when made without a budget.
class MemoryHold {
public:
    MemoryHold() = default;
    // Acquire: may wait.
    MemoryHold(MemoryBudget* budget, std::uint64_t bytes);
    // TryAcquire: holds nothing (Active() false) when the bytes do not fit now.
    static MemoryHold TryToHold(MemoryBudget* budget, std::uint64_t bytes);
    // Charge: holds `bytes` at once, whether or not they fit.
    static MemoryHold Charged(MemoryBudget* budget, std::uint64_t bytes);
    MemoryHold(MemoryHold&& other) noexcept;
    MemoryHold& operator=(MemoryHold&& other) noexcept;
    MemoryHold(const MemoryHold&) = delete;
    MemoryHold& operator=(const MemoryHold&) = delete;
    ~MemoryHold() { Reset(); }

    bool Active() const { return budget_ != nullptr; }
    std::uint64_t Bytes() const { return bytes_; }
    // Holds exactly `bytes` from now on, without waiting: fewer give the rest
    // back, more are charged (memory already taken).
    void Resize(std::uint64_t bytes);
    void Reset();

private:
    MemoryBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
};

}  // namespace zkimg
