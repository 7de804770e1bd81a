#include "core/common/constants.h"

#include <cstdio>

// The workspace window arrives with the application shell; until then the program only
// reports what it is.
int main()
{
    std::printf("%s %s\n", morvane::APP_NAME, morvane::APP_VERSION);
    return 0;
}
