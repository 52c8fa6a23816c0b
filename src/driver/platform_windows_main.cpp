// Windows' entry point (-municode): the arguments come as UTF-16 and run as
// UTF-8, as the names are everywhere else in the tool.
#include <string>
#include <vector>

#include "driver/platform_windows.h"
#include "driver/run_flow.h"

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(dod2izu::narrow(argv[i]));
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return dod2izu::runTool(argc, pointers.data());
}
