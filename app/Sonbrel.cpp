#include "app/Unit1.h"
#include "platform/Application.h"
#include "platform/SysUtils.h"
#include "platform/WinApi.h"

int main(int argc, char* argv[])
{
    PrepareSound();
    TApplication app(argc, argv);
    try {
        Application->Initialize();
        Application->CreateForm(Main);
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
