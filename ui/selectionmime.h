// The X primary selection of the log view: offered at once, its text made only when someone pastes it.
#pragma once

#include <QMimeData>
#include <QPointer>

#include <cstdint>

#include "loglayout.h"

namespace hexpeek {

class LogView;

/// Plain text of a stretch of the log, made from the view's store when a program asks for it (a
/// middle click pastes), so that selecting a million lines costs nothing until then. Once the log
/// has been cleared, or the view is gone, it holds nothing.
class SelectionMime final : public QMimeData {
public:
    SelectionMime(const LogView* view, TextPosition begin, TextPosition end, std::uint64_t clearCount);

    [[nodiscard]] QStringList formats() const override;
    [[nodiscard]] bool hasFormat(const QString& mimeType) const override;

protected:
    [[nodiscard]] QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QPointer<const LogView> view_;
    TextPosition begin_;
    TextPosition end_;
    std::uint64_t clearCount_;
};

}  // namespace hexpeek
