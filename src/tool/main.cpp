/*
 * Entry point of the tool, which passes its arguments to Main::run and returns its status.
 */
#include "tool/tool.h"

int main(int argc, char **argv)
{
    return Main::run(argc, argv);
}
