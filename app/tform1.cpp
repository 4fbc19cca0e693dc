// The main window: start-up, close, layout and the search handlers.
#include "tform1.h"

#include <functional>

#include "cp932.h"
#include "datafile.h"
#include "dropfiles.h"
#include "exception.h"
#include "filefailure.h"
#include "filename.h"
#include "logsaver.h"
#include "logstore.h"
#include "messagebox.h"
#include "screenfit.h"
#include "searchkey.h"
#include "tapplication.h"
#include "tinifile.h"
#include "windowmessages.h"
#include "windowsearch.h"

namespace hexpeek {

TForm1* Form1 = nullptr;

namespace {

TFont WindowFont()
{
    return TFont{TFontCharset::SHIFTJIS_CHARSET, TColor::clWindowText, -12, cp932::Text("ＭＳ Ｐゴシック"), false};
}

/// The fixed-pitch font of the file label, the key box and the log box.
TFont FixedFont()
{
    return TFont{TFontCharset::SHIFTJIS_CHARSET, TColor::clWindowText, -13, cp932::Text("ＭＳ ゴシック"), false};
}

}  // namespace

TForm1::TForm1(TApplication* owner) : TForm(owner)
{
    Form1 = this;
    BuildControls();
    IniFileName.clear();
    LastDir.clear();
    EnterAction.clear();
    DragAcceptFiles(Handle(), true);
}

TForm1::~TForm1()
{
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

void TForm1::BuildControls()
{
    SetCaption("Hexpeek");
    SetFont(WindowFont());
    // The place and size of the window description; the settings replace them at start.
    SetLeft(192);
    SetTop(107);
    SetWidth(465);
    SetHeight(253);

    Label2.SetBounds(72, 14, 281, 13);
    Label2.SetFont(FixedFont());
    Label2.SetCaption("");

    BitBtn1.SetBounds(8, 8, 57, 25);
    BitBtn1.SetCaption("Load(&L)");
    BitBtn1.SetTabOrder(2);

    Edit1.SetBounds(8, 42, 313, 21);
    Edit1.SetFont(FixedFont());
    Edit1.SetText("Edit1");
    Edit1.SetTabOrder(3);

    Button1.SetBounds(328, 40, 57, 25);
    Button1.SetCaption("Srch(&S)");
    Button1.SetTabOrder(4);

    Memo1.SetBounds(8, 72, 441, 145);
    Memo1.SetFont(FixedFont());
    Memo1.SetText("Memo1\r\nMemo1\r\n");
    Memo1.SetTabOrder(0);

    Button2.SetBounds(392, 40, 57, 25);
    Button2.SetCaption("Clear (&C)");
    Button2.SetTabOrder(5);

    Button3.SetBounds(360, 8, 89, 25);
    Button3.SetCaption("Save Log  (&W)");
    Button3.SetTabOrder(1);

    Edit2.SetBounds(184, 8, 121, 20);
    Edit2.SetVisible(false);
    Edit2.SetTabOrder(6);

    OpenDialog1.Filter = cp932::Text("テキストファイル(*.txt)|*.txt|すべてのファイル(*.*)|*.*");
    OpenDialog1.FilterIndex = 2;
    SaveDialog1.Filter = cp932::Text("すべてのファイル(*.*)|*.*");
    SaveDialog1.FilterIndex = 1;

    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    OnResize = [this](TObject* sender) { FormResize(sender); };
    Button1.OnClick = [this](TObject* sender) { Button1Click(sender); };
    Edit1.OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) { Edit1KeyDown(sender, key, shift); };
    BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
    Button2.OnClick = [this](TObject* sender) { Button2Click(sender); };
    Button3.OnClick = [this](TObject* sender) { Button3Click(sender); };
    Edit2.OnChange = [this](TObject* sender) { Edit2Change(sender); };
}

void TForm1::FormCreate(TObject* /*Sender*/)
{
    settings_ = LocateSettings(ExecutablePath());
    IniFileName = settings_.shownName;
    {
        const TIniFile ini(SafeFile::SystemPath{settings_.path}, IniFileName);
        // Settings in the user's own folder belong to an installed program, whose folder is no place
        // to start looking for files: the home folder is.
        const std::string firstFolder =
            settings_.inUserFolder ? cp932::FromUtf8(HomeFolder()).value_or("") : ExtractFileDir(GetModuleFileNameA());
        LastDir = ini.ReadString("FileInfo", "OpenPath", firstFolder);
        const int top = ini.ReadInteger("Position", "Top", 0);
        const int left = ini.ReadInteger("Position", "Left", 0);
        const int height = ini.ReadInteger("Size", "Height", 250);
        const int width = ini.ReadInteger("Size", "Width", 450);
        EnterAction = ini.ReadString("Hidden", "EnterAction", "Search");
        if (EnterAction != "Search" && EnterAction != "Clear+Search") {
            EnterAction = "Search";
        }
        // A saved place off every screen (a screen since unplugged, a hand-edited file) or a size
        // beyond the screen would leave the window out of the user's reach: it is brought onto the
        // nearest screen first. Any other rectangle is applied as it is, and the layout pass raises a
        // size below the minimum.
        const ScreenRect placed =
            FitOntoScreens(ScreenRect{left, top, width, height}, Application->MonitorWorkAreas(), 300, 210);
        SetTop(placed.top);
        SetLeft(placed.left);
        SetWidth(placed.width);
        SetHeight(placed.height);
    }

    FormResize(nullptr);

    FileData.reset();
    FileSize = 0;
    Edit1.SetText("");
    Memo1.Lines().Clear();
    Button1.SetEnabled(false);
    Button2.SetEnabled(false);
    Button3.SetEnabled(false);
    Edit1.SetEnabled(false);

    // The file named on the command line is loaded before the window is first shown.
    const std::string argument = Application->ParamStr(1);
    if (!argument.empty()) {
        Edit2.SetText(argument);
    }
}

void TForm1::FormClose(TObject* /*Sender*/, TCloseAction& /*Action*/)
{
    // The five values go in as one replacement of the file, so that two windows closing at once
    // leave the values of one of them, never a mixture. Settings that cannot be written (a folder
    // the user may not write, a FIFO in the file's place, no home) are reported, and the window
    // closes all the same: a window that cannot be closed locks the user in, and only its place,
    // size and last folder are lost. The data is released only once the close goes through, so
    // that a close stopped on the way still leaves it searchable.
    try {
        if (settings_.inUserFolder) {
            MakeSettingsFolder(settings_);
        }
        TIniFile ini(SafeFile::SystemPath{settings_.path}, IniFileName);
        ini.BeginUpdate();
        ini.WriteString("FileInfo", "OpenPath", LastDir);
        ini.WriteInteger("Position", "Top", Top());
        ini.WriteInteger("Position", "Left", Left());
        ini.WriteInteger("Size", "Width", Width());
        ini.WriteInteger("Size", "Height", Height());
        ini.EndUpdate();
    } catch (const FileFailure& failure) {
        Application->ShowException(Exception(SettingsWriteMessage(failure), failure.SystemError()));
    } catch (const Exception& error) {
        Application->ShowException(error);
    }
    FileData.reset();
    FileSize = 0;
}

void TForm1::Button2Click(TObject* /*Sender*/) { Memo1.SetText(""); }

void TForm1::Button3Click(TObject* /*Sender*/)
{
    if (Memo1.GetTextLen() == 0) {
        Application->MessageBox(cp932::Text("ログにデータがありません。"), "Hexpeek", MB_OK);
        return;
    }
    SaveDialog1.InitialDir = LastDir;
    if (!SaveDialog1.Execute()) {
        return;
    }
    const std::string name = SaveDialog1.FileName;
    // Streams the log itself; the dialog is modal, so nothing can change the log meanwhile.
    try {
        SaveLogToFile(Memo1.Lines(), name);
    } catch (const FileFailure& failure) {
        throw Exception(WindowMessage(failure, name));
    }
    LastDir = ExtractFileDir(name);
    Application->MessageBox(cp932::Text("セーブしました(^-^)v"), "Hexpeek", MB_OK);
}

void TForm1::FormResize(TObject* /*Sender*/)
{
    if (Height() < 210) {
        SetHeight(210);
    }
    if (Width() < 300) {
        SetWidth(300);
    }
    const int w = Width();
    const int h = Height();
    Memo1.SetHeight(h - 108);
    Memo1.SetWidth(w - 24);
    Edit1.SetWidth(w - 151);
    Button1.SetLeft(w - 137);
    Button2.SetLeft(w - 73);
    Button3.SetLeft(w - 105);
    Label2.SetWidth(w - 184);
    LabelWidth = w - 184;
}

namespace {

// The heavy part of a handler runs on a worker while the window keeps its picture.
void RunBusy(const std::function<void()>& work) { Application->RunBusy(work); }

}  // namespace

void TForm1::Button1Click(TObject* Sender)
{
    const CompiledKey key = CompileSearchKey(Edit1.Text());
    if (key.status == KeyStatus::Empty) {
        return;
    }
    if (key.status == KeyStatus::Invalid) {
        Application->MessageBox(cp932::Text("検索データに誤りがあります。"), cp932::Text("警告"), MB_OK);
        return;
    }
    const bool clearFirst = Sender == &Edit1 && EnterAction == "Clear+Search";
    // The hits are kept compactly and found on several threads; the log reads the same either way.
    SearchIntoLog(FileData ? FileData->Data() : nullptr, FileSize, Label2.Caption(), key, clearFirst, Memo1.Lines(),
                  LastHit, RunBusy);
}

void TForm1::Edit1KeyDown(TObject* Sender, WORD& Key, TShiftState /*Shift*/)
{
    // Shift, Ctrl and Alt are not looked at: Shift+Enter and Ctrl+Enter search too.
    if (Key == VK_RETURN) {
        Button1Click(Sender);
    }
}

void TForm1::BitBtn1Click(TObject* /*Sender*/) { LoadDataFile(); }

void TForm1::Edit2Change(TObject* /*Sender*/)
{
    if (!Edit2.Text().empty()) {
        LoadDataFile();
    }
}

void TForm1::Dispatch(TMessage& message)
{
    if (message.Msg == WM_DROPFILES) {
        WMDropFiles(message);
        return;
    }
    TForm::Dispatch(message);
}

void TForm1::WMDropFiles(TMessage& message)
{
    const auto drop = reinterpret_cast<HDROP>(message.WParam);
    const unsigned length = DragQueryFileA(drop, 0, nullptr, 0);
    std::string name(length + 1, '\0');
    DragQueryFileA(drop, 0, name.data(), length + 1);
    DragFinish(drop);
    name.resize(length);
    Edit2.SetText(name);
}

int TForm1::CheckDataFile(const CheckedName& name, std::int64_t& size)
{
    try {
        size = hexpeek::CheckDataFile(name);
        return 0;
    } catch (const FileFailure& refused) {
        Application->MessageBox(WindowMessage(refused, name.Cp932()), cp932::Text("練習プログラム"), MB_OK);
        return -1;
    }
}

void TForm1::LoadDataFile()
{
    if (!Edit2.Text().empty()) {
        const CheckedName pending = CheckedName::FromCp932(Edit2.Text());
        std::int64_t size = 0;
        if (CheckDataFile(pending, size) < 0) {
            Edit2.SetText("");  // a file loaded before stays loaded, shown and searchable
            return;
        }
        FileData.reset();
        FileSize = 0;
        ReadDataFileInto(pending, size);
        ShowFileLabel(pending.Cp932());
        Edit2.SetText("");
    } else {
        OpenDialog1.InitialDir = LastDir;
        if (!OpenDialog1.Execute()) {
            return;
        }
        const CheckedName name = CheckedName::FromCp932(OpenDialog1.FileName);
        std::int64_t size = 0;
        if (CheckDataFile(name, size) < 0) {
            // The previous data stays in memory but is no longer shown or searchable.
            ShowFileLabel("");
            Button1.SetEnabled(false);
            Button2.SetEnabled(false);
            Edit1.SetEnabled(false);
            return;
        }
        FileData.reset();
        FileSize = 0;
        LastDir = ExtractFileDir(name.Cp932());
        ReadDataFileInto(name, size);
        ShowFileLabel(name.Cp932());
    }
    Label2.SetWidth(LabelWidth);
    Button1.SetEnabled(true);
    Button2.SetEnabled(true);
    Button3.SetEnabled(true);
    Edit1.SetEnabled(true);
}

void TForm1::ShowFileLabel(const std::string& name)
{
    // The label cuts a long path at its width; resting the pointer on it shows the whole path.
    Label2.SetCaption(name);
    Label2.SetHint(name);
}

void TForm1::ReadDataFileInto(const CheckedName& name, std::int64_t size)
{
    try {
        DataFile loaded;
        RunBusy([&] { loaded = ReadDataFile(name, size); });
        FileData = std::move(loaded.buffer);
        FileSize = loaded.size;
    } catch (...) {
        FileData.reset();
        FileSize = 0;
        ShowFileLabel("");
        Button1.SetEnabled(false);
        Button2.SetEnabled(false);
        Edit1.SetEnabled(false);
        Edit2.SetText("");
        try {
            throw;
        } catch (const FileFailure& failure) {
            throw Exception(WindowMessage(failure, name.Cp932()));
        }
    }
}

}  // namespace hexpeek
