// File dialogs over QFileDialog, behind a replaceable handler.
#include "tfiledialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QStringList>
#include <QTreeView>

#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "cp932.h"
#include "exception.h"

#include "dialogplacement.h"
#include "qttext.h"

namespace hexpeek {
namespace {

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
    return description + QStringLiteral(" (") + qtPatterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

/// Descriptors the real dialog takes at once on its first showing under X: the wakeup of its
/// file-information thread (without it the process ends), the folder watcher, the folder listing,
/// the icon and file-type caches, and the shared picture memory of its window (without it the
/// window is never painted and the program stops answering); one more for the save or load after.
constexpr std::size_t kDialogDescriptors = 6;

/// Whether `count` more descriptors can be opened now: they are opened and closed again.
bool DescriptorsFree(std::size_t count)
{
    std::vector<int> taken;
    while (taken.size() < count) {
        const int fd = eventfd(0, EFD_CLOEXEC);
        if (fd < 0) {
            break;
        }
        taken.push_back(fd);
    }
    const bool enough = taken.size() == count;
    for (const int fd : taken) {
        close(fd);
    }
    return enough;
}

// Pixels: wide enough for a long name beside the size, type and date columns.
constexpr QSize kFileDialogSize(960, 560);

}  // namespace

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler)
{
    FileDialogHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}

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
    // The details view at a size that shows its columns whole: at Qt's default size the size, type
    // and date columns are cut to "420…KiB" and "exe…ble". The name column takes what is left.
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(kFileDialogSize);
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column) {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }

    const QStringList parts = ToQString(request.filter).split(QLatin1Char('|'));
    QStringList filters;
    QStringList descriptions;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        filters << QtFilter(parts[i], parts[i + 1]);
        descriptions << parts[i];
    }
    dialog.setNameFilters(filters);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) {
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    }
    if (!request.initialDir.empty()) {
        dialog.setDirectory(ToQString(request.initialDir));
    }
    if (!request.fileName.empty()) {
        dialog.selectFile(ToQString(request.fileName));
    }
    PlaceOverMainWindow(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    request.fileName = FromQString(dialog.selectedFiles().front());
    // With the pattern lists hidden, the dialog names the chosen filter by its description alone.
    const QString chosen = dialog.selectedNameFilter();
    qsizetype index = filters.indexOf(chosen);
    if (index < 0) {
        index = descriptions.indexOf(chosen.trimmed());
    }
    request.filterIndex = static_cast<int>(index) + 1;
    return true;
}

bool TFileDialog::Execute()
{
    if (!DescriptorsFree(kDialogDescriptors)) {
        throw Exception(cp932::Text("開いているファイルが多すぎるため、ダイアログを表示できません"));
    }
    FileDialogRequest request{kind_, Filter, FilterIndex, InitialDir, FileName};
    const FileDialogHandler& handler = CurrentHandler();
    if (!(handler ? handler(request) : ShowNativeFileDialog(request))) {
        return false;
    }
    FileName = request.fileName;
    if (request.filterIndex >= 1) {
        FilterIndex = request.filterIndex;
    }
    return true;
}

}  // namespace hexpeek
