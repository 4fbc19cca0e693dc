// Character set conversion over iconv, in steps through a fixed buffer.
#include "iconvconverter.h"

#include <cerrno>

namespace hexpeek {

IconvConverter::~IconvConverter()
{
    if (IsOpen()) {
        iconv_close(handle_);
    }
}

std::size_t IconvConverter::Run(std::string_view in, std::string& out)
{
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    char* inPtr = const_cast<char*>(in.data());          // iconv's signature; it does not write the input
    std::size_t inLeft = in.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc == static_cast<std::size_t>(-1) && error != E2BIG) {
            break;
        }
    }
    // Flushes a pending shift sequence of stateful encodings.
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(handle_, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    return in.size() - inLeft;
}

}  // namespace hexpeek
