// The key compiler: character test, odd-count rule and filling of the acceptance table.
#include "searchkey.h"

#include <cstddef>
#include <cstdint>

namespace hexpeek {

namespace {

constexpr char kWildcard = '?';

// The 23 characters a key may hold. Looked up byte by byte, so the lead byte of a double-byte
// character is refused on its own, before its trail byte could be mistaken for a digit.
constexpr std::string_view kKeyCharacters = "0123456789abcdefABCDEF?";

bool IsKeyCharacter(char c) noexcept
{
    // string_view::find compares by length, so a NUL byte is not found (unlike strchr, which
    // would match the terminator).
    return kKeyCharacters.find(c) != std::string_view::npos;
}

// The value of one hexadecimal digit; only ever called with a digit that passed IsKeyCharacter.
std::uint8_t HexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    return static_cast<std::uint8_t>(c - 'A' + 10);
}

// The byte the two characters of a pair describe: each digit its half, "?" either half.
KeyPosition PairPosition(char high, char low) noexcept
{
    const std::uint8_t highMask = high == kWildcard ? 0x00 : 0xF0;
    const std::uint8_t lowMask = low == kWildcard ? 0x00 : 0x0F;
    const unsigned highValue = high == kWildcard ? 0U : HexDigitValue(high) * 16U;
    const unsigned lowValue = low == kWildcard ? 0U : HexDigitValue(low);
    return {static_cast<std::uint8_t>(highMask | lowMask), static_cast<std::uint8_t>(highValue | lowValue)};
}

// Fills one row of the table from the two characters that describe its byte.
void FillRow(AcceptTable& table, std::size_t position, char high, char low)
{
    const KeyPosition accepted = PairPosition(high, low);
    for (unsigned v = 0; v < AcceptTable::kRowSize; ++v) {
        if ((v & accepted.mask) == accepted.value) {
            table.Set(position, static_cast<std::uint8_t>(v));
        }
    }
}

}  // namespace

std::string AcceptedKeyText(std::string_view keyText)
{
    std::string accepted;
    accepted.reserve(keyText.size() + 1);
    accepted.assign(keyText);
    if (accepted.size() % 2 != 0) {
        // A lone last digit stands for the low half of the last byte, so its high half is 0.
        accepted.insert(accepted.size() - 1, 1, '0');
    }
    return accepted;
}

KeyStatus SearchKeyStatus(std::string_view keyText) noexcept
{
    if (keyText.empty()) {
        return KeyStatus::Empty;
    }
    for (const char c : keyText) {
        if (!IsKeyCharacter(c)) {
            return KeyStatus::Invalid;
        }
    }
    return KeyStatus::Compiled;
}

CompiledKey CompileSearchKey(std::string_view keyText)
{
    CompiledKey result;
    // The whole text must pass before anything is built: an invalid key leaves no table behind.
    result.status = SearchKeyStatus(keyText);
    if (result.status != KeyStatus::Compiled) {
        return result;
    }

    result.accepted = AcceptedKeyText(keyText);

    const std::size_t positions = result.accepted.size() / 2;
    result.table = AcceptTable(positions);
    for (std::size_t p = 0; p < positions; ++p) {
        FillRow(result.table, p, result.accepted[2 * p], result.accepted[2 * p + 1]);
    }
    result.status = KeyStatus::Compiled;
    return result;
}

std::vector<KeyPosition> AcceptedPositions(std::string_view accepted)
{
    std::vector<KeyPosition> positions;
    positions.reserve(accepted.size() / 2);
    for (std::size_t i = 0; i + 1 < accepted.size(); i += 2) {
        positions.push_back(PairPosition(accepted[i], accepted[i + 1]));
    }
    return positions;
}

}  // namespace hexpeek
