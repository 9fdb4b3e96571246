#ifndef ROLLANZA_RUN_TIME_H
#define ROLLANZA_RUN_TIME_H

#include "probes.h"

#include <dirent.h>

#include <fstream>
#include <string>

// The time a process's threads have run, to the nanosecond where the kernel
// keeps scheduler statistics: a soft shot at 500 by 500 runs for a tenth of
// a second, ten ticks of the process's own clock.
inline double run_seconds(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* const d = opendir(dir.c_str());
    double ns = 0;
    bool read = false;
    for (dirent* e = d ? readdir(d) : nullptr; e; e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream f(dir + "/" + e->d_name + "/schedstat");
        double t = 0;
        if (f >> t) {
            ns += t;
            read = true;
        }
    }
    if (d)
        closedir(d);
    return read ? ns / 1e9 : xh::process_cpu_seconds(pid);
}

#endif
