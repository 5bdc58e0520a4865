// The interrupt thread: registered callbacks run on it, one edge at a time,
// as wiringPi runs them on a thread of its own on the real board.
#include "sim_internal.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

namespace lcdsim::detail {
namespace {

using Callback = void (*)();

struct Edge {
    uint64_t ticket;
    Callback callback;
};

struct Interrupts {
    Callback falling[kPinCount] = {};
    std::deque<Edge> queue;
    uint64_t last_ticket = 0;
    uint64_t finished = 0;  // every ticket up to this one has been handled
    bool thread_started = false;
    std::condition_variable work;
    // _any: it releases the waiter's lock through the lock, so that
    // in_interrupted_call() sees it released.
    std::condition_variable_any done;
};

Interrupts &interrupts()
{
    static auto *i = new Interrupts;  // never destroyed: its thread runs until the process ends
    return *i;
}

void run_callbacks()
{
    Interrupts &in = interrupts();
    Lock lock(state_mutex());
    for (;;) {
        in.work.wait(lock, [&] { return !in.queue.empty(); });
        Edge edge = in.queue.front();
        in.queue.pop_front();
        lock.unlock();
        edge.callback();
        lock.lock();
        in.finished = std::max(in.finished, edge.ticket);
        in.done.notify_all();
    }
}

}  // namespace

void register_isr(int pin, Callback function)
{
    Interrupts &in = interrupts();
    in.falling[pin] = function;
    if (!in.thread_started) {
        std::thread(run_callbacks).detach();
        in.thread_started = true;
    }
}

uint64_t queue_falling_edge(int pin)
{
    Interrupts &in = interrupts();
    Callback callback = in.falling[pin];
    if (!callback)
        return 0;
    in.queue.push_back({++in.last_ticket, callback});
    in.work.notify_one();
    return in.last_ticket;
}

void wait_for_edge(Lock &lock, uint64_t ticket)
{
    Interrupts &in = interrupts();
    in.done.wait(lock, [&] { return in.finished >= ticket; });
}

uint64_t last_queued_edge() { return interrupts().last_ticket; }

void reset_interrupts()
{
    Interrupts &in = interrupts();
    for (Callback &callback : in.falling)
        callback = nullptr;
    // Dropped edges count as handled, so nobody waits for them.
    in.queue.clear();
    in.finished = std::max(in.finished, in.last_ticket);
    in.done.notify_all();
}

}  // namespace lcdsim::detail
