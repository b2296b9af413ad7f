// no_dlclose -- preloaded into the game by the end-to-end tests under the
// sanitizers: unloading a library does nothing, so what it allocated stays
// attributable when the leak check runs at exit.
//
// SDL's X11 driver loads its helper libraries at run time and unloads them at
// shutdown; the leak check then finds their allocations behind frames of no
// known module, which no suppression can name. Kept mapped, they are named as
// any other library's, and every leak of the game itself is still reported.
#include <dlfcn.h>

int dlclose(void* handle) noexcept
{
    (void)handle;
    return 0;
}
