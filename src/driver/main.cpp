/*
 * Passes the command line unchanged to runTool, whose result becomes the exit status.
 */
#include "driver/run_flow.h"

int main(int argc, char** argv)
{
    return dod2izu::runTool(argc, argv);
}
