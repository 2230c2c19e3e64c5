// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Taking a command text apart: words are separated by runs of spaces.

#include <charconv>
#include <optional>
#include <string_view>

namespace tolvane::phone {

// Takes the first word off `rest`: skips leading spaces, the word runs to the
// next space, and the spaces after it are skipped too.
inline std::string_view TakeWord(std::string_view& rest) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const auto end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(word.size());
    const auto next = rest.find_first_not_of(' ');
    rest.remove_prefix(next == std::string_view::npos ? rest.size() : next);
    return word;
}

// A decimal id without sign: "007" is 7; anything else is no id.
inline std::optional<int> ParseId(std::string_view word) {
    if (word.empty() || word.front() < '0' || word.front() > '9') return std::nullopt;
    int value = 0;
    const auto* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// The position of `word` in a word table, exact and case-sensitive.
template <class Table>
std::optional<std::size_t> IndexOf(const Table& table, std::string_view word) {
    for (std::size_t n = 0; n < table.size(); ++n)
        if (table[n] == word) return n;
    return std::nullopt;
}

}  // namespace tolvane::phone
