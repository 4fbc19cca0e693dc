// The main window: its controls, its state and the handlers of its events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bytebuffer.h"
#include "checkedname.h"
#include "settingslocation.h"
#include "tbutton.h"
#include "tedit.h"
#include "tfiledialog.h"
#include "tform.h"
#include "tlabel.h"
#include "tmemo.h"
#include "units.h"

namespace hexpeek {

/// The program's one window. Its fields are the state the handlers share; tests may set them.
class TForm1 : public TForm {
public:
    explicit TForm1(TApplication* owner);
    ~TForm1() override;

    // Controls, in the order of the window description.
    TLabel Label2{this};
    TBitBtn BitBtn1{this};
    TEdit Edit1{this};
    TButton Button1{this};
    TMemo Memo1{this};
    TButton Button2{this};
    TButton Button3{this};
    TEdit Edit2{this};
    TOpenDialog OpenDialog1;
    TSaveDialog SaveDialog1;

    // The window's own state.
    /// The loaded data: the whole file, or none. Holds at least FileSize bytes.
    std::unique_ptr<ByteBuffer> FileData;
    /// Number of bytes in FileData: any size the memory allows.
    std::int64_t FileSize = 0;
    /// Offset of the match the running search reported last; -1 at the start of each search.
    std::int64_t LastHit = 0;
    /// Full path of the settings file, code page 932, as messages name it.
    std::string IniFileName;
    /// The folder last used for opening or saving, code page 932.
    std::string LastDir;
    /// "Search", or "Clear+Search": Enter in the key box empties the log before it searches.
    std::string EnterAction;
    /// The width the last layout pass gave Label2, in pixels.
    int LabelWidth = 0;

    // Handlers.
    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormResize(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Edit1KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void BitBtn1Click(TObject* Sender);
    /// Empties the log.
    void Button2Click(TObject* Sender);
    /// Saves the log's text to a file chosen in the save dialog.
    void Button3Click(TObject* Sender);
    void Edit2Change(TObject* Sender);

    /// Routes WM_DROPFILES to WMDropFiles; every other message goes on to the form.
    void Dispatch(TMessage& message) override;

    /// Loads the pending path of Edit2, or, when there is none, a file chosen in the open dialog.
    void LoadDataFile();
    /// The file check, telling the user why a file is refused; 0 accepted (size stored), -1 refused.
    int CheckDataFile(const CheckedName& name, std::int64_t& size);
    /// Writes the first dropped name into Edit2, which loads it.
    void WMDropFiles(TMessage& message);

private:
    void BuildControls();
    /// Where the settings are, found at start from the program's real path (which may have no code
    /// page 932 form, so the file is opened by this system path, not by IniFileName).
    SettingsLocation settings_;
    /// Reads `name` whole into FileData. On failure leaves no data, an empty file label and disabled
    /// search controls, so that the same file can simply be loaded again, and lets the error pass.
    void ReadDataFileInto(const CheckedName& name, std::int64_t size);
    /// Shows `name` as the loaded file's label, with the whole of it as the label's hint.
    void ShowFileLabel(const std::string& name);
};

/// The main window while it exists.
extern TForm1* Form1;

}  // namespace hexpeek
