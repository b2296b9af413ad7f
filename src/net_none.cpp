// net -- where the game has no online play: a browser page has no UDP, and
// the Windows build has no ENet. No machine can host or join there; the game
// stays local.
#include "net.h"

#include <cstdio>

NetMachine* NetMachineHost(uint16_t, int, const char*, const char*, char* error, size_t cap)
{
    snprintf(error, cap, "This build of the game has no online play");
    return nullptr;
}

NetMachine* NetMachineJoin(const char*, int, const char*, const char*, char* error, size_t cap)
{
    snprintf(error, cap, "This build of the game has no online play");
    return nullptr;
}

bool NetAvailable(void)
{
    return false;
}

// Nothing below is reached: no machine is ever made here.
void NetMachineFree(NetMachine*) { }

NetStep NetMachineStep(NetMachine*, const NetLocalInput*, NetFrame*)
{
    return NetStepLocal;
}

NetRole NetMachineRole(const NetMachine*)
{
    return NetRoleOff;
}

uint16_t NetMachinePort(const NetMachine*)
{
    return 0;
}

int NetMachineSlotCount(const NetMachine*)
{
    return 0;
}

uint8_t NetMachineOwner(const NetMachine*, int)
{
    return NetNobody;
}

int NetMachineMe(const NetMachine*)
{
    return 0;
}

int NetMachineMachines(const NetMachine*)
{
    return 0;
}

uint32_t NetMachineSeed(const NetMachine*)
{
    return 0;
}

int NetMachineDelay(const NetMachine*)
{
    return 0;
}

const char* NetMachineName(const NetMachine*, int)
{
    return "";
}

const char* NetMachineGameName(const NetMachine*, int)
{
    return "";
}

double NetMachineRoundTrip(const NetMachine*, int)
{
    return -1.0;
}

const char* NetMachineWaitingFor(const NetMachine*)
{
    return nullptr;
}

void NetMachineStatus(const NetMachine*, char* out, size_t cap)
{
    if (cap > 0)
        out[0] = '\0';
}

const char* NetMachineEndLine(const NetMachine*)
{
    return "";
}

uint32_t NetMachineBadPackets(const NetMachine*)
{
    return 0;
}

uint32_t NetMachineStalledPasses(const NetMachine*)
{
    return 0;
}

uint32_t NetMachineFramesRun(const NetMachine*)
{
    return 0;
}

void NetMachineSetSilentMs(NetMachine*, uint32_t) { }

void NetMachineSetDelay(NetMachine*, int) { }

void NetLocalAddresses(char* out, size_t cap)
{
    if (cap > 0)
        out[0] = '\0';
}
