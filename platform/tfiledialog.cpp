// File dialogs over QFileDialog, behind a replaceable handler.
#include "tfiledialog.h"

#include <QFileDialog>
#include <QStringList>

#include "qttext.h"

namespace hexpeek {
namespace {

// Built on first use, so it can be set even during static initialisation; while it is empty,
// Execute falls back to ShowNativeFileDialog.
FileDialogHandler& CurrentHandler()
{
    static FileDialogHandler handler;
    return handler;
}

/// Qt's form of one filter entry. "*.*" means every file, also names without a dot, so it becomes "*".
QString QtFilter(const QString& description, const QString& patterns)
{
    QStringList qtPatterns;
    for (const QString& pattern : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        qtPatterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
    }
    // Qt reads the patterns from the closing parentheses, parted by spaces: "Text" with
    // "*.txt;*.*" becomes "Text (*.txt *)".
    return description + QStringLiteral(" (") + qtPatterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

}  // namespace

// Handing back the previous handler lets a caller restore it later; an empty one brings the Qt
// dialog back.
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler)
{
    FileDialogHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}

// Writes to `request` only once a file is accepted, so a cancelled dialog leaves it as it was.
bool ShowNativeFileDialog(FileDialogRequest& request)
{
    QFileDialog dialog;
    const bool open = request.kind == FileDialogRequest::Kind::Open;
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setOption(QFileDialog::ReadOnly, false);

    const QStringList parts = ToQString(request.filter).split(QLatin1Char('|'));
    QStringList filters;
    // Descriptions and patterns alternate; a last description without patterns is dropped, so
    // "A|*.a|B" gives one filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        filters << QtFilter(parts[i], parts[i + 1]);
    }
    dialog.setNameFilters(filters);
    // The index counts from 1; one out of range leaves Qt's own choice of filter.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) {
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    }
    if (!request.initialDir.empty()) {
        dialog.setDirectory(ToQString(request.initialDir));
    }
    if (!request.fileName.empty()) {
        dialog.selectFile(ToQString(request.fileName));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    request.fileName = FromQString(dialog.selectedFiles().front());
    // A filter not found gives -1 + 1 = 0, which Execute takes as no choice.
    request.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

// Works on a copy of the fields, whichever handler runs, and stores the results only on success.
bool TFileDialog::Execute()
{
    FileDialogRequest request{kind_, Filter, FilterIndex, InitialDir, FileName};
    const FileDialogHandler& handler = CurrentHandler();
    if (!(handler ? handler(request) : ShowNativeFileDialog(request))) {
        return false;
    }
    FileName = request.fileName;
    // With 0 the former index stays.
    if (request.filterIndex >= 1) {
        FilterIndex = request.filterIndex;
    }
    return true;
}

}  // namespace hexpeek
