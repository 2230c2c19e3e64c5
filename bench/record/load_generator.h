// SPDX-License-Identifier: GPL-3.0-or-later
// The load of the record benchmark: N concurrent loopback clients, each
// connecting, reading the record to the end of the stream and closing, then
// starting over, for a fixed time. One thread, epoll, non-blocking sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane::bench {

struct LoadResult {
    std::uint64_t completed = 0;  // connections that read the expected bytes within the time
    std::uint64_t failed = 0;     // refused, reset, or wrong length
    double seconds = 0;
    // Clients still waiting for more than 100 ms when the time ended: their
    // connection attempt found the listen queue full and waits for a SYN
    // retransmission (1 s, 3 s, 7 s, ...), so they took no part meanwhile.
    std::uint64_t stalledAtEnd = 0;
    // Sum of the latencies of the connections counted in `completed`; over
    // `seconds` it is the number of clients actually being served on average
    // (Little's law), at most the number of clients.
    double busyMs = 0;
    // CPU time of the generator's thread over the time (1.0: one CPU busy;
    // near 1.0 the generator, not the server, sets the rate).
    double generatorCpu = 0;
    // Connect to end of stream, per connection that read the expected bytes,
    // those still in flight at the end of the time included.
    std::vector<double> latenciesMs;

    double rate() const { return seconds > 0 ? double(completed) / seconds : 0; }
    double servedClients() const { return seconds > 0 ? busyMs / 1000.0 / seconds : 0; }
    double percentileMs(double p) const;  // p in [0, 100]
};

LoadResult runLoad(std::uint16_t port, int clients, std::chrono::milliseconds duration, std::size_t expectedBytes);

}  // namespace tolvane::bench
