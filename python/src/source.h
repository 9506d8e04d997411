// The reading loop every part of the Python package shares: one file, one
// reader, one read call at a time, ending where k01dump ends (the end of a
// K0x input, a DAT file read up to its size, a reader stuck on a block).
// Built on the library's public interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dump/program_common.h"
#include "k01/k01.h"

namespace k01py {

// A library failure that is not the caller's fault and not the system's
// (reader creation failed, a writer could not be made): k01.Error in Python.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A system failure on the file, with errno: OSError in Python.
struct FileError {
    int error;
    std::string path;
};

// Options as the Python layer hands them over: names checked there against
// kExpandOptions (through option_names()), values 0 to 255.
using OptionList = std::vector<std::pair<std::string, int>>;

// What one read call gave.
struct Step {
    std::uint16_t length = 0; // the DAT length returned, 0 when nothing was delivered
    k01_status status = 0;
    unsigned type = 0;        // header byte 3 for DAT, the delivered type for K0x
    long pos = 0;             // input offset after the call
    bool delivered = false;
};

class Source {
  public:
    // Opens `path` as file kind `kind` (K01_FILE_...) and applies the
    // options. Throws FileError when the file cannot be opened, Error when
    // the reader cannot be made, std::invalid_argument for a bad option.
    Source(const std::string &path, int kind, const OptionList &options);
    ~Source();
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    // One read call. False, with nothing done, once reading is over; the
    // call that ends it is still returned.
    bool next(Step &step);
    // Lets a K0x reader read one block ahead, its zlib work on a second
    // thread, for a caller that does not use the steps' positions (they then
    // run up to a block ahead of the records). Nothing for a DAT file.
    void read_ahead();
    // Releases the file and the reader; next() then returns false.
    void close();
    bool closed() const { return reader_ == nullptr; }

    k01_reader_t *reader() const { return reader_; }
    int kind() const { return kind_; }
    long size() const { return size_; }

  private:
    std::FILE *in_ = nullptr;
    k01_reader_t *reader_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    int kind_;
    long size_ = -1;
    long pos_ = 0;
    int stalled_ = 0;
    unsigned last_status_ = 0;
    bool over_ = false;
};

// The kind of a file from its name (as k01dump takes it), or -1.
int kind_of_name(const std::string &path);

} // namespace k01py
