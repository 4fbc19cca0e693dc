// The platform's error classes and the "." rule of the default error display.
#include "exception.h"

#include <optional>
#include <string_view>

#include "cp932.h"

namespace hexpeek {

EOutOfMemory::EOutOfMemory() : Exception(cp932::Text("メモリが足りません")) {}

std::string ErrorDisplayText(const std::string& message)
{
    if (message.empty()) {
        return message;
    }
    // The cast matters where char is signed: a lead byte such as 0x83 would turn negative, compare
    // below "." and get no full stop.
    const auto last = static_cast<unsigned char>(message[cp932::LastCharStart(message)]);
    return last > static_cast<unsigned char>('.') ? message + "." : message;
}

std::string ExceptionText(const std::exception& error)
{
    // These bytes are code page 932 already; read as UTF-8 below, Japanese text would end up as
    // question marks.
    if (const auto* own = dynamic_cast<const Exception*>(&error)) {
        return own->Message();
    }
    const std::string_view what = error.what();
    if (const std::optional<std::string> converted = cp932::FromUtf8(what)) {
        return *converted;
    }
    std::string text(what);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) {
            c = '?';
        }
    }
    return text;
}

}  // namespace hexpeek
