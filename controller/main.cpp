// The client program.
#include "controller/ClientProgram.h"

int main(int argc, char** argv)
{
    return runClientProgram(argc, argv);
}
