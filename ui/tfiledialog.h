// The open and save dialogs: filter, initial folder, chosen name, and a seam for tests.
#pragma once

#include <functional>
#include <string>

namespace hexpeek {

/// One showing of a file dialog as the program configured it. Texts are code page 932.
struct FileDialogRequest {
    enum class Kind {
        Open,
        Save
    };
    Kind kind = Kind::Open;
    std::string filter;      ///< "description|pattern|description|pattern..."
    int filterIndex = 1;     ///< the selected entry, from 1
    std::string initialDir;  ///< the folder shown first
    std::string fileName;    ///< offered in the name field; on confirmation, the full name chosen
};

/// Shows a dialog; answers true when the user confirmed, having set `fileName` and `filterIndex`.
using FileDialogHandler = std::function<bool(FileDialogRequest& request)>;

/// Replaces the handler that shows file dialogs and gives back the previous one; an empty handler
/// restores the real dialog.
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);

/// The real modal dialog: the filter's entries, starting in `initialDir`. Neither dialog asks before
/// an existing file is chosen, nor requires the typed name to exist, nor adds an extension.
bool ShowNativeFileDialog(FileDialogRequest& request);

/// A file dialog component of a form.
///
/// After a confirmed showing `FileName` holds the full name chosen and `FilterIndex` the filter chosen,
/// and the next showing offers both again; a cancelled showing changes neither.
class TFileDialog {
public:
    std::string Filter;
    int FilterIndex = 1;
    std::string InitialDir;
    std::string FileName;

    /// Shows the dialog modally; true when the user confirmed a name.
    bool Execute();

protected:
    explicit TFileDialog(FileDialogRequest::Kind kind) : kind_(kind) {}

private:
    FileDialogRequest::Kind kind_;
};

class TOpenDialog : public TFileDialog {
public:
    TOpenDialog() : TFileDialog(FileDialogRequest::Kind::Open) {}
};

class TSaveDialog : public TFileDialog {
public:
    TSaveDialog() : TFileDialog(FileDialogRequest::Kind::Save) {}
};

}  // namespace hexpeek
