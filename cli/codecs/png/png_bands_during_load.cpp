#include "codecs/png/png_bands_during_load.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "budget/thread_budget.h"
#include "codecs/png/png_band_compressor.h"
#include "codecs/png/png_band_plan.h"

namespace zkimg {

// The bands made during a load, and the threads that make them. The fields
// the loading thread alone sets (active, loading, plan, helpers) are written
// only while no helper runs; the rest is the mutex's.
struct PngBandsDuringLoad::Work {
    enum class State { Free, Running, Done, Failed };

    Work(zk_Image& forImage, const PngEncoding& forEncoding, MemoryHold& forPixels)
        : image(forImage), encoding(forEncoding), pixels(forPixels) {
        encoding.early = nullptr;
    }
    ~Work() { Stop(); }

    // Plans the bands for an image of this format and size and starts them,
    // when EncodePng would cut it into bands and every band can be held at
    // once.
    void Start(std::int32_t format, std::int32_t width, std::int32_t height) {
        loader = std::this_thread::get_id();
        loading = true;
        const std::uint32_t channels = PngChannels(format);
        if (static_cast<std::uint64_t>(width) * channels >= (std::uint64_t{1} << 30)) return;
        ThreadBudget* budget = encoding.threads;
        if (budget == nullptr || budget->Total() < 2) return;
        plan = PlanBands(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                         channels, format == Indexed8, budget->Total(), encoding.minBandBytes);
        // Bands one at a time, or more than are held at once: the top one
        // would hold back every other, so nothing is started early.
        if (plan.bandCount < 2 || plan.window != plan.bandCount) return;
        level = std::clamp(encoding.level, 0, 9);
        pixels.Resize(static_cast<std::uint64_t>(width) *
                      static_cast<std::uint64_t>(BytesPerPixel(format)) *
                      static_cast<std::uint64_t>(height));
        memory = MemoryHold::TryToHold(encoding.memory, HeldBandBytes(plan));
        if (!memory.Active() && encoding.memory != nullptr) return;
        taken.emplace(*budget, static_cast<unsigned>(plan.window - 1));
        if (taken->Count() == 0) {
            Release();
            return;
        }
        states.assign(plan.bandCount, State::Free);
        bands.assign(plan.bandCount, Band{});
        failures.assign(plan.bandCount, Failure{});
        top = 0;
        bottomEnd = plan.bandCount;
        lowest.store(height);
        stop.store(false);
        helpers.reserve(taken->Count());
        active = true;
        for (unsigned i = 0; i < taken->Count(); ++i) {
            try {
                helpers.emplace_back([this] { Help(); });
            } catch (const std::system_error&) {
                break;  // fewer threads: the rest are made after the load
            }
        }
    }

    // The lowest row band `index` reads: the first of the rows that prime
    // it, or the row above that, which filters it.
    std::int32_t LowestRead(std::size_t index) const {
        const std::uint64_t first = static_cast<std::uint64_t>(index) * plan.bandRows;
        if (first == 0) return 0;
        const std::uint64_t line = static_cast<std::uint64_t>(plan.rowBytes) + 1;
        const std::uint64_t dictionary = std::uint64_t{1} << plan.windowBits;
        const std::uint64_t primeRows = std::min(first, (dictionary + line - 1) / line);
        std::uint64_t lowestRow = first - primeRows;
        if (!plan.indices && lowestRow > 0) --lowestRow;
        return static_cast<std::int32_t>(lowestRow);  // a row of the image
    }

    // With the mutex held: every row band `index` reads is complete. When
    // not, the loader is asked to wake the helpers once it is.
    bool Ready(std::size_t index) {
        if (loadEnded) return true;
        const std::int32_t need = LowestRead(index);
        wakeBelow.store(std::max(wakeBelow.load(), need));
        return lowest.load() < need;
    }

    // A helper: the lowest free band whose rows are complete, one after
    // another, until none is left.
    void Help() noexcept {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock,
                         [&] { return stop.load() || top >= bottomEnd || Ready(bottomEnd - 1); });
            if (stop.load() || top >= bottomEnd) return;
            const std::size_t index = --bottomEnd;
            states[index] = State::Running;
            lock.unlock();
            Band band;
            Failure why;
            const bool made = Make(index, band, why, &stop);
            lock.lock();
            if (made) {
                bands[index] = std::move(band);
                states[index] = State::Done;
            } else {
                failures[index] = std::move(why);
                states[index] = State::Failed;
            }
            changed.notify_all();
        }
    }

    bool Make(std::size_t index, Band& band, Failure& why,
              const std::atomic<bool>* stopIf) noexcept {
        try {
            return BandCompressor(image, plan, level, stopIf).Compress(index, band, why);
        } catch (const std::bad_alloc&) {
            why = Failure{"cannot write", E_OUTOFMEMORY, {"no memory for a band of the image"}};
        } catch (const std::exception& error) {
            why = Failure{"cannot write", E_FAIL, {error.what()}};
        }
        return false;
    }

    // After the load: band `index`, made by a helper (waited for while one
    // makes it) or here.
    bool Take(std::size_t index, Band& band, Failure& why) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return states[index] != State::Running; });
        switch (states[index]) {
        case State::Done:
            band = std::move(bands[index]);
            bands[index] = Band{};
            return true;
        case State::Failed: why = failures[index]; return false;
        case State::Free: break;
        case State::Running: return false;  // not reached
        }
        // Bands are taken from the top; the helpers take them from the bottom.
        states[index] = State::Running;
        if (index == top) ++top;
        lock.unlock();
        const bool made = Make(index, band, why, nullptr);
        lock.lock();
        states[index] = made ? State::Done : State::Failed;
        changed.notify_all();
        return made;
    }

    void Entered(std::int32_t row) {
        // GetRow from the encoder's own threads, or once the load is over,
        // tells nothing of the load.
        if (std::this_thread::get_id() != loader || !active || !loading) return;
        const std::int32_t seen = lowest.load();
        if (row == seen) return;
        if (row > seen) {
            Stop();  // a row entered again may change rows a band has read
            return;
        }
        lowest.store(row);
        if (row < wakeBelow.load()) {
            const std::lock_guard lock(mutex);
            wakeBelow.store(-1);
            changed.notify_all();
        }
    }

    void Ended(bool loaded) {
        loading = false;
        if (!active) return;
        if (!loaded) {
            Stop();
            return;
        }
        const std::lock_guard lock(mutex);
        loadEnded = true;
        changed.notify_all();
    }

    // Whether EncodePng's `finalPlan` for `forImage` is the one the bands
    // were made for.
    bool Serves(const zk_Image& forImage, const BandPlan& finalPlan, int finalLevel) const {
        return active && loadEnded && &forImage == &image &&
               finalPlan.bandCount == plan.bandCount && finalPlan.bandRows == plan.bandRows &&
               finalPlan.window == plan.window && finalPlan.rowBytes == plan.rowBytes &&
               finalPlan.windowBits == plan.windowBits && finalPlan.strategy == plan.strategy &&
               finalPlan.indices == plan.indices && finalLevel == level;
    }

    // Drops every band; the helpers have ended when it returns.
    void Stop() {
        if (!active) return;
        {
            const std::lock_guard lock(mutex);
            stop.store(true);
            changed.notify_all();
        }
        helpers.clear();  // joined
        active = false;
        Release();
    }

    void Release() {
        bands.clear();
        failures.clear();
        states.clear();
        memory.Reset();
        taken.reset();
    }

    zk_Image& image;
    PngEncoding encoding;
    MemoryHold& pixels;

    // The loading thread's own.
    std::thread::id loader;
    bool active = false;   // bands are being made
    bool loading = false;  // between Create and the load's end
    BandPlan plan;
    int level = kDefaultPngLevel;
    MemoryHold memory;
    std::optional<ThreadsTaken> taken;
    std::vector<std::jthread> helpers;

    std::atomic<bool> stop{false};
    // The lowest row the load has entered: every row below it in the
    // picture (a higher number) is complete.
    std::atomic<std::int32_t> lowest{0};
    // The loader wakes the helpers once it enters a row below this one.
    std::atomic<std::int32_t> wakeBelow{-1};
    std::mutex mutex;
    std::condition_variable changed;
    bool loadEnded = false;
    std::size_t top = 0;  // bands from top to bottomEnd are free
    std::size_t bottomEnd = 0;
    std::vector<State> states;
    std::vector<Band> bands;
    std::vector<Failure> failures;
};

PngBandsDuringLoad::PngBandsDuringLoad(zk_Image& image, const PngEncoding& encoding,
                                       MemoryHold& pixels)
    : work_(std::make_unique<Work>(image, encoding, pixels)) {}

PngBandsDuringLoad::~PngBandsDuringLoad() = default;

void PngBandsDuringLoad::BeforeCreate(std::int32_t format, std::int32_t width,
                                      std::int32_t height) noexcept {
    Work& work = *work_;
    // A second Create replaces the rows the bands read: none is kept.
    if (work.loading) {
        work.Stop();
        return;
    }
    try {
        work.Start(format, width, height);
    } catch (...) {
        work.Stop();  // plain encoding after the load
        work.Release();
    }
}

void PngBandsDuringLoad::RowEntered(std::int32_t row) noexcept { work_->Entered(row); }

void PngBandsDuringLoad::BeforeFlip() noexcept {
    // Every band made so far holds rows upside down: all are made again
    // after the load.
    work_->Stop();
}

void PngBandsDuringLoad::LoadEnded(bool loaded) noexcept { work_->Ended(loaded); }

bool PngBandsDuringLoad::Active() const { return work_->active; }

bool PngBandsDuringLoad::Serves(const zk_Image& image, const BandPlan& plan, int level) const {
    return work_->Serves(image, plan, level);
}

void PngBandsDuringLoad::Drop() { work_->Stop(); }

bool PngBandsDuringLoad::Take(std::size_t index, Band& band, Failure& failure) {
    return work_->Take(index, band, failure);
}

std::size_t PngBandsDuringLoad::Bands() const { return work_->active ? work_->plan.bandCount : 0; }

std::size_t PngBandsDuringLoad::BandsMade() {
    Work& work = *work_;
    const std::lock_guard lock(work.mutex);
    return static_cast<std::size_t>(
        std::count(work.states.begin(), work.states.end(), Work::State::Done));
}

}  // namespace zkimg
