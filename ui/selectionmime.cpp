// Making the primary selection's text on request.
#include "selectionmime.h"

#include "logview.h"

namespace hexpeek {

// Keeps just the selection's two positions and the log's clear count, and has the view build the
// text between them on each request, so making a selection copies nothing.
SelectionMime::SelectionMime(const LogView* view, TextPosition begin, TextPosition end, std::uint64_t clearCount)
    : view_(view), begin_(begin), end_(end), clearCount_(clearCount)
{}

QStringList SelectionMime::formats() const
{
    return {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8")};
}

bool SelectionMime::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

QVariant SelectionMime::retrieveData(const QString& mimeType, QMetaType type) const
{
    // `view_` is a QPointer, so it turns null by itself when the view is destroyed.
    if (!hasFormat(mimeType) || view_ == nullptr) {
        return {};
    }
    const QString text = view_->TextBetween(begin_, end_, clearCount_);
    if (type.id() == QMetaType::QByteArray) {
        return text.toUtf8();
    }
    return text;
}

}  // namespace hexpeek
