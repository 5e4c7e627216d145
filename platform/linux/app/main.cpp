/*
 * Runs the delegate; a nonzero run result takes precedence over the delegate's exit code.
 */
#include "platform/linux/app/LinuxAppDelegate.h"

#include "platform/linux/uikit/ApplicationMain.h"

int main(int argc, char** argv)
{
    LinuxAppDelegate delegate(argc, argv);
    const int32_t result = ApplicationMain::run(delegate);
    return result != 0 ? result : delegate.getExitCode();
}
