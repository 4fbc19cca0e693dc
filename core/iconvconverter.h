// One direction of character set conversion over the C library's iconv, opened once and reused.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace hexpeek {

/// An open iconv conversion, closed on every path.
class IconvConverter {
public:
    /// Opens the conversion from `from` to `to` (iconv's names); IsOpen() tells whether it could be.
    IconvConverter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~IconvConverter();
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    [[nodiscard]] bool IsOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    /// Converts `in` from its start and appends to `out`, shift state flushed. Answers the number of
    /// bytes of `in` converted: all of it, or the offset of the first sequence that could not be
    /// converted (or that stands incomplete at the end).
    std::size_t Run(std::string_view in, std::string& out);

private:
    iconv_t handle_;
};

}  // namespace hexpeek
