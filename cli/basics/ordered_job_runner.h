// Runs numbered jobs on the calling thread and a few helper threads, and hands
// their results on in number order, one at a time, as pigz writes its
// blocks: whichever thread finishes the job that is due delivers it and every
// finished one after it. Between starting and delivery at most `window`
// results are held, which bounds the memory. The first failure stops every
// thread; each helper has ended when Run returns.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "basics/failure.h"

namespace zkimg {

template <class Result>
class OrderedJobRunner {
public:
    using Make = std::function<bool(std::size_t index, Result& result, Failure& failure)>;
    using Deliver = std::function<bool(Result& result, Failure& failure)>;

    OrderedJobRunner(std::size_t count, std::size_t window, Make make, Deliver deliver)
        : count_(count),
          window_(window < 1 ? 1 : window),
          make_(std::move(make)),
          deliver_(std::move(deliver)),
          done_(count) {}

    // With `helpers` threads besides the caller's; false with `failure` set.
    bool Run(unsigned helpers, Failure& failure) {
        {
            std::vector<std::jthread> threads;
            for (unsigned i = 0; i < helpers; ++i) {
                try {
                    threads.emplace_back([this] { Work(); });
                } catch (const std::system_error&) {
                    break;  // fewer threads, the same bytes
                }
            }
            Work();
        }  // joined here
        if (!failed_) return true;
        failure = std::move(failure_);
        return false;
    }

private:
    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock,
                          [&] { return failed_ || next_ >= count_ || next_ < due_ + window_; });
            if (failed_ || next_ >= count_) return;
            const std::size_t index = next_++;
            lock.unlock();
            Result result;
            Failure why;
            bool made = false;
            try {
                made = make_(index, result, why);
            } catch (const std::bad_alloc&) {
                why = Failure{"cannot write", E_OUTOFMEMORY, {"no memory for a band of the image"}};
            } catch (const std::exception& error) {
                // Nothing may leave a helper thread: it would end the process.
                why = Failure{"cannot write", E_FAIL, {error.what()}};
            }
            lock.lock();
            if (!made) {
                Fail(std::move(why));
                return;
            }
            done_[index] = std::move(result);
            if (!delivering_) DeliverDue(lock);
        }
    }

    // Called with the lock held; drops it around each delivery.
    void DeliverDue(std::unique_lock<std::mutex>& lock) {
        delivering_ = true;
        while (!failed_ && due_ < count_ && done_[due_]) {
            Result result = std::move(*done_[due_]);
            done_[due_].reset();
            lock.unlock();
            Failure why;
            bool delivered = false;
            try {
                delivered = deliver_(result, why);
            } catch (const std::bad_alloc&) {
                why = Failure{"cannot write", E_OUTOFMEMORY, {}};
            } catch (const std::exception& error) {
                why = Failure{"cannot write", E_FAIL, {error.what()}};
            }
            lock.lock();
            if (!delivered) {
                Fail(std::move(why));
                break;
            }
            ++due_;
            changed_.notify_all();
        }
        delivering_ = false;
    }

    void Fail(Failure why) {
        if (!failed_) failure_ = std::move(why);
        failed_ = true;
        changed_.notify_all();
    }

    const std::size_t count_;
    const std::size_t window_;
    Make make_;
    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Result>> done_;
    std::size_t next_ = 0;  // the next job to start
    std::size_t due_ = 0;   // the next result to deliver
    bool delivering_ = false;
    bool failed_ = false;
    Failure failure_;
};

}  // namespace zkimg
