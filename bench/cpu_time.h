// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU a benchmark's own process has spent so far, user and system.
#pragma once

#include <sys/resource.h>

namespace tolvane::bench {

inline double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace tolvane::bench
