// SPDX-License-Identifier: GPL-3.0-or-later
// The grammar of a value in tolvane.conf, one for every group: booleans,
// whole numbers, durations, ports, HOST:PORT, absolute paths, choices and
// comma-separated lists. Each check returns what is wrong in a few words, or
// nothing; the converters take a value that passed its check.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <cstdint>
#include <optional>

namespace tolvane::config {

// true/false/yes/no/on/off/1/0, in any case.
std::optional<bool> parseBool(QStringView text);

// "30s", "2min", "500ms", "1h"; a bare number is seconds.
std::optional<std::chrono::milliseconds> parseDuration(QStringView text);

struct HostPort {
    QString host;  // an IPv6 address without its brackets
    std::uint16_t port = 0;
    friend bool operator==(const HostPort&, const HostPort&) = default;
};
// HOST:PORT or [IPV6]:PORT, the port from 1 to 65535.
std::optional<HostPort> parseHostPort(QStringView text);

// The items of a comma-separated list, trimmed; nullopt when an item is
// empty ("a,,b", "a,", or nothing at all).
std::optional<QStringList> parseList(QStringView text);

// Edit distance, for "did you mean".
int editDistance(QStringView a, QStringView b);
// The candidate nearest to `word` when it is near enough to be a slip of the
// keyboard (case differences count as one edit each); empty otherwise.
QString nearest(QStringView word, const QStringList& candidates);

}  // namespace tolvane::config
