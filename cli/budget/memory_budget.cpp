/*
 * Counts bytes under one mutex and makes threads wait until their request fits; it allocates
 * nothing itself. Acquire queues callers by ticket, while TryAcquire and Charge bypass the queue,
 * and Release wakes the waiters to test again. A MemoryHold ties a count to an object's lifetime:
 * it remembers its budget and bytes, and gives them back on Reset, move assignment or destruction.
 */
#include "budget/memory_budget.h"

#include <algorithm>
#include <utility>

namespace zkimg {

std::uint64_t MemoryBudget::Held() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

unsigned MemoryBudget::Waiting() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

void MemoryBudget::Acquire(std::uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    ++waiting_;
    // Charge can push held_ past the capacity, so min keeps the unsigned subtraction from
    // wrapping: with capacity 100 and 130 held, 0 bytes are free. The test for held_ == 0 lets an
    // oversized request through alone.
    changed_.wait(lock, [&] {
        return serving_ == ticket &&
               (held_ == 0 || bytes <= capacity_ - std::min(held_, capacity_));
    });
    --waiting_;
    held_ += bytes;
    ++serving_;
    // The next in line may fit beside these bytes too.
    changed_.notify_all();
}

bool MemoryBudget::TryAcquire(std::uint64_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (held_ != 0 && bytes > capacity_ - std::min(held_, capacity_)) return false;
    held_ += bytes;
    return true;
}

void MemoryBudget::Charge(std::uint64_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ += bytes;
}

void MemoryBudget::Release(std::uint64_t bytes) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Clamped so that the unsigned count cannot wrap below zero.
        held_ -= std::min(bytes, held_);
    }
    // Wakes all waiters, because only the thread whose ticket is being served can go on and
    // notify_one might pick another.
    changed_.notify_all();
}

MemoryHold::MemoryHold(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget) {
    if (budget_ == nullptr) return;
    budget_->Acquire(bytes);
    bytes_ = bytes;
}

MemoryHold MemoryHold::TryToHold(MemoryBudget* budget, std::uint64_t bytes) {
    MemoryHold hold;
    if (budget != nullptr && budget->TryAcquire(bytes)) {
        hold.budget_ = budget;
        hold.bytes_ = bytes;
    }
    return hold;
}

MemoryHold MemoryHold::Charged(MemoryBudget* budget, std::uint64_t bytes) {
    MemoryHold hold;
    if (budget != nullptr) {
        budget->Charge(bytes);
        hold.budget_ = budget;
        hold.bytes_ = bytes;
    }
    return hold;
}

MemoryHold::MemoryHold(MemoryHold&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryHold& MemoryHold::operator=(MemoryHold&& other) noexcept {
    if (this != &other) {
        Reset();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void MemoryHold::Resize(std::uint64_t bytes) {
    if (budget_ == nullptr) return;
    if (bytes < bytes_) budget_->Release(bytes_ - bytes);
    if (bytes > bytes_) budget_->Charge(bytes - bytes_);
    bytes_ = bytes;
}

void MemoryHold::Reset() {
    if (budget_ != nullptr) budget_->Release(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

}  // namespace zkimg
