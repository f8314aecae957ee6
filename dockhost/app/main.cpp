// dockhost: the docking-station program. It reads no command line.

#include "dockhost/ProgramBody.h"

int main(int argc, char** argv) { return RunDockhost(argc, argv); }
