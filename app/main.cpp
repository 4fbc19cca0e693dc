// Entry point of the window program: set up the application, make the main window, run.
#include <csignal>
#include <exception>
#include <new>

#include "exception.h"
#include "journalrecovery.h"
#include "settingslocation.h"
#include "tapplication.h"
#include "tform1.h"
#include "windowmessages.h"

int main(int argc, char** argv)
{
    using namespace hexpeek;
    // A file-size limit is a write error like a full disk: the save reports it and puts the old
    // file back, rather than the process ending with the log unsaved and the file cut short.
    std::signal(SIGXFSZ, SIG_IGN);
    // A save in place that a kill interrupted left the file's old bytes in a journal: they go back
    // before anything else runs, where the file is still as the kill left it.
    const std::string recovered = RecoveryMessage(RecoverInterruptedWrites(StateFolder()));
    TApplication application(argc, argv);
    if (!recovered.empty()) {
        Application->NoticeAtStart(recovered, "Hexpeek");
    }
    try {
        Application->Initialize();
        Application->SetTitle("Nibblot");
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const std::bad_alloc&) {
        Application->ShowException(EOutOfMemory());
    } catch (const std::exception& error) {
        // Whatever escaped outside every handler is shown the same way; the exit code stays 0.
        Application->ShowException(Exception(ExceptionText(error)));
    }
    return 0;
}
