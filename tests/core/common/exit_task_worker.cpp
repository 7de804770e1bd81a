// Queues a slow task that ends by writing the file named by its argument, then returns from main
// at once: the file exists afterwards only when the process waited for the task.
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/common/exit_tasks.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* marker = argv[1];
    morvane::run_before_exit([marker] {
        // As slow as freeing a large file on a slow file system.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (std::FILE* file = std::fopen(marker, "w")) {
            std::fputs("done", file);
            std::fclose(file);
        }
    });
    return 0;
}
