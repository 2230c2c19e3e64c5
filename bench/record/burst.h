// SPDX-License-Identifier: GPL-3.0-or-later
// Burst load: N clients connect at the same moment and only read, as the
// record's clients do. Counts who got the record and who is still waiting
// when the bound runs out; a client of a full accept queue with SYN cookies
// counts itself connected and would wait forever.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tolvane::bench {

struct BurstResult {
    std::size_t served = 0;   // read `bytes` bytes and the end of the stream
    std::size_t waiting = 0;  // connected or connecting, nothing ended it
    std::size_t failed = 0;   // refused, reset or short
    double lastServedMs = 0;  // from the first connect to the last end of stream
};

// Raises the descriptor limit if it must; clients on 127.0.0.1:port.
BurstResult runBurst(std::uint16_t port, int clients, std::chrono::milliseconds bound, std::size_t bytes);

}  // namespace tolvane::bench
