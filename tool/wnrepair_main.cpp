// wnrepair: repairs the GPS week numbers of a DAT file.
//
// A receiver whose 10-bit week counter rolled over writes week numbers 1024
// too small. wnrepair reads the DAT file named on its command line and
// writes a repaired copy beside it, named with the prefix "wn_". The copy is
// written to a temporary file in the same directory and renamed only when
// every byte has been written, so a failed run never leaves a partial file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tool/repair.h"

namespace {

constexpr long kMaxPath = 257;
constexpr const char *kVersion = "1.1";

// Directory part of a path: everything up to and including the last '/' or
// '\', or a leading drive designator such as "C:".
std::size_t directory_length(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos)
        return slash + 1;
    if (path.size() >= 2 && path[1] == ':')
        return 2;
    return 0;
}

// The program's own file name, without directory and extension.
std::string program_name(const char *argv0)
{
    std::string name(argv0 ? argv0 : "wnrepair");
    name.erase(0, directory_length(name));
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// Whether `output` names something a new file can take: not a directory,
// and a name the file system accepts.
bool can_create(const std::string &output, const std::string &dir)
{
    struct stat st;
    if (stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return false;
    const long name_max = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    return name_max <= 0 || long(output.size() - directory_length(output)) <= name_max;
}

int fail(const char *format, const char *arg, int code)
{
    std::fprintf(stderr, format, arg);
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return fail("Please specify a DAT file.\n", nullptr, 1);
    const std::string input = argv[1];
    if (long(input.size()) > kMaxPath) {
        std::fprintf(stderr, "Path+file name too long (%ld > %ld characters)\n", long(input.size()), kMaxPath);
        return 1;
    }

    // Only a regular file is read: a directory or a device is refused like
    // a file that cannot be opened.
    std::FILE *in = std::fopen(input.c_str(), "rb");
    struct stat st;
    if (!in || fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("Could not open DAT file %s.\n", input.c_str(), 2);

    const std::size_t dir = directory_length(input);
    const std::string output = input.substr(0, dir) + "wn_" + input.substr(dir);

    // Refuse before anything is created, so no "wn_" file is made or emptied.
    if (k01_file_type_from_name(input.c_str()) != K01_FILE_DAT)
        return fail("This program can only modify DAT files.\n", nullptr, 4);

    // The output is first written under a temporary name in its directory;
    // refuse up front a name that could not be created there.
    std::string temp = input.substr(0, dir) + ".wn_XXXXXX";
    const int fd = can_create(output, input.substr(0, dir)) ? mkstemp(temp.data()) : -1;
    std::FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out) {
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        return fail("Could not create new file %s.\n", output.c_str(), 3);
    }
    // A new file gets the usual permissions, not the temporary file's 0600.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    // The walk reads the input in large blocks into a buffer of its own and
    // writes the output in large blocks or copies it file to file, so
    // neither stream needs a buffer: their reads and writes go straight to
    // the files. Error lines are gathered and reach standard error at exit.
    static char err_buffer[1 << 16];
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::setvbuf(out, nullptr, _IONBF, 0);
    std::setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);

    k01_library_init();

    char version[32];
    k01_library_version_text(version);
    std::printf("%s v%s, K01 library v%s\n", program_name(argv[0]).c_str(), kVersion, version);
    std::printf("Copyright (c) the K01 library authors. All rights reserved.\n");
    std::printf("The modified data will be in %s\n", output.c_str());
    std::fflush(stdout);

    const int walked = repair_records(in, K01_FILE_DAT, out, stderr);
    std::fclose(in);
    const bool closed = std::fclose(out) == 0;
    if (walked == K01_REPAIR_READ_FAILED) {
        unlink(temp.c_str());
        k01_library_exit();
        return fail("Could not read DAT file %s.\n", input.c_str(), 2);
    }
    if (walked != K01_REPAIR_DONE || !closed || std::rename(temp.c_str(), output.c_str()) != 0) {
        unlink(temp.c_str());
        k01_library_exit();
        return fail("Could not write new file %s.\n", output.c_str(), 3);
    }
    k01_library_exit();
    return 0;
}
