// Code page 932 to and from Qt's Unicode strings.
#include "qttext.h"

#include <QList>

#include <iconv.h>

#include <cerrno>

#include "cp932.h"

namespace hexpeek {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

}  // namespace

// Straight to UTF-16, with no UTF-8 step between: the log view decodes every row it paints and
// every selection it copies.
QString ToQString(std::string_view bytes)
{
    // One descriptor for the program's life: opening one costs far more than converting a row.
    static const iconv_t descriptor = iconv_open(Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE", "CP932");
    // Every character of code page 932 is at most two bytes and becomes one UTF-16 unit, so the result
    // never has more units than the input has bytes.
    QString result(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    char16_t* const base = reinterpret_cast<char16_t*>(result.data());
    char16_t* out = base;
    if (descriptor == reinterpret_cast<iconv_t>(-1)) {
        for (const char byte : bytes) {
            *out++ = static_cast<unsigned char>(byte) < 0x80 ? static_cast<char16_t>(byte) : kReplacement;
        }
        result.truncate(out - base);
        return result;
    }
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outBytes = reinterpret_cast<char*>(out);
        std::size_t outLeft = (bytes.size() - static_cast<std::size_t>(out - base)) * sizeof(char16_t);
        const std::size_t done = iconv(descriptor, &in, &inLeft, &outBytes, &outLeft);
        out = reinterpret_cast<char16_t*>(outBytes);
        if (done == static_cast<std::size_t>(-1) && errno == E2BIG) {
            break;  // cannot happen with the bound above; never write past the buffer if it does
        }
        if (done == static_cast<std::size_t>(-1) && inLeft > 0) {
            // An invalid or cut-off sequence: mark the byte and go on after it.
            *out++ = kReplacement;
            ++in;
            --inLeft;
            iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
        }
    }
    result.truncate(out - base);
    return result;
}

std::optional<std::string> FromQStringExact(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return cp932::FromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::string FromQString(const QString& text)
{
    if (auto whole = FromQStringExact(text)) {
        return *std::move(whole);
    }
    // Some character does not convert: go one code point at a time and mark only those.
    std::string out;
    for (const char32_t codePoint : text.toUcs4()) {
        const QByteArray utf8 = QString::fromUcs4(&codePoint, 1).toUtf8();
        if (auto one = cp932::FromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) {
            out += *one;
        } else {
            out += cp932::kUnrepresentableMark;
        }
    }
    return out;
}

}  // namespace hexpeek
