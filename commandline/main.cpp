// zktirnctl.exe: the agent's configuration library from a shell or a script.
#include <iostream>

#include "tool.h"

int main(int argc, char** argv) { return zktirnctl::Run(argc, argv, std::cout, std::cerr); }
