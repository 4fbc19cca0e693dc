// A line log for tests: keeps every line in a vector and counts text as the log store does.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linelog.h"

namespace hexpeek::test {

/// Lines in order; the text length counts each line plus its CR LF, as the real store does.
class MemoryLog : public LineLog {
public:
    MemoryLog() = default;
    explicit MemoryLog(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    [[nodiscard]] TextLength GetTextLen() const override
    {
        TextLength length = 0;
        for (const std::string& line : lines_) {
            length += line.size() + 2;
        }
        return length;
    }

    void Clear() { lines_.clear(); }

    void Add(std::string_view line) override { lines_.emplace_back(line); }

    [[nodiscard]] const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

}  // namespace hexpeek::test
