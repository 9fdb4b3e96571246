#ifndef ROLLANZA_TEXT_FILE_H
#define ROLLANZA_TEXT_FILE_H

#include <fstream>
#include <sstream>
#include <string>

namespace xh {

// The whole of a file as text: a log, a lock file, a /proc entry. Empty
// when it cannot be read.
inline std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace xh

#endif
