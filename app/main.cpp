// Entry point of the window program: set up the application, make the main window, run.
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
    } catch (const Exception& error) {
        // Whatever escaped outside every handler is shown the same way; the exit code stays 0.
        Application->ShowException(error);
    }
    return 0;
}
