#ifndef ROLLANZA_COMPARED_BUILDS_H
#define ROLLANZA_COMPARED_BUILDS_H

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// The builds a benchmark measures in turn (the first, then each after
// --against), so a machine's load drifting over the run weighs on all
// alike, and how many runs of each (--runs).
struct compared_builds {
    std::vector<std::string> exes;
    int runs;

    compared_builds(int argc, char** argv, int default_runs) : exes{argc > 1 ? argv[1] : ""}, runs(default_runs) {}

    // Takes argv[i], and the value after it, where it is one of these
    // options.
    bool take(int argc, char** argv, int& i)
    {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        if (a == "--against")
            exes.push_back(argv[++i]);
        else if (a == "--runs")
            runs = std::max(1, std::atoi(argv[++i]));
        else
            return false;
        return true;
    }
};

#endif
