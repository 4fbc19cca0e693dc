// Files dropped on a window: the WM_DROPFILES message and the calls that read and release a drop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hexpeek {

/// The message a form receives for a drop; its WParam is the drop (an HDROP).
inline constexpr std::uint32_t WM_DROPFILES = 563;

/// The names of one drop, in the order they came, code page 932. A character of a name that code page
/// 932 cannot represent is held as cp932::kUnrepresentableMark, so that such a name matches no file.
struct DropFiles {
    std::vector<std::string> names;
    bool finished = false;
};
using HDROP = DropFiles*;

/// With `index` 0xFFFFFFFF: the number of names. Otherwise, with no buffer: the length of name `index`
/// in bytes, without its NUL; with a buffer of `size` bytes: copies at most `size` - 1 bytes of it and a
/// NUL, and answers the number copied. Answers 0 for a released drop or an index past the end.
unsigned DragQueryFileA(HDROP drop, unsigned index, char* buffer, unsigned size);

/// Releases the drop; the names can no longer be read.
void DragFinish(HDROP drop);

}  // namespace hexpeek
