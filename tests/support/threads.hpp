// Running one body on many threads at once, so that their calls overlap.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qexml3::test {

inline constexpr int Threads = 8;

// Holds every worker until all of them exist.
class StartGate {
public:
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Runs body(thread index) on `Threads` threads at once and waits for all.
template <class Body>
void RunTogether(Body body) {
    StartGate gate;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&gate, &body, t] {
            gate.Wait();
            body(t);
        });
    gate.Open();
    for (std::thread &worker : workers)
        worker.join();
}

} // namespace qexml3::test
