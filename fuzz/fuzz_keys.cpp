// Fuzz target: keys as people paste them, read into the window's form, against what that form allows.
//
// Input: the key as given on a command line, any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzzcheck.h"
#include "pastedkey.h"
#include "searchkey.h"

const char* const hexpeek::fuzz::kTargetName = "fuzz_keys";

namespace {

using hexpeek::fuzz::Check;

bool IsKeyDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '?';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view given(reinterpret_cast<const char*>(data), size);
    const hexpeek::cli::PastedKey read = hexpeek::cli::ReadPastedKey(given);
    std::size_t characters = 0;
    bool plain = true;
    for (const char c : given) {
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        plain = plain && IsKeyDigit(c);
    }
    if (read.problem != hexpeek::cli::PastedKey::Problem::None) {
        // A fault is named where it is: a column of the text (or just past its end), nothing read.
        Check(!plain, "a key of digits alone was refused");
        Check(read.column >= 1 && read.column <= characters + 1, "the fault's column lies outside the key");
        Check(read.key.empty(), "a refused key still gave a key");
        return 0;
    }
    // What is read is a key the window's box takes, and reads as itself again.
    for (const char c : read.key) {
        Check(IsKeyDigit(c), "the key read holds a character the window's box refuses");
    }
    Check(!plain || read.key == given, "a key in the window's own form was changed");
    Check(plain || read.key.size() % 2 == 0, "a pasted key gave half a byte");
    Check(hexpeek::cli::ReadPastedKey(read.key).key == read.key, "the key read does not read as itself");
    const hexpeek::KeyStatus status = hexpeek::SearchKeyStatus(read.key);
    Check(status != hexpeek::KeyStatus::Invalid, "the key read does not compile");
    return 0;
}
