/*
 * Starts the program; whatever run_application returns becomes the process exit code.
 */
#include "ui/startup/startup.h"

int main(int argc, char** argv)
{
    return morvane::run_application(argc, argv);
}
