// entry -- the process entry; the program itself is MainRun.
#include "main.h"

int main(int argc, char** argv)
{
    return MainRun(argc, argv);
}
