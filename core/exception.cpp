// The platform's error classes and the "." rule of the default error display.
#include "exception.h"

#include "cp932.h"

namespace hexpeek {

EOutOfMemory::EOutOfMemory() : Exception(cp932::Text("メモリが足りません")) {}

std::string ErrorDisplayText(const std::string& message)
{
    if (message.empty()) {
        return message;
    }
    const auto last = static_cast<unsigned char>(message[cp932::LastCharStart(message)]);
    return last > static_cast<unsigned char>('.') ? message + "." : message;
}

}  // namespace hexpeek
