// The form library's promises: change events inside the setter, resize events at once, the error guard.
#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <new>
#include <stdexcept>
#include <system_error>

#include "cp932.h"
#include "dropfiles.h"
#include "guitestsupport.h"

using namespace hexpeek;
using namespace hexpeek::test;

namespace {

/// A bare form with one edit box, for the library's own behaviour.
class PlainForm : public TForm {
public:
    explicit PlainForm(TApplication* owner) : TForm(owner) {}
    // Both controls take the form as owner. The TForm base is constructed before these members and
    // destroyed after them, so the owner outlives them.
    TEdit edit{this};
    TButton button{this};
};

}  // namespace

// No event loop runs between a setter and its check, so only a handler called inside SetText can
// have filled `seen`. The handler reads Text() itself, which shows that the new text is already in
// place when it runs.
TEST(FormLibrary, SettingADifferentTextRaisesOnChangeBeforeTheSetterReturns)
{
    PlainForm form(Application);
    std::vector<std::string> seen;
    form.edit.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &form.edit);
        seen.push_back(form.edit.Text());
    };
    form.edit.SetText("a");
    EXPECT_EQ(seen, std::vector<std::string>{"a"});
    form.edit.SetText("a");  // the same text raises nothing
    form.edit.SetText("");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", ""}));
}

TEST(FormLibrary, TypedTextRaisesOnChangeAndUnrepresentableCharactersAreMarked)
{
    PlainForm form(Application);
    int changes = 0;
    form.edit.OnChange = [&](TObject*) { ++changes; };
    // Three typed characters give three changes, although the first takes two bytes in code page
    // 932 (95 5C). The euro sign has no code there and becomes the mark, while the typed question
    // mark stays as it is.
    TypeText(form.edit.Widget(), QString::fromUtf8("\xE8\xA1\xA8\xE2\x82\xAC?"));  // 表€?
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(form.edit.Text(), std::string("\x95\x5C") + cp932::kUnrepresentableMark + "?");
}

TEST(FormLibrary, ChangingTheSizeRaisesOnResizeAtOnceAndTheSameSizeDoesNot)
{
    PlainForm form(Application);
    std::vector<std::pair<int, int>> seen;
    form.OnResize = [&](TObject*) { seen.emplace_back(form.Width(), form.Height()); };
    form.SetWidth(500);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{500, form.Height()}}));
    form.SetWidth(500);
    // Moving the form is not resizing it: `seen` still has its single entry after this.
    form.SetLeft(30);
    EXPECT_EQ(seen.size(), 1u);
    form.SetHeight(320);
    EXPECT_EQ(seen.back(), std::make_pair(500, 320));
    form.Show();
    // Showing the form must keep the position and size set while it was hidden.
    EXPECT_EQ((std::vector<int>{form.Left(), form.Width(), form.Height()}), (std::vector<int>{30, 500, 320}));
}

// Each click throws a different exception type out of OnClick. Click() must still return normally,
// or the loop would end before the fifth box is recorded.
TEST(FormLibrary, TheGuardShowsEscapedErrorsAndTheProgramGoesOn)
{
    RecordedMessageBoxes boxes;
    PlainForm form(Application);
    int clicks = 0;
    form.button.OnClick = [&](TObject*) {
        // Every case leaves by throwing, so none falls through to the next.
        switch (++clicks) {
        case 1:
            throw Exception(cp932::Text("ファイル /x を作成できません"));
        case 2:
            throw std::bad_alloc();
        case 3:
            throw std::system_error(ENOENT, std::generic_category(), "open");
        case 4:
            throw std::logic_error("the scan neither found a hit nor moved on");
        default:
            throw std::runtime_error("caf\xC3\xA9 \xFF");  // UTF-8, then a byte that is none
        }
    };
    for (int i = 0; i < 5; ++i) {
        form.button.Click();
    }
    ASSERT_EQ(boxes.boxes.size(), 5u);
    // The shown text is the message with a full stop added. An Exception's text is already in code
    // page 932 and keeps its double-byte characters.
    EXPECT_EQ(boxes.boxes[0].text, cp932::Text("ファイル /x を作成できません") + ".");
    EXPECT_EQ(boxes.boxes[0].caption, "Nibblot");
    EXPECT_EQ(boxes.boxes[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(boxes.boxes[1].text, ErrorDisplayText(EOutOfMemory().Message()));
    EXPECT_EQ(boxes.boxes[2].text, "open: No such file or directory.");
    EXPECT_EQ(boxes.boxes[3].text, "the scan neither found a hit nor moved on.");
    // In a standard exception's text each byte outside ASCII turns into its own question mark: C3
    // A9 gives two and FF one, with the space between them kept.
    EXPECT_EQ(boxes.boxes[4].text, "caf?? ?.");
    for (const auto& box : boxes.boxes) {
        EXPECT_EQ(box.flags, MB_OK | MB_ICONERROR);
    }
    EXPECT_EQ(clicks, 5);
}

TEST(FormLibrary, ACloseWhoseHandlerFailsLeavesTheWindowOpen)
{
    RecordedMessageBoxes boxes;
    PlainForm form(Application);
    bool fail = true;
    // `fail` is captured by reference, so clearing it later lets the same handler succeed on the
    // second Close.
    form.OnClose = [&](TObject*, TCloseAction&) {
        if (fail) {
            throw Exception("cannot write");
        }
    };
    form.Show();
    form.Close();
    // The exception does not leave Close(): it ends up in one message box, and the form stays
    // visible and can be closed again.
    EXPECT_TRUE(form.Widget()->isVisible());
    EXPECT_EQ(boxes.boxes.size(), 1u);
    fail = false;
    form.Close();
    EXPECT_FALSE(form.Widget()->isVisible());
}

TEST(FormLibrary, TheRealMessageBoxShowsTextCaptionAndIcon)
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // Queued beforehand because ShowException blocks while the modal box is open; the timer then
    // fires inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        // The click ends the modal loop and lets ShowException return, so everything to be checked
        // is copied out of the box first.
        box->buttons().front()->click();
    });
    Application->ShowException(Exception(cp932::Text("書き込めません")));
    EXPECT_EQ(title, QStringLiteral("Nibblot"));
    EXPECT_EQ(text, QString::fromUtf8("書き込めません."));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);
}

TEST(FormLibrary, LabelsSizeThemselvesToTheirCaptionAndKeepAmpersands)
{
    TForm1 form(Application);
    form.Label2.SetCaption("/a&b/long/name.bin");
    auto* label = static_cast<QLabel*>(form.Label2.Widget());
    EXPECT_EQ(label->text(), QStringLiteral("/a&b/long/name.bin"));
    // The width is measured over the literal text, ampersand included, so a caption that lost or
    // doubled it would fail here.
    EXPECT_EQ(form.Label2.Width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
}

namespace {

/// A form that records the names of each drop it is sent.
class DropForm : public TForm {
public:
    explicit DropForm(TApplication* owner) : TForm(owner) { DragAcceptFiles(Handle(), true); }
    void Dispatch(TMessage& message) override
    {
        // Only file drops are handled here; other messages must go on to the base class for their
        // normal handling.
        if (message.Msg != WM_DROPFILES) {
            TForm::Dispatch(message);
            return;
        }
        const auto drop = reinterpret_cast<HDROP>(message.WParam);
        std::vector<std::string> names;
        // Index 0xFFFFFFFF asks for the number of files instead of a name.
        for (unsigned i = 0; i < DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0); ++i) {
            // A null buffer asks for the length without the terminating NUL, hence the extra byte.
            // For "/tmp/b.bin" the buffer is 11 bytes, and the resize to the returned 10 drops the
            // NUL again.
            std::string name(DragQueryFileA(drop, i, nullptr, 0) + 1, '\0');
            name.resize(DragQueryFileA(drop, i, name.data(), static_cast<unsigned>(name.size())));
            names.push_back(name);
        }
        // Releases the drop handle, so the names must have been copied out by now.
        DragFinish(drop);
        drops.push_back(names);
    }
    std::vector<std::vector<std::string>> drops;
};

/// Sends a drag that enters the window and, when the window takes it, drops there; answers whether
/// the window took it.
bool DragAndDrop(QWidget* window, const QList<QUrl>& urls)
{
    // Both events only point to this object; sendEvent delivers synchronously, so it outlives
    // their handling.
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    // A refused drag ends here without a drop event, just as a real one would.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return true;
}

}  // namespace

TEST(FormLibrary, DropsOfLocalFilesReachTheDispatchInTheirOrderAndOthersAreRefused)
{
    DropForm form(Application);
    form.Show();
    EXPECT_FALSE(DragAndDrop(form.Widget(), {QUrl(QStringLiteral("https://example.invalid/a.bin"))}));
    EXPECT_FALSE(DragAndDrop(form.Widget(), {}));
    // One local file is enough for the drag to be taken; the web address is then left out and the
    // two files keep their order.
    EXPECT_TRUE(DragAndDrop(form.Widget(), {QUrl(QStringLiteral("https://example.invalid/a.bin")),
                                            QUrl::fromLocalFile(QStringLiteral("/tmp/b.bin")),
                                            QUrl::fromLocalFile(QString::fromUtf8("/tmp/表.bin"))}));
    // The two refused drags added nothing, so the mixed one is the only entry.
    ASSERT_EQ(form.drops.size(), 1u);
    EXPECT_EQ(form.drops[0], (std::vector<std::string>{"/tmp/b.bin", "/tmp/" + cp932::Text("表") + ".bin"}));
}
