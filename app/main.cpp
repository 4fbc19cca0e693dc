// Entry point of the window program: set up the application, make the main window, run.
#include <exception>
#include <new>

#include "exception.h"
#include "tapplication.h"
#include "tform1.h"

int main(int argc, char** argv)
{
    using namespace hexpeek;
    TApplication application(argc, argv);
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
