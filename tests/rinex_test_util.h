// What the RINEX text tests share: a temporary directory that goes away with
// its owner, running a program, reading a file, and the lines of a text as
// they are compared.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// A directory of its own under /tmp, removed with everything in it when the
// object goes, whichever way the test ends (a failed assertion returns, a
// skip returns, the static holding it is destroyed at exit).
class RinexTempDir {
  public:
    RinexTempDir()
    {
        char tmpl[] = "/tmp/k01rinex_XXXXXX";
        const char *d = mkdtemp(tmpl);
        path_ = d ? d : "";
    }
    ~RinexTempDir()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    RinexTempDir(const RinexTempDir &) = delete;
    RinexTempDir &operator=(const RinexTempDir &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

inline std::string rinex_slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void rinex_write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The exit status of a shell command, -1 when it did not exit.
inline int rinex_run(const std::string &cmd)
{
    const int r = std::system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// The lines of a text, trailing blanks removed, without the lines that
// differ by definition (the program lines carry the time of the run).
inline std::vector<std::string> rinex_lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        while (!l.empty() && l.back() == ' ')
            l.pop_back();
        if (l.find("PGM / RUN BY / DATE") != std::string::npos || l.find("CRINEX ") != std::string::npos)
            continue;
        out.push_back(l);
    }
    return out;
}

// Where two texts first differ, for a failure message.
inline std::string rinex_first_difference(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return "line " + std::to_string(i) + ":\n  " + a[i] + "\n  " + b[i];
    return a.size() == b.size() ? "none" : "lines " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
}
